/*
 * Turns grammar rules written as text into the moves of an LALR(1) parser. Rules go into a
 * GrammarBuilder one by one, and finish() hands over a Grammar whose symbols and productions are
 * plain indices. build_lr0 makes the automaton from it, lalr_lookaheads finds a terminal set for
 * each reduction, find_conflicts looks for terminals with more than one move, and build_moves
 * settles the final moves. A reduction's position in State::reductions is also its position in the
 * look-ahead table, so each step needs the automaton and table made from the same grammar.
 */
#include "lalr.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <functional>
#include <limits>
#include <map>

namespace kestrane::lalr {

// ---- Grammar text -------------------------------------------------------

GrammarBuilder::GrammarBuilder(const std::vector<std::string>& terminals) {
  // The end of input must be symbol 0 with the terminals right behind it, because is_terminal is
  // one comparison with terminal_count. Two declared terminals become 1 and 2, terminal_count is 3
  // and $accept is symbol 3.
  grammar_.names.push_back("$end");
  for (const std::string& t : terminals) grammar_.names.push_back(t);
  grammar_.terminal_count = grammar_.symbol_count();
  grammar_.names.push_back("$accept");
  defined_.assign(grammar_.names.size(), false);
  // Production 0 is completed by finish(), once the start symbol is known.
  grammar_.productions.push_back({grammar_.terminal_count, {}, ""});
}

int GrammarBuilder::symbol(const std::string& name, bool terminal_only) {
  auto begin = grammar_.names.begin();
  auto end =
      terminal_only ? begin + grammar_.terminal_count : grammar_.names.end();
  auto found = std::find(begin, end, name);
  if (found != end) return static_cast<int>(found - begin);
  if (terminal_only) return -1;
  grammar_.names.push_back(name);
  defined_.push_back(false);
  return grammar_.symbol_count() - 1;
}

static std::vector<std::string> split_words(std::string_view text) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < text.size()) {
    if (std::isspace(static_cast<unsigned char>(text[i]))) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < text.size() &&
           !std::isspace(static_cast<unsigned char>(text[j])))
      ++j;
    words.emplace_back(text.substr(i, j - i));
    i = j;
  }
  return words;
}

static bool is_label(const std::string& word) {
  return word.size() > 2 && word.front() == '[' && word.back() == ']';
}

// Parses one rule into a production, adding new names to the grammar on the way. For "s -> 'a' [x]
// t [y]" it appends "[x] ->" with label x, then "s -> 'a' [x] t" with label y, so a new action
// point's production is numbered before the rule's own. Nothing after the arrow gives a valid
// empty production.
bool GrammarBuilder::add_rule(std::string_view text) {
  std::vector<std::string> words = split_words(text);
  auto fail = [&](const std::string& why) {
    error_ = text_of("rule \"", text, "\": ", why);
    return false;
  };
  if (words.size() < 2 || words[1] != "->") return fail("expected 'lhs ->'");
  const std::string& lhs_name = words[0];
  // A label is refused here because finish() tells action points from ordinary nonterminals by the
  // form of their names.
  if (is_label(lhs_name) || lhs_name.front() == '\'' ||
      symbol(lhs_name, true) >= 0 || lhs_name == "$accept" ||
      lhs_name == "$end")
    return fail("the left-hand side must be a nonterminal");

  Production production;
  production.lhs = symbol(lhs_name, false);
  for (std::size_t i = 2; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (is_label(word)) {
      std::string label = word.substr(1, word.size() - 2);
      if (i + 1 == words.size()) {
        production.label = label;
        break;
      }
      // An action point inside a rule matches the empty string and takes a
      // symbol of its own.
      int point = symbol(word, false);
      if (!defined_[point]) {
        defined_[point] = true;
        grammar_.productions.push_back({point, {}, label});
      }
      production.rhs.push_back(point);
    } else if (word.front() == '\'') {
      if (word.size() < 3 || word.back() != '\'')
        return fail("malformed character token " + word);
      int t = symbol(word, true);
      if (t < 0) return fail("undeclared terminal " + word);
      production.rhs.push_back(t);
    } else if (word == "$end" || word == "$accept" || word == "->" ||
               word.front() == '[') {
      return fail("unexpected " + word);
    } else {
      // The search covers terminals too, so a declared bare name resolves to its terminal. A
      // misspelt one becomes a nonterminal, which finish() reports if it has no production.
      production.rhs.push_back(symbol(word, false));
    }
  }
  defined_[production.lhs] = true;
  grammar_.productions.push_back(std::move(production));
  return true;
}

