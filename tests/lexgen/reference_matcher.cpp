/*
 * Turns each rule's pattern into a tree of nodes once, at construction, and answers each query by
 * walking those trees. The parsing methods share one position, passed by reference, so each goes
 * on where the last one stopped. Matching works on sets of end positions instead of backtracking:
 * ends gives every place a node can stop, and longest takes the furthest among the rules of a
 * condition.
 */
#include "reference_matcher.h"

namespace kestrane::testing {

namespace {

// Called only between items and before suffixes, so blanks inside quotes or brackets stay part of
// the pattern.
void skip_blanks(std::string_view text, std::size_t& at) {
  while (at < text.size() &&
         (text[at] == ' ' || text[at] == '\t' || text[at] == '\n')) {
    ++at;
  }
}

// The byte after a backslash.
char unescape(char c) {
  if (c == 'n') return '\n';
  if (c == 't') return '\t';
  return c;
}

}  // namespace

// input_ is a reference, so rules must outlive the matcher. parsed_[r] belongs to rules.rules[r];
// longest relies on the two sharing an index.
ReferenceMatcher::ReferenceMatcher(const lexgen::LexRules& rules)
    : input_(rules) {
  for (const lexgen::RuleInput& rule : rules.rules) {
    parsed_.push_back(parse(rule.pattern));
  }
}

ReferenceMatcher::Node ReferenceMatcher::parse(std::string_view text) const {
  std::size_t at = 0;
  return parse_choice(text, at);
}

// choice: sequence ('|' sequence)*; sequence: item*
ReferenceMatcher::Node ReferenceMatcher::parse_choice(std::string_view text,
                                                      std::size_t& at) const {
  Node choice{Node::CHOICE, {}, false, {}};
  Node sequence{Node::SEQUENCE, {}, false, {}};
  for (;;) {
    skip_blanks(text, at);
    // A ')' is left in place for parse_item, which steps over it after the nested call.
    if (at >= text.size() || text[at] == ')') break;
    if (text[at] == '|') {
      ++at;
      choice.parts.push_back(sequence);
      sequence.parts.clear();
      continue;
    }
    sequence.parts.push_back(parse_item(text, at));
  }
  // The last sequence is added even when empty, and an empty sequence matches the empty text.
  choice.parts.push_back(sequence);
  return choice;
}

ReferenceMatcher::Node ReferenceMatcher::parse_item(std::string_view text,
                                                    std::size_t& at) const {
  Node node;
  char c = text[at++];
  if (c == '"') {
    node.kind = Node::SEQUENCE;
    while (text[at] != '"') {
      char b = text[at++];
      if (b == '\\') b = unescape(text[at++]);
      Node byte;
      byte.listed.set(static_cast<unsigned char>(b));
      node.parts.push_back(byte);
    }
    ++at;
  } else if (c == '[') {
    if (text[at] == '^') {
      node.negated = true;
      ++at;
    }
    while (text[at] != ']') {
      char first = text[at++];
      if (first == '\\') first = unescape(text[at++]);
      char last = first;
      // A '-' right before ']' is an ordinary byte: "[a-]" lists 'a' and '-', while "[0-9]" takes
      // the range.
      if (text[at] == '-' && text[at + 1] != ']') {
        ++at;
        last = text[at++];
        if (last == '\\') last = unescape(text[at++]);
      }
      // The counter is an int because an unsigned char could never pass a last byte of 255.
      for (int b = static_cast<unsigned char>(first);
           b <= static_cast<unsigned char>(last); ++b) {
        node.listed.set(static_cast<std::size_t>(b));
      }
    }
    ++at;
  } else if (c == '{') {
    std::size_t close = text.find('}', at);
    std::string_view name = text.substr(at, close - at);
    at = close + 1;
    for (const lexgen::MacroInput& macro : input_.macros) {
      // The macro becomes one node, so a suffix after the braces applies to all of it.
      if (macro.name == name) node = parse(macro.pattern);
    }
  } else if (c == '(') {
    node = parse_choice(text, at);
    ++at;  // ')'
  }
  for (;;) {
    skip_blanks(text, at);
    if (at >= text.size()) break;
    Node::Kind kind;
    if (text[at] == '*') {
      kind = Node::STAR;
    } else if (text[at] == '+') {
      kind = Node::PLUS;
    } else if (text[at] == '?') {
      kind = Node::OPTIONAL;
    } else {
      break;
    }
    ++at;
    // Suffixes nest from the inside out: "a"+? is an OPTIONAL around a PLUS.
    Node repeated{kind, {}, false, {node}};
    node = repeated;
  }
  return node;
}

// An empty set means no match; a set holding from means the node can match nothing at all.
std::set<std::size_t> ReferenceMatcher::ends(const Node& node,
                                             std::string_view text,
                                             std::size_t from) const {
  std::set<std::size_t> result;
  switch (node.kind) {
    case Node::BYTES:
      if (from < text.size()) {
        bool listed = node.listed.test(static_cast<unsigned char>(text[from]));
        if (listed != node.negated) result.insert(from + 1);
      }
      break;
    case Node::SEQUENCE: {
      // Each part starts from every end of the part before. For "a"* "a" on "aa", {0} becomes {0,
      // 1, 2}, then {1, 2}.
      result.insert(from);
      for (const Node& part : node.parts) {
        std::set<std::size_t> next;
        for (std::size_t at : result) {
          std::set<std::size_t> e = ends(part, text, at);
          next.insert(e.begin(), e.end());
        }
        result = next;
      }
      break;
    }
    case Node::CHOICE:
      for (const Node& part : node.parts) {
        std::set<std::size_t> e = ends(part, text, from);
        result.insert(e.begin(), e.end());
      }
      break;
    case Node::STAR:
    case Node::PLUS:
    case Node::OPTIONAL: {
      std::set<std::size_t> frontier{from};
      std::set<std::size_t> reached;
      if (node.kind != Node::PLUS) reached.insert(from);
      bool again = node.kind != Node::OPTIONAL;
      bool first = true;
      while (!frontier.empty() && (first || again)) {
        first = false;
        std::set<std::size_t> next;
        for (std::size_t at : frontier) {
          for (std::size_t e : ends(node.parts[0], text, at)) {
            // Only ends not reached before go another round, so a part that matches the empty text
            // can't loop for ever.
            if (reached.insert(e).second) next.insert(e);
          }
        }
        frontier = next;
      }
      result = reached;
      break;
    }
  }
  return result;
}

ReferenceMatcher::Match ReferenceMatcher::longest(int condition,
                                                  std::string_view text) const {
  Match best;
  for (std::size_t r = 0; r < parsed_.size(); ++r) {
    bool applies = false;
    for (int c : input_.rules[r].conditions)
      applies = applies || c == condition;
    if (!applies) continue;
    std::set<std::size_t> e = ends(parsed_[r], text, 0);
    // The strict comparison keeps the earlier rule on equal lengths and, as best.length starts at
    // 0, turns away empty matches.
    if (!e.empty() && *e.rbegin() > best.length) {
      best = {static_cast<int>(r) + 1, *e.rbegin()};
    }
  }
  return best;
}

}  // namespace kestrane::testing
