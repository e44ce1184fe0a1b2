// LALR(1) construction: the LR(0) automaton, look-ahead sets by DeRemer and
// Pennello's relations, conflict detection and the moves of each state with
// default reductions. Nothing here knows the translator's grammar.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace kestrane::lalr {

// Text built from pieces: strings and integers, in order.
inline void append_text(std::string&) {}
template <typename First, typename... Rest>
void append_text(std::string& out, const First& first, const Rest&... rest) {
  if constexpr (std::is_integral_v<First>)
    out += std::to_string(first);
  else
    out += std::string_view(first);
  append_text(out, rest...);
}
template <typename... Parts>
std::string text_of(const Parts&... parts) {
  std::string out;
  append_text(out, parts...);
  return out;
}

// Symbols 0 .. terminal_count-1 are terminals, symbol 0 being the end of
// input; the rest are nonterminals. Production 0 is "$accept -> start $end".
struct Production {
  int lhs = 0;
  std::vector<int> rhs;
  std::string label;  // the action at the end of the production, if any
};

struct Grammar {
  std::vector<std::string> names;  // per symbol
  int terminal_count = 0;
  std::vector<Production> productions;

  int symbol_count() const { return static_cast<int>(names.size()); }
  int nonterminal_count() const { return symbol_count() - terminal_count; }
  bool is_terminal(int symbol) const { return symbol < terminal_count; }
};

// Reads rules "lhs -> symbols", one per call. A quoted 'c' or a name that was
// declared as a terminal is a terminal; any other name is a nonterminal. A
// [label] between symbols is an action point: a nonterminal of its own with
// one empty production labelled so; a [label] at the end labels the rule's
// own production. The first rule's lhs is the start symbol.
class GrammarBuilder {
 public:
  explicit GrammarBuilder(const std::vector<std::string>& terminals);

  // False, with error() naming the rule, if the text is malformed.
  bool add_rule(std::string_view text);
  // False if a nonterminal is used but has no production.
  bool finish(Grammar& grammar);
  const std::string& error() const { return error_; }

 private:
  int symbol(const std::string& name, bool terminal_only);

  Grammar grammar_;
  std::vector<bool> defined_;  // per symbol: is the lhs of some production
  std::string error_;
};

// A bit per terminal.
class TerminalSet {
 public:
  TerminalSet() = default;
  explicit TerminalSet(int size) : words_((size + 63) / 64, 0) {}
  bool contains(int t) const { return (words_[t / 64] >> (t % 64)) & 1; }
  void insert(int t) { words_[t / 64] |= std::uint64_t{1} << (t % 64); }
  // Adds every member of other; true if that changed this set.
  bool merge(const TerminalSet& other);
  int count() const;
  bool operator==(const TerminalSet&) const = default;
  // Spelt out: not every standard library gives vector its <=> yet.
  bool operator<(const TerminalSet& other) const {
    return words_ < other.words_;
  }

 private:
  std::vector<std::uint64_t> words_;
};

struct Item {
  int production = 0;
  int dot = 0;
  auto operator<=>(const Item&) const = default;
};

struct State {
  std::vector<Item> kernel;  // ascending
  int symbol = -1;           // the symbol that enters it; -1 for the start
  std::vector<std::pair<int, int>> transitions;  // (symbol, state), ascending
  std::vector<int> reductions;  // complete productions, ascending
  bool accepts = false;         // holds "$accept -> start . $end"
};

struct Automaton {
  std::vector<State> states;  // state 0 is the start state

  int state_count() const { return static_cast<int>(states.size()); }
  // The state reached from state on symbol, or -1.
  int go(int state, int symbol) const;
};

// Per state, per entry of State::reductions: the look-ahead terminals.
using Lookaheads = std::vector<std::vector<TerminalSet>>;

Automaton build_lr0(const Grammar& grammar);
// A state's kernel followed by the items its closure adds.
std::vector<Item> closure_of(const Grammar& grammar,
                             const std::vector<Item>& kernel);
Lookaheads lalr_lookaheads(const Grammar& grammar, const Automaton& automaton);
// The same sets the slow way: canonical LR(1) states merged by their cores.
// A reference for tests.
Lookaheads merged_lr1_lookaheads(const Grammar& grammar,
                                 const Automaton& automaton);

struct Conflict {
  int state = 0;
  int terminal = 0;
  bool shift = false;            // the terminal is also shifted
  std::vector<int> productions;  // the reductions on it
};

std::vector<Conflict> find_conflicts(const Grammar& grammar,
                                     const Automaton& automaton,
                                     const Lookaheads& lookaheads);
// "conflict in state 5 on '+': shift (...) or reduce by 2 (...)".
std::string describe(const Grammar& grammar, const Automaton& automaton,
                     const Conflict& conflict);

// One move of the parser.
struct Move {
  enum Kind : std::uint8_t { error, shift, reduce, accept };
  Kind kind = error;
  int target = 0;  // the state for shift, the production for reduce
  auto operator<=>(const Move&) const = default;
};

struct StateMoves {
  std::vector<std::pair<int, Move>> explicit_moves;  // by terminal, ascending
  Move default_move;  // on every terminal without an explicit move
  // False for a state whose only move is one reduction: it is taken without
  // reading a token.
  bool reads_token = true;
};

// Requires a grammar without conflicts. A state's default is its reduction
// with the most look-aheads; a state without reductions defaults to error.
std::vector<StateMoves> build_moves(const Grammar& grammar,
                                    const Automaton& automaton,
                                    const Lookaheads& lookaheads);

// "lhs -> a b . c"; with window >= 0 at most that many symbols are shown on
// each side of the dot.
std::string item_text(const Grammar& grammar, Item item, int window = -1);
std::string production_text(const Grammar& grammar, int production);

}  // namespace kestrane::lalr
