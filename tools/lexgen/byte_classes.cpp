// Byte classes: two bytes share a class when every byte set of the NFA
// lies on the same side of both, so the automaton needs one column per
// class instead of one per byte.

#include <map>

#include "lexgen/stages.h"

namespace kestrane::lexgen {

bool split_byte_classes(const LexRules& rules, const Nfa& nfa,
                        ByteClasses& classes, std::string& error) {
  // A zero byte of the input is matched as a byte that no rule names, so
  // those bytes must form class 1, the class of byte 1.
  if (int rule = nfa.first_naming_rule[1]; rule != 0) {
    error = describe_rule(rules, rule) +
            ": names byte 1, which must stay with the bytes no rule names";
    return false;
  }
  classes = ByteClasses{};
  classes.of_byte[0] = end_of_buffer_class;
  classes.lowest_byte.push_back(0);
  classes.count = 1;
  std::map<std::vector<bool>, int> by_membership;
  for (int b = 1; b < 256; ++b) {
    std::vector<bool> membership(nfa.sets.size());
    for (std::size_t i = 0; i < nfa.sets.size(); ++i) {
      membership[i] = nfa.sets[i].test(static_cast<std::size_t>(b));
    }
    auto [it, added] = by_membership.emplace(membership, classes.count);
    if (added) {
      classes.lowest_byte.push_back(b);
      ++classes.count;
    }
    classes.of_byte[b] = it->second;
  }
  for (int b = 1; b < 256; ++b) {
    bool unnamed = nfa.first_naming_rule[b] == 0;
    if (unnamed != (classes.of_byte[b] == catch_all_class)) {
      error = "byte " + std::to_string(b) +
              " is named by no rule but lies outside the catch-all class";
      return false;
    }
  }
  return true;
}

}  // namespace kestrane::lexgen