bool GrammarBuilder::finish(Grammar& grammar) {
  if (grammar_.productions.size() < 2) {
    error_ = "the grammar has no rules";
    return false;
  }
  // The start symbol is the lhs of the first rule that is not an action
  // point's own production.
  int start = -1;
  // Production 1 can belong to an action point, as those are appended before the rule that
  // contains them. For a first rule "s -> [x] 'a'", production 2 supplies the start symbol s.
  for (std::size_t p = 1; p < grammar_.productions.size() && start < 0; ++p)
    if (!is_label(grammar_.names[grammar_.productions[p].lhs]))
      start = grammar_.productions[p].lhs;
  grammar_.productions[0].rhs = {start, 0};
  // Starts one past $accept, which is never marked in defined_.
  for (int s = grammar_.terminal_count + 1; s < grammar_.symbol_count(); ++s)
    if (!defined_[s]) {
      error_ = "nonterminal " + grammar_.names[s] + " has no production";
      return false;
    }
  grammar = std::move(grammar_);
  return true;
}

// ---- Terminal sets ------------------------------------------------------

bool TerminalSet::merge(const TerminalSet& other) {
  // Both sets must be made for the same number of terminals, as this one's word count indexes
  // both. The result drives the fixed-point loops: merging 0011 into 0101 gives 0111 and true, and
  // merging it again gives false.
  bool changed = false;
  for (std::size_t i = 0; i < words_.size(); ++i) {
    std::uint64_t w = words_[i] | other.words_[i];
    changed |= w != words_[i];
    words_[i] = w;
  }
  return changed;
}

int TerminalSet::count() const {
  int n = 0;
  for (std::uint64_t w : words_) n += std::popcount(w);
  return n;
}

// ---- LR(0) --------------------------------------------------------------

int Automaton::go(int state, int symbol) const {
  // State numbers start at 0, so (symbol, -1) sorts just before the entry for symbol and the
  // search lands on that entry if it exists. This relies on the transitions being sorted.
  const auto& t = states[static_cast<std::size_t>(state)].transitions;
  auto it = std::lower_bound(t.begin(), t.end(), std::pair{symbol, -1});
  return it != t.end() && it->first == symbol ? it->second : -1;
}

namespace {

// Finds the symbols that can derive the empty string, in passes repeated until none is added. An
// empty right-hand side passes all_of at once and seeds the search; a terminal is never a
// left-hand side, so it stays false.
std::vector<bool> nullable_symbols(const Grammar& g) {
  std::vector<bool> result(static_cast<std::size_t>(g.symbol_count()), false);
  for (bool changed = true; changed;) {
    changed = false;
    for (const Production& p : g.productions) {
      if (result[p.lhs]) continue;
      if (std::all_of(p.rhs.begin(), p.rhs.end(),
                      [&](int s) { return static_cast<bool>(result[s]); })) {
        result[p.lhs] = true;
        changed = true;
      }
    }
  }
  return result;
}

std::vector<std::vector<int>> productions_by_lhs(const Grammar& g) {
  std::vector<std::vector<int>> by_lhs(
      static_cast<std::size_t>(g.symbol_count()));
  for (std::size_t p = 0; p < g.productions.size(); ++p)
    by_lhs[g.productions[p].lhs].push_back(static_cast<int>(p));
  return by_lhs;
}

int symbol_after_dot(const Grammar& g, Item item) {
  const auto& rhs = g.productions[item.production].rhs;
  return item.dot < static_cast<int>(rhs.size()) ? rhs[item.dot] : -1;
}

// Keeps the kernel first and adds, for each nonterminal found after a dot, its productions with
// the dot at the start. The list is its own work queue: it grows during the loop, hence the index
// and no iterator. Expanding each nonterminal once makes left recursion such as "e -> e '+' t"
// end.
std::vector<Item> closure(const Grammar& g,
                          const std::vector<std::vector<int>>& by_lhs,
                          const std::vector<Item>& kernel) {
  std::vector<Item> items = kernel;
  std::vector<bool> added(static_cast<std::size_t>(g.symbol_count()), false);
  for (std::size_t i = 0; i < items.size(); ++i) {
    int next = symbol_after_dot(g, items[i]);
    if (next < 0 || g.is_terminal(next) || added[next]) continue;
    added[next] = true;
    for (int p : by_lhs[next]) items.push_back({p, 0});
  }
  return items;
}

}  // namespace

