// A deliberately naive matcher that lives only in the tests. It reads each
// pattern straight from its text, with a parser of its own, and finds every
// length a pattern can match by trying all ways: no NFA, no byte classes,
// no automaton. Slow, and simple enough to check the generator against.
#pragma once

#include <bitset>
#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "lexgen/lexgen.h"

namespace kestrane::testing {

class ReferenceMatcher {
 public:
  explicit ReferenceMatcher(const lexgen::LexRules& rules);

  struct Match {
    int rule = 0;  // 1-based; 0 when no rule matches a non-empty text
    std::size_t length = 0;
    bool operator==(const Match&) const = default;
  };

  // The longest non-empty prefix of text that a rule of the condition
  // matches, and the earliest such rule. A zero byte in text stands for a
  // zero byte of the input: a byte that no rule names.
  Match longest(int condition, std::string_view text) const;

 private:
  struct Node {
    enum Kind { BYTES, SEQUENCE, CHOICE, STAR, PLUS, OPTIONAL } kind = BYTES;
    std::bitset<256> listed;  // BYTES: the bytes written in the pattern
    bool negated = false;     // BYTES: any byte but those
    std::vector<Node> parts;
  };

  Node parse(std::string_view text) const;
  Node parse_choice(std::string_view text, std::size_t& at) const;
  Node parse_item(std::string_view text, std::size_t& at) const;
  std::set<std::size_t> ends(const Node& node, std::string_view text,
                             std::size_t from) const;

  const lexgen::LexRules& input_;
  std::vector<Node> parsed_;
};

}  // namespace kestrane::testing
