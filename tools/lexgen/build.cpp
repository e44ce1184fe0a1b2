// The construction from rule list to laid-out automaton, with the checks
// that make a mistake in the rules break the build.

#include "lexgen/stages.h"

namespace kestrane::lexgen {

BuildResult build_automaton(const LexRules& rules, bool minimise_states) {
  BuildResult result;
  Nfa nfa;
  if (!build_nfa(rules, nfa, result.error)) return result;
  ByteClasses classes;
  if (!split_byte_classes(rules, nfa, classes, result.error)) return result;
  Dfa dfa = determinise(nfa, classes);

  for (std::size_t c = 0; c < dfa.starts.size(); ++c) {
    bool moves = false;
    for (int k = 1; k < dfa.class_count; ++k) {
      moves = moves || dfa.next[dfa.starts[c]][k] != dead_state;
    }
    if (!moves) {
      result.error = "condition " + rules.conditions[c] + " has no rule";
      return result;
    }
  }
  std::vector<bool> accepted(rules.rules.size() + 1, false);
  for (int r : dfa.rule) accepted[r] = true;
  for (std::size_t r = 1; r <= rules.rules.size(); ++r) {
    if (!accepted[r]) {
      result.error = describe_rule(rules, static_cast<int>(r)) +
                     ": can never match; earlier rules take all its texts";
      return result;
    }
  }

  if (minimise_states) dfa = minimise(dfa);
  result.automaton =
      lay_out(dfa, classes, static_cast<int>(rules.rules.size()) + 1);
  return result;
}

}  // namespace kestrane::lexgen