std::vector<Item> closure_of(const Grammar& g,
                             const std::vector<Item>& kernel) {
  return closure(g, productions_by_lhs(g), kernel);
}

// Uses the states vector as a work queue. Two item sets are the same state when their sorted
// kernels are equal, so the loop ends once no successor has a kernel missing from by_kernel.
Automaton build_lr0(const Grammar& g) {
  const auto by_lhs = productions_by_lhs(g);
  Automaton a;
  std::map<std::vector<Item>, int> by_kernel;
  a.states.push_back({{{0, 0}}, -1, {}, {}, false});
  by_kernel[a.states[0].kernel] = 0;
  for (std::size_t s = 0; s < a.states.size(); ++s) {
    std::vector<Item> items = closure(g, by_lhs, a.states[s].kernel);
    // Successor kernels by symbol, in ascending symbol order.
    std::map<int, std::vector<Item>> successors;
    std::vector<int> reductions;
    bool accepts = false;
    for (Item item : items) {
      int next = symbol_after_dot(g, item);
      if (next < 0)
        reductions.push_back(item.production);
      else if (next == 0)
        accepts = true;  // the end of input after the start symbol
      else
        successors[next].push_back({item.production, item.dot + 1});
    }
    std::vector<std::pair<int, int>> transitions;
    for (auto& [symbol, kernel] : successors) {
      std::sort(kernel.begin(), kernel.end());
      auto [it, inserted] =
          by_kernel.try_emplace(kernel, static_cast<int>(a.states.size()));
      if (inserted) a.states.push_back({kernel, symbol, {}, {}, false});
      transitions.emplace_back(symbol, it->second);
    }
    std::sort(reductions.begin(), reductions.end());
    // Taken only now, because the push_back above can reallocate states and leave an earlier
    // reference dangling.
    State& state = a.states[s];
    state.transitions = std::move(transitions);
    state.reductions = std::move(reductions);
    state.accepts = accepts;
  }
  return a;
}

// ---- LALR(1) look-aheads by DeRemer and Pennello ---------------------------

namespace {

// Tarjan-style closure of F over relation R: afterwards F(x) holds F(y) for
// every y reachable from x. Members of a cycle end with equal sets.
void digraph(const std::vector<std::vector<int>>& relation,
             std::vector<TerminalSet>& sets) {
  // depth is 0 for an unvisited node, at most its stack position while its component is open, and
  // done afterwards. As done is the largest int, the min below ignores finished nodes, while their
  // complete sets are still merged.
  const std::size_t n = sets.size();
  constexpr int done = std::numeric_limits<int>::max();
  std::vector<int> depth(n, 0);
  std::vector<int> stack;
  std::function<void(int)> traverse = [&](int x) {
    stack.push_back(x);
    const int d = static_cast<int>(stack.size());
    depth[x] = d;
    for (int y : relation[x]) {
      if (depth[y] == 0) traverse(y);
      depth[x] = std::min(depth[x], depth[y]);
      sets[x].merge(sets[y]);
    }
    // x is the root of its component if it reaches nothing lower on the stack. For 0 -> 1 -> 0,
    // node 1 drops from depth 2 to 1 and stays stacked; node 0 keeps depth 1, pops node 1 and
    // gives it a copy of its own set, which already includes node 1's.
    if (depth[x] == d) {
      for (;;) {
        int top = stack.back();
        stack.pop_back();
        depth[top] = done;
        if (top == x) break;
        sets[top] = sets[x];
      }
    }
  };
  for (std::size_t x = 0; x < n; ++x)
    if (depth[x] == 0) traverse(static_cast<int>(x));
}

}  // namespace

