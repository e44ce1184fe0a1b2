// A design cut into tokens by the translator's own scanner, with where each
// token lies in the text as the scanner reads it, and the LALR(1) automaton
// run over them from the packed parse tables.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane::check {

struct Token {
  int code;           // as language/tokens.h numbers it
  std::string text;   // token_text of a NAME or COMMENT
  std::size_t begin;  // in the read text
  std::size_t end;    // just after it
};

// Bytes that the index list of a name wrote to standard output.
struct Echo {
  std::size_t token;
  std::string bytes;
};

struct ScannedText {
  std::string text;  // as the scanner reads it: line ends folded, cut at 26
  std::vector<Token> tokens;
  std::vector<Echo> echoes;  // in token order
  // Where the text after the last token that is no blank begins: text the
  // scanner took but gave no token for. text.size() when there is none.
  std::size_t dropped_tail = 0;
};

// The text as the scanner reads it, through the translator's text reader.
std::string read_as_text(std::string_view bytes);

// Scans bytes from the start, as the translator would. Resets the scanner.
ScannedText scan_design(std::string_view bytes);

// The first offset at or after from that the scanner passes over between
// tokens in its normal state: blanks, tabs, line feeds and doubled "!".
std::size_t skip_between_tokens(std::string_view text, std::size_t from);

struct ParseOutcome {
  enum Result { accepted, syntax_error, too_deep } result = accepted;
  std::size_t token = 0;      // the token where it stopped
  std::vector<int> expected;  // token codes the parse could take there
};

// Runs the automaton over the tokens and then the end of input.
ParseOutcome parse_tokens(const std::vector<Token>& tokens);

// A token code in words, for a message: "';'", "a name", "end of file".
std::string describe_token(int code);

}  // namespace kestrane::check
