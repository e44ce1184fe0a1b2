// What the checker reports: one finding a line, as compilers write them, or
// as JSON.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kestrane::check {

enum class Severity { note, warning, error };

struct Finding {
  std::string file;
  long long line = 1;
  long long column = 1;
  Severity severity = Severity::warning;
  std::string message;
  std::string check;  // which check: "syntax", "near-miss-pragma", ...
};

// Text on a finding's line: control bytes as \xHH, so that no name can
// end the line or forge another.
std::string escaped_text(std::string_view text);

// Text in a message: in quotes, escaped as on the line.
std::string shown(std::string_view text);

// "FILE:LINE:COLUMN: warning: message [check]\n"
std::string format_text(const Finding& finding);
// One JSON object and a line feed.
std::string format_json(const Finding& finding);

// 0 without warnings or errors, 1 with warnings, 2 with an error.
int exit_status(const std::vector<Finding>& findings);

}  // namespace kestrane::check