namespace {

// The nonterminal transitions (p, A), numbered.
struct NonterminalTransitions {
  std::map<std::pair<int, int>, int> index;
  std::vector<std::pair<int, int>> list;
};

NonterminalTransitions number_transitions(const Grammar& g,
                                          const Automaton& a) {
  NonterminalTransitions nt;
  for (int p = 0; p < a.state_count(); ++p)
    for (auto [symbol, target] : a.states[p].transitions)
      if (!g.is_terminal(symbol)) {
        nt.index[{p, symbol}] = static_cast<int>(nt.list.size());
        nt.list.emplace_back(p, symbol);
      }
  return nt;
}

// Direct reads: the terminals shifted right after the transition. Reads:
// (p, A) reads (r, C) where r = goto(p, A) and C is nullable. The result is
// the Read set of each transition.
std::vector<TerminalSet> read_sets(const Grammar& g, const Automaton& a,
                                   const std::vector<bool>& null,
                                   const NonterminalTransitions& nt) {
  const std::size_t n = nt.list.size();
  std::vector<TerminalSet> follow(n, TerminalSet(g.terminal_count));
  std::vector<std::vector<int>> reads(n);
  for (std::size_t x = 0; x < n; ++x) {
    const int r = a.go(nt.list[x].first, nt.list[x].second);
    // $end has no transition, so the flag supplies it. Without this no reduction would get the end
    // of input as a look-ahead.
    if (a.states[r].accepts) follow[x].insert(0);
    for (auto [symbol, target] : a.states[r].transitions) {
      if (g.is_terminal(symbol))
        follow[x].insert(symbol);
      else if (null[symbol])
        reads[x].push_back(nt.index.at({r, symbol}));
    }
  }
  // Carries terminals across nullable symbols: if a nullable C and then 'x' can follow A, the
  // transition on A reads the one on C and so gains 'x'.
  digraph(reads, follow);
  return follow;
}

// Includes: (q, A) includes (p, B) when B -> beta A gamma, gamma nullable
// and p reaches q over beta. Lookback: reducing B -> omega in the state
// that p reaches over omega looks back to (p, B). Per state, per reduction:
// the transitions it looks back to.
using Lookback = std::vector<std::vector<std::vector<int>>>;

// Walks each production of B from each transition (p, B), with q moving along the right-hand side.
// The walk can't leave the automaton: a state with a transition on B holds all productions of B in
// its closure, so every go() and every index lookup succeeds.
Lookback includes_and_lookback(const Grammar& g, const Automaton& a,
                               const std::vector<bool>& null,
                               const NonterminalTransitions& nt,
                               std::vector<std::vector<int>>& includes) {
  includes.assign(nt.list.size(), {});
  Lookback lookback(a.states.size());
  for (std::size_t s = 0; s < a.states.size(); ++s)
    lookback[s].resize(a.states[s].reductions.size());
  const auto by_lhs = productions_by_lhs(g);
  for (std::size_t x = 0; x < nt.list.size(); ++x) {
    auto [p, lhs] = nt.list[x];
    for (int prod : by_lhs[lhs]) {
      const auto& rhs = g.productions[prod].rhs;
      int q = p;
      for (std::size_t i = 0; i < rhs.size(); ++i) {
        // What follows B also follows A if only nullable symbols come after A. In "B -> 'b' A C"
        // with C nullable, the transitions on A and on C both include (p, B); otherwise only the
        // one on C does.
        if (!g.is_terminal(rhs[i]) &&
            std::all_of(rhs.begin() + static_cast<long>(i) + 1, rhs.end(),
                        [&](int s) { return static_cast<bool>(null[s]); }))
          includes[nt.index.at({q, rhs[i]})].push_back(static_cast<int>(x));
        q = a.go(q, rhs[i]);
      }
      // q now holds the complete item, so the search finds prod exactly. For an empty production q
      // is still p.
      const auto& red = a.states[q].reductions;
      auto at = std::lower_bound(red.begin(), red.end(), prod);
      lookback[q][at - red.begin()].push_back(static_cast<int>(x));
    }
  }
  return lookback;
}

}  // namespace

