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

std::string json_string(const std::string& text) {
  std::string out = "\"";
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20 || c == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += ch;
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
    if (f.severity == Severity::warning) status = 1;
  }
  return status;
}

}  // namespace kestrane::check
