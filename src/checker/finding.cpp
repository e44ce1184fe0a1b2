#include "checker/finding.h"

#include <cstdio>
#include <string_view>

namespace kestrane::check {

namespace {

const char* severity_word(Severity severity) {
  switch (severity) {
    case Severity::note:
      return "note";
    case Severity::warning:
      return "warning";
    case Severity::error:
      return "error";
  }
  return "error";
}

// The length of the well-formed UTF-8 character at text[i], or 0: no
// overlong form, no surrogate, nothing above U+10FFFF.
std::size_t utf8_length(const std::string& text, std::size_t i) {
  auto byte = [&](std::size_t k) {
    return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0;
  };
  const unsigned char c = byte(0);
  // The range of the second byte, which rules out what the first allows.
  unsigned char low = 0x80, high = 0xBF;
  std::size_t n = 0;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) low = 0xA0;
    if (c == 0xED) high = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) low = 0x90;
    if (c == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (byte(1) < low || byte(1) > high) return 0;
  for (std::size_t k = 2; k < n; ++k)
    if ((byte(k) & 0xC0) != 0x80) return 0;
  return n;
}

void append_u_escape(std::string& out, unsigned code) {
  char escaped[8];
  std::snprintf(escaped, sizeof escaped, "\\u%04x", code);
  out += escaped;
}

// U+0085, U+2028 or U+2029, at which some readers split lines; else 0.
unsigned line_separator(std::string_view character) {
  if (character == "\xC2\x85") return 0x85;
  if (character == "\xE2\x80\xA8") return 0x2028;
  if (character == "\xE2\x80\xA9") return 0x2029;
  return 0;
}

// A JSON string that is valid UTF-8 whatever the bytes: each byte that is
// no part of a well-formed character becomes U+FFFD, which every reader
// takes. Line separators are escaped too, so that a finding stays one line
// for every reader.
std::string json_string(const std::string& text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char ch = text[i];
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20 || c == 0x7F) {
      append_u_escape(out, c);
    } else if (c < 0x80) {
      out += ch;
    } else if (const std::size_t n = utf8_length(text, i); n == 0) {
      append_u_escape(out, 0xFFFD);
    } else {
      const std::string_view character(text.data() + i, n);
      if (const unsigned code = line_separator(character); code != 0)
        append_u_escape(out, code);
      else
        out.append(character);
      i += n - 1;
    }
  }
  return out + '"';
}

}  // namespace

std::string escaped_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F) {
      static const char hex[] = "0123456789abcdef";
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += ch;
    }
  }
  return out;
}

std::string shown(std::string_view text) {
  return "'" + escaped_text(text) + "'";
}

std::string format_text(const Finding& f) {
  return escaped_text(f.file) + ':' + std::to_string(f.line) + ':' +
         std::to_string(f.column) + ": " + severity_word(f.severity) + ": " +
         escaped_text(f.message) + " [" + escaped_text(f.check) + "]\n";
}

std::string format_json(const Finding& f) {
  return "{\"file\":" + json_string(f.file) +
         ",\"line\":" + std::to_string(f.line) +
         ",\"column\":" + std::to_string(f.column) + ",\"severity\":\"" +
         severity_word(f.severity) +
         "\",\"message\":" + json_string(f.message) +
         ",\"check\":" + json_string(f.check) + "}\n";
}

int exit_status(const std::vector<Finding>& findings) {
  int status = 0;
  for (const Finding& f : findings) {
    if (f.severity == Severity::error) return 2;
    // Goes on looking, since a later error must still raise the status to 2.
    if (f.severity == Severity::warning) status = 1;
  }
  return status;
}

}  // namespace kestrane::check