// The Read sets must be complete before they spread along includes and become Follow sets. A
// reduction's look-aheads are then the union of the Follow sets of the transitions it looks back
// to.
Lookaheads lalr_lookaheads(const Grammar& g, const Automaton& a) {
  const std::vector<bool> null = nullable_symbols(g);
  const NonterminalTransitions nt = number_transitions(g, a);
  std::vector<TerminalSet> follow = read_sets(g, a, null, nt);
  std::vector<std::vector<int>> includes;
  const Lookback lookback = includes_and_lookback(g, a, null, nt, includes);
  digraph(includes, follow);

  Lookaheads la(a.states.size());
  for (std::size_t s = 0; s < a.states.size(); ++s) {
    for (const auto& back : lookback[s]) {
      TerminalSet set(g.terminal_count);
      for (int x : back) set.merge(follow[x]);
      la[s].push_back(std::move(set));
    }
  }
  return la;
}

// ---- Reference: canonical LR(1) merged by cores -------------------------

namespace {

using Lr1Kernel = std::vector<std::pair<Item, TerminalSet>>;

std::vector<TerminalSet> first_sets(const Grammar& g,
                                    const std::vector<bool>& null) {
  std::vector<TerminalSet> first(static_cast<std::size_t>(g.symbol_count()),
                                 TerminalSet(g.terminal_count));
  for (int t = 0; t < g.terminal_count; ++t) first[t].insert(t);
  for (bool changed = true; changed;) {
    changed = false;
    for (const Production& p : g.productions)
      for (int s : p.rhs) {
        changed |= first[p.lhs].merge(first[s]);
        if (!null[s]) break;
      }
  }
  return first;
}

// The LR(1) closure of a kernel: each item with the terminals that may
// follow it.
class Lr1Closure {
 public:
  explicit Lr1Closure(const Grammar& g)
      : g_(g),
        null_(nullable_symbols(g)),
        first_(first_sets(g, null_)),
        by_lhs_(productions_by_lhs(g)) {}

  // Repeats passes until no item and no terminal is added. Map iterators stay valid across
  // insertions, so the loop may insert as it goes; an item sorted before the current one is
  // reached in the next pass.
  std::map<Item, TerminalSet> close(const Lr1Kernel& kernel) const {
    std::map<Item, TerminalSet> items(kernel.begin(), kernel.end());
    for (bool changed = true; changed;) {
      changed = false;
      for (auto& [item, lookahead] : items) {
        int next = symbol_after_dot(g_, item);
        if (next < 0 || g_.is_terminal(next)) continue;
        const TerminalSet follow = follow_of(item, lookahead);
        for (int p : by_lhs_[next]) {
          auto [it, inserted] =
              items.try_emplace(Item{p, 0}, g_.terminal_count);
          // merge stands left of || so that it also runs for a new item, which counts as a change
          // even if follow is empty.
          changed |= it->second.merge(follow) || inserted;
        }
      }
    }
    return items;
  }

