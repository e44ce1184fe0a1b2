// Runs the scanner over a string or a file descriptor and records what it
// does: the tokens with their texts and line numbers, and what it echoed.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "language/tokens.h"
#include "scanner/scanner.h"

namespace kestrane::testing {

struct ScannedToken {
  int token;
  std::string text;  // token_text after a NAME or COMMENT
  long long line;    // line_number after the token
};

struct ScanResult {
  std::vector<ScannedToken> tokens;
  std::string echoed;
  long long final_line = 0;  // line_number once the input has ended
  bool zero_repeats = true;  // further calls after the end returned 0
};

// Collects tokens until the scanner returns 0, with what it echoed.
template <typename AnyScanner>
ScanResult collect(AnyScanner& scanner) {
  ScanResult result;
  scanner.echo_into(&result.echoed);
  for (int token; (token = scanner.next()) != END_OF_INPUT;) {
    std::string text;
    if (token == NAME || token == COMMENT) text = scanner.text();
    result.tokens.push_back({token, text, scanner.line()});
  }
  result.final_line = scanner.line();
  for (int i = 0; i < 3; ++i) {
    if (scanner.next() != END_OF_INPUT) result.zero_repeats = false;
  }
  return result;
}

// The text of the last NAME or COMMENT after every token of text: through
// text_view(), which leaves a name where the translator's scanner read it,
// or through text(), which copies it. The two must agree at every token,
// across every refill.
inline std::vector<std::string> texts_at_every_token(std::string_view text,
                                                     bool as_views) {
  Scanner scanner(text);
  std::string echoed;
  scanner.echo_into(&echoed);
  std::vector<std::string> texts;
  while (scanner.next() != END_OF_INPUT)
    texts.emplace_back(as_views ? std::string(scanner.text_view())
                                : scanner.text());
  return texts;
}

// Scans what the file descriptor gives.
inline ScanResult scan_input(int input_fd) {
  Scanner scanner(input_fd);
  return collect(scanner);
}

// Scans text as a file holding it would be read.
inline ScanResult scan(std::string_view text) {
  Scanner scanner(text);
  return collect(scanner);
}

// The same with the scanner that follows places.
inline ScanResult scan_placed(std::string_view text) {
  PlacedScanner scanner(text);
  return collect(scanner);
}

// Control bytes written as escapes; everything else as it is.
inline std::string visible(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7f) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

inline std::string token_name(int token) {
  if (std::string_view name = kestrane::token_name(token); !name.empty())
    return std::string(name);
  if (token > 0 && token < 256) return std::string(1, static_cast<char>(token));
  return "token " + std::to_string(token);
}

// "NAME[a] = NAME[b] ;", with "@line" after each token when asked.
inline std::string describe(const std::vector<ScannedToken>& tokens,
                            bool with_lines = false) {
  std::string out;
  for (const ScannedToken& t : tokens) {
    if (!out.empty()) out += ' ';
    out += token_name(t.token);
    if (t.token == NAME || t.token == COMMENT) {
      out += "[" + visible(t.text) + "]";
    }
    if (with_lines) out += "@" + std::to_string(t.line);
  }
  return out;
}

// A text and what scanning it gives.
struct Case {
  std::string input;
  std::string tokens;  // as describe() writes them
  std::string echoed;
  long long final_line;
};

inline void check(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE("input: " + visible(c.input));
    ScanResult r = scan(c.input);
    EXPECT_EQ(describe(r.tokens), c.tokens);
    EXPECT_EQ(visible(r.echoed), visible(c.echoed));
    EXPECT_EQ(r.final_line, c.final_line);
    EXPECT_TRUE(r.zero_repeats);
    // Following places changes nothing of what is scanned.
    ScanResult placed = scan_placed(c.input);
    EXPECT_EQ(describe(placed.tokens, true), describe(r.tokens, true));
    EXPECT_EQ(placed.echoed, r.echoed);
    EXPECT_EQ(placed.final_line, r.final_line);
  }
}

}  // namespace kestrane::testing
