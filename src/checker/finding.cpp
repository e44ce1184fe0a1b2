/*
 * Turns findings into report lines and into a process exit status. Both formatters take the
 * severity word from one helper; the JSON one also passes path, message and check name through an
 * escaper, which asks the UTF-8 test whether bytes from 0x80 up can be copied as they stand. No
 * state is kept between calls.
 */
#include "checker/finding.h"

#include <cstdio>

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

// The length of the well-formed UTF-8 sequence at text[i], or 0.
std::size_t utf8_length(const std::string& text, std::size_t i) {
  const auto c = static_cast<unsigned char>(text[i]);
  // Lead bytes C0, C1 and F5 upward give 0, as do stray continuation bytes 80 to BF.
  const std::size_t n = c >= 0xF0 && c <= 0xF4   ? 4
                        : c >= 0xE0 && c <= 0xEF ? 3
                        : c >= 0xC2 && c <= 0xDF ? 2
                                                 : 0;
  // Keeps the loop below inside the text: a sequence cut off by its end counts as malformed.
  if (n == 0 || i + n > text.size()) return 0;
  for (std::size_t k = 1; k < n; ++k)
    if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return 0;
  return n;
}

// A JSON string; a byte that is no UTF-8 stands for the character of its
// value, so that the line stays valid JSON.
std::string json_string(const std::string& text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char ch = text[i];
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20 || c == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else if (c < 0x80) {
      out += ch;
    } else if (const std::size_t n = utf8_length(text, i); n > 0) {
      out.append(text, i, n);
      // The loop's own ++i takes the last step: for n = 3, two here and one there.
      i += n - 1;
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    }
  }
  return out + '"';
}

}  // namespace

std::string format_text(const Finding& f) {
  return f.file + ':' + std::to_string(f.line) + ':' +
         std::to_string(f.column) + ": " + severity_word(f.severity) + ": " +
         f.message + " [" + f.check + "]\n";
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