 private:
  // What can follow the symbol after the dot: the rest of the production,
  // and the item's own lookahead where that rest is nullable.
  TerminalSet follow_of(Item item, const TerminalSet& lookahead) const {
    const auto& rhs = g_.productions[item.production].rhs;
    TerminalSet follow(g_.terminal_count);
    bool rest_nullable = true;
    for (std::size_t i = static_cast<std::size_t>(item.dot) + 1;
         i < rhs.size() && rest_nullable; ++i) {
      follow.merge(first_[rhs[i]]);
      rest_nullable = null_[rhs[i]];
    }
    if (rest_nullable) follow.merge(lookahead);
    return follow;
  }

  // Members are initialised in declaration order, and first_ is computed from null_, so null_ must
  // stay ahead of it.
  const Grammar& g_;
  const std::vector<bool> null_;
  const std::vector<TerminalSet> first_;
  const std::vector<std::vector<int>> by_lhs_;
};

}  // namespace

// Explores the canonical LR(1) states from a start kernel with an empty look-ahead set, as
// production 0 spells out its own $end. States that differ only in look-aheads share a core and
// thus an LR(0) state, and their sets are merged into that state's row.
Lookaheads merged_lr1_lookaheads(const Grammar& g, const Automaton& a) {
  const Lr1Closure closure(g);
  std::map<std::vector<Item>, int> lr0_by_kernel;
  for (int s = 0; s < a.state_count(); ++s)
    lr0_by_kernel[a.states[s].kernel] = s;

  Lookaheads la(a.states.size());
  for (std::size_t s = 0; s < a.states.size(); ++s)
    la[s].assign(a.states[s].reductions.size(), TerminalSet(g.terminal_count));

  std::map<Lr1Kernel, int> seen;
  std::vector<Lr1Kernel> work{{{Item{0, 0}, TerminalSet(g.terminal_count)}}};
  seen[work[0]] = 0;
  while (!work.empty()) {
    Lr1Kernel kernel = std::move(work.back());
    work.pop_back();
    std::vector<Item> core;
    for (const auto& entry : kernel) core.push_back(entry.first);
    const int lr0 = lr0_by_kernel.at(core);
    const auto& reductions = a.states[lr0].reductions;
    std::map<int, Lr1Kernel> successors;
    for (const auto& [item, lookahead] : closure.close(kernel)) {
      int next = symbol_after_dot(g, item);
      if (next < 0) {
        auto at = std::lower_bound(reductions.begin(), reductions.end(),
                                   item.production);
        la[lr0][at - reductions.begin()].merge(lookahead);
      } else if (next != 0) {
        successors[next].emplace_back(Item{item.production, item.dot + 1},
                                      lookahead);
      }
    }
    for (auto& [symbol, next_kernel] : successors) {
      std::sort(next_kernel.begin(), next_kernel.end());
      // The key includes the look-aheads, so a known core with new sets is explored again. Only an
      // exact repeat is dropped, which is what ends the loop.
      if (seen.try_emplace(next_kernel, static_cast<int>(seen.size())).second)
        work.push_back(std::move(next_kernel));
    }
  }
  return la;
}

// ---- Conflicts and moves --------------------------------------------------

std::vector<Conflict> find_conflicts(const Grammar& g, const Automaton& a,
                                     const Lookaheads& la) {
  std::vector<Conflict> conflicts;
  for (int s = 0; s < a.state_count(); ++s) {
    const State& state = a.states[s];
    for (int t = 0; t < g.terminal_count; ++t) {
      // For terminal 0 accepting counts as the shift. A shift with one reduction makes 2 and is a
      // conflict, as are two reductions; a single move makes 1 and is not.
      Conflict c{s, t, t == 0 ? state.accepts : a.go(s, t) >= 0, {}};
      for (std::size_t r = 0; r < state.reductions.size(); ++r)
        if (la[s][r].contains(t)) c.productions.push_back(state.reductions[r]);
      if (c.productions.size() + (c.shift ? 1 : 0) > 1)
        conflicts.push_back(std::move(c));
    }
  }
  return conflicts;
}

