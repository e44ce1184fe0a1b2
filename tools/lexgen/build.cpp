// The construction from rule list to laid-out automaton, with the checks
// that make a mistake in the rules break the build.

#include "lexgen/stages.h"

namespace kestrane::lexgen {

namespace {

// A start state must move on some class, or nothing could match in its condition. Class 0 is
// skipped because it is byte 0, the end-of-buffer sentinel, which no pattern can name.
bool check_conditions(const LexRules& rules, const Dfa& dfa,
                      std::string& error) {
  for (std::size_t c = 0; c < dfa.starts.size(); ++c) {
    bool moves = false;
    for (int k = 1; k < dfa.class_count; ++k) {
      moves = moves || dfa.next[dfa.starts[c]][k] != dead_state;
    }
    if (!moves) {
      error = "condition " + rules.conditions[c] + " has no rule";
      return false;
    }
  }
  return true;
}

bool check_rules_match(const LexRules& rules, const Dfa& dfa,
                       std::string& error) {
  // Rules count from 1, so slot 0 absorbs the states that accept nothing. Each state keeps one
  // rule: with [a-z]+ listed before "if", the state reached by if carries the earlier rule, and
  // "if" stays unmarked.
  std::vector<bool> accepted(rules.rules.size() + 1, false);
  for (int r : dfa.rule) accepted[r] = true;
  for (std::size_t r = 1; r <= rules.rules.size(); ++r) {
    if (!accepted[r]) {
      error = describe_rule(rules, static_cast<int>(r)) +
              ": can never match; earlier rules take all its texts";
      return false;
    }
  }
  return true;
}

}  // namespace

bool build_stages(const LexRules& rules, bool minimise_states, Stages& s,
                  std::string& error) {
  s = Stages{};
  // Splitting reads the byte sets that build_nfa fills, so it must come second; || skips it on
  // failure.
  if (!build_nfa(rules, s.nfa, error) ||
      !split_byte_classes(rules, s.nfa, s.classes, error))
    return false;
  s.dfa = determinise(s.nfa, s.classes);
  if (!check_conditions(rules, s.dfa, error) ||
      !check_rules_match(rules, s.dfa, error))
    return false;
  s.minimal = minimise_states ? minimise(s.dfa) : s.dfa;
  // The end-of-buffer rule is numbered just after the last one: 40 rules give 41.
  s.automaton =
      lay_out(s.minimal, s.classes, static_cast<int>(rules.rules.size()) + 1);
  return true;
}

BuildResult build_automaton(const LexRules& rules, bool minimise_states) {
  BuildResult result;
  Stages stages;
  if (build_stages(rules, minimise_states, stages, result.error))
    result.automaton = std::move(stages.automaton);
  return result;
}

}  // namespace kestrane::lexgen
