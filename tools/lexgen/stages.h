// The stages of the construction, in pipeline order. Each takes the result
// of the one before; errors come back as text that names the rule.
#pragma once

#include <array>
#include <bitset>
#include <string>
#include <vector>

#include "lexgen/lexgen.h"

namespace kestrane::lexgen {

using ByteSet = std::bitset<256>;

// Thompson NFA of all rules. Each state has epsilon moves and at most one
// move on a byte set; a state that ends a rule's pattern accepts that rule.
struct Nfa {
  struct State {
    std::vector<int> epsilon;
    int set = -1;  // index into sets, or -1
    int target = -1;
    int rule = 0;  // 1-based, 0 when the state accepts nothing
  };
  std::vector<State> states;
  std::vector<ByteSet> sets;  // distinct
  std::vector<int> starts;    // per condition
  // For each byte, the first rule whose pattern names it (0 if none).
  std::array<int, 256> first_naming_rule{};
};

// pattern.cpp
bool build_nfa(const LexRules& rules, Nfa& nfa, std::string& error);

// A label for messages: "rule 12 (pattern)".
std::string describe_rule(const LexRules& rules, int rule);

// byte_classes.cpp: bytes that lie in the same sets share a class; class 0
// is byte 0, the rest are numbered by their lowest byte.
struct ByteClasses {
  int count = 0;
  std::array<int, 256> of_byte{};
  std::vector<int> lowest_byte;
};
bool split_byte_classes(const LexRules& rules, const Nfa& nfa,
                        ByteClasses& classes, std::string& error);

// subset.cpp: the DFA over classes 1..count-1 (class 0 comes with the
// layout). State 0 is the dead state (the empty set); starts[c] is the start
// state of condition c, which accepts nothing.
struct Dfa {
  int class_count = 0;
  std::vector<std::vector<int>> next;  // [state][class], class 0 unused
  std::vector<int> rule;
  std::vector<int> starts;
};
Dfa determinise(const Nfa& nfa, const ByteClasses& classes);

// minimise.cpp: merges states that no text tells apart. Start states of
// different conditions stay apart.
Dfa minimise(const Dfa& dfa);

// layout.cpp: numbering, the end-of-buffer state and the samples.
Automaton lay_out(const Dfa& dfa, const ByteClasses& classes,
                  int end_of_buffer_rule);

// build.cpp: every stage's result, kept for the dumps.
struct Stages {
  Nfa nfa;
  ByteClasses classes;
  Dfa dfa;      // from the subset construction
  Dfa minimal;  // dfa itself when not minimised
  Automaton automaton;
};
bool build_stages(const LexRules& rules, bool minimise_states, Stages& stages,
                  std::string& error);

}  // namespace kestrane::lexgen