std::string describe(const Grammar& g, const Automaton& a, const Conflict& c) {
  std::string text =
      text_of("conflict in state ", c.state, " on ", g.names[c.terminal], ":");
  const char* separator = " ";
  if (c.shift) {
    text += " shift (";
    bool first = true;
    for (Item item :
         closure(g, productions_by_lhs(g), a.states[c.state].kernel))
      if (symbol_after_dot(g, item) == c.terminal) {
        if (!first) text += "; ";
        text += item_text(g, item, 4);
        first = false;
      }
    text += ")";
    separator = " or ";
  }
  for (int p : c.productions) {
    text += separator;
    append_text(text, "reduce by production ", p, " (", production_text(g, p),
                ")");
    separator = " or ";
  }
  return text;
}

std::vector<StateMoves> build_moves(const Grammar& g, const Automaton& a,
                                    const Lookaheads& la) {
  std::vector<StateMoves> moves(a.states.size());
  for (int s = 0; s < a.state_count(); ++s) {
    const State& state = a.states[s];
    StateMoves& m = moves[s];
    // The largest look-ahead set saves the most explicit moves. The strict comparison keeps the
    // first on a tie: counts of 3, 5 and 5 choose the second, which has the lower production
    // number of the two.
    int chosen = -1;
    for (std::size_t r = 0; r < state.reductions.size(); ++r)
      if (chosen < 0 || la[s][r].count() > la[s][chosen].count())
        chosen = static_cast<int>(r);
    if (chosen >= 0) m.default_move = {Move::reduce, state.reductions[chosen]};
    for (int t = 0; t < g.terminal_count; ++t) {
      Move move;
      if (t == 0 && state.accepts) {
        move = {Move::accept, 0};
      } else if (int target = t == 0 ? -1 : a.go(s, t); target >= 0) {
        move = {Move::shift, target};
      } else {
        // Only the reductions not chosen are listed. A terminal of the chosen one, or one that
        // fits nothing, falls to the default, so the parser may reduce on a wrong token before it
        // meets the error.
        for (std::size_t r = 0; r < state.reductions.size(); ++r)
          if (static_cast<int>(r) != chosen && la[s][r].contains(t))
            move = {Move::reduce, state.reductions[r]};
      }
      if (move.kind != Move::error) m.explicit_moves.emplace_back(t, move);
    }
    // An action point is an example: in a state whose kernel is just "s -> 'a' . [x] 'b'", the
    // only move is to reduce "[x] ->", so no token is needed first.
    m.reads_token = !(m.explicit_moves.empty() && chosen >= 0);
  }
  return moves;
}

// ---- Text ----------------------------------------------------------------

namespace {

// An action point's own production is already named by its lhs.
void append_label(const Grammar& g, const Production& p, std::string& text) {
  if (!p.label.empty() && g.names[p.lhs] != text_of("[", p.label, "]"))
    append_text(text, " [", p.label, "]");
}

}  // namespace

std::string item_text(const Grammar& g, Item item, int window) {
  const Production& p = g.productions[item.production];
  const int size = static_cast<int>(p.rhs.size());
  int from = 0, to = size;
  // With 10 symbols, the dot at 6 and a window of 4, from is 2 and to is 10: symbols 2 to 9 are
  // shown, with "..." before them and none after.
  if (window >= 0) {
    from = std::max(0, item.dot - window);
    to = std::min(size, item.dot + window);
  }
  std::string text = g.names[p.lhs] + " ->";
  if (from > 0) text += " ...";
  for (int i = from; i <= to; ++i) {
    if (i == item.dot) text += " .";
    if (i < to) text += " " + g.names[p.rhs[i]];
  }
  if (to < size) text += " ...";
  append_label(g, p, text);
  return text;
}

std::string production_text(const Grammar& g, int production) {
  const Production& p = g.productions[production];
  std::string text = g.names[p.lhs] + " ->";
  for (int s : p.rhs) text += " " + g.names[s];
  append_label(g, p, text);
  return text;
}

}  // namespace kestrane::lalr
