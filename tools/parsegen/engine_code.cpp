#include "engine_code.h"

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <vector>

#include "language/action_points.h"
#include "parser/parse_stack.h"
#include "parser/parse_table_types.h"

namespace kestrane::parsegen {

namespace {

// Writes the blocks. A block is a state entered with the slot empty (label
// sN) or holding the lookahead (sN_lookahead): which of the two is known
// wherever the code jumps, so no block asks at run time. A jump that comes
// from a reduction which popped an entry puts the new entry in place itself
// and enters after the capacity check (sN_placed, sN_lookahead_placed): the
// stack is no higher than before the pop, so it cannot be full. The states of a
// body chain have no block: a shift into its start enters walk_row.
class EngineWriter {
 public:
  explicit EngineWriter(const Construction& c)
      : c_(c), g_(c.design.grammar), a_(c.automaton) {}

  bool prepare(std::string& error);
  const std::vector<BodyChain>& chains() const { return chains_; }
  void write(std::string& out) const;

 private:
  struct Target {
    int state;
    std::vector<int> uncovered;  // the states under the popped entries
  };
  // Per state: which of its labels some jump uses, by [read][pushed].
  using Entries = std::array<std::array<bool, 2>, 2>;

  bool index_automaton(std::string& error);
  bool follow(int state, const lalr::Move& move, bool read, std::string& error);
  bool find_entries(std::string& error);
  bool find_chains(std::string& error);
  bool chain_from(int start, int production, BodyChain& chain) const;
  bool chain_step(int state, int symbol, BodyChain& chain) const;
  int max_depth(int state, std::vector<int>& depth) const;
  std::vector<Target> goto_targets(int state, int production) const;
  void enter(int state, bool read, bool pushed);
  std::string label(int state, bool read, bool pushed) const;
  bool unbounded(int state) const;
  int run_next(int state, bool read) const;
  void find_runs();
  void write_push(std::string& out, int state) const;
  void write_unchecked_push(std::string& out, int state) const;
  bool write_run_entry(std::string& out, int state, bool read) const;
  void write_state(std::string& out, int state) const;
  void write_moves(std::string& out, int state, bool in_room = false) const;
  void write_move(std::string& out, int state, const lalr::Move& move,
                  bool read, const char* indent, bool in_room = false) const;
  void write_reduction(std::string& out, int state, int production, bool read,
                       const char* indent, bool in_room) const;
  std::string step_text(std::uint16_t step) const;
  void write_rows(std::string& out) const;
  std::string walk_point() const;
  void write_walk(std::string& out) const;

  const Construction& c_;
  const lalr::Grammar& g_;
  const lalr::Automaton& a_;
  std::vector<std::vector<int>> predecessors_;  // per state
  std::vector<std::vector<int>> codes_;         // per terminal: token codes
  std::vector<Entries> entries_;                // per state
  // Per state: whether a goto reads its entry. Entries that no goto reads
  // are counted in the stack's height but not written.
  std::vector<bool> read_by_goto_;
  std::vector<std::pair<int, bool>> pending_;
  std::vector<BodyChain> chains_;
  std::vector<int> chain_starting_;  // per state: its chain, or -1
  std::vector<bool> in_chain_;       // per state: written as a row
  std::vector<int> depth_;           // per state: max_depth
  // Per [read][state]: the pushes that the room check at its entry covers,
  // 0 where it has no such check; whether a run enters it past its check.
  std::array<std::vector<int>, 2> run_pushes_;
  std::array<std::vector<bool>, 2> in_room_;
  // Per [read][state] with a room check: the records its run queues.
  std::array<std::vector<int>, 2> run_records_;
  int hot_terminal_ = -1;  // shifted in the most states
};

// The action point of a production with an action, as the code names it.
std::string point_name(const ProductionAction& action) {
  return lalr::text_of("ActionPoint::",
                       action_point_label(ActionPoint(action.code - 1)));
}

std::string EngineWriter::label(int state, bool read, bool pushed) const {
  return lalr::text_of("s", state, read ? "_lookahead" : "",
                       pushed ? "_placed" : "");
}

// The states that a reduction can uncover are those from which the
// production's right-hand side leads to the reducing state; where they all
// go to one state on the lhs, the goto needs no look at the stack.
std::vector<EngineWriter::Target> EngineWriter::goto_targets(
    int state, int production) const {
  const lalr::Production& p = g_.productions[production];
  std::vector<int> uncovered{state};
  for (std::size_t i = 0; i < p.rhs.size(); ++i) {
    std::vector<int> below;
    for (int s : uncovered)
      below.insert(below.end(), predecessors_[s].begin(),
                   predecessors_[s].end());
    std::sort(below.begin(), below.end());
    below.erase(std::unique(below.begin(), below.end()), below.end());
    uncovered = std::move(below);
  }
  std::map<int, std::vector<int>> by_target;
  for (int s : uncovered) by_target[a_.go(s, p.lhs)].push_back(s);
  std::vector<Target> targets;
  for (auto& [to, from] : by_target) targets.push_back({to, std::move(from)});
  // The most common target is the switch's default.
  std::stable_sort(targets.begin(), targets.end(),
                   [](const Target& x, const Target& y) {
                     return x.uncovered.size() > y.uncovered.size();
                   });
  return targets;
}

void EngineWriter::enter(int state, bool read, bool pushed) {
  Entries& e = entries_[state];
  const bool known = e[read][false] || e[read][true];
  e[read][pushed] = true;
  if (!known) pending_.emplace_back(state, read);
}

bool EngineWriter::prepare(std::string& error) {
  if (!find_entries(error) || !find_chains(error)) return false;
  depth_.assign(a_.state_count(), -2);
  for (int s = 0; s < a_.state_count(); ++s) max_depth(s, depth_);
  find_runs();
  std::vector<int> shifts(g_.terminal_count, 0);
  for (int s = 0; s < a_.state_count(); ++s)
    for (const auto& [terminal, move] : c_.moves[s].explicit_moves)
      if (move.kind == lalr::Move::shift && !in_chain_[s]) ++shifts[terminal];
  hot_terminal_ = static_cast<int>(
      std::max_element(shifts.begin(), shifts.end()) - shifts.begin());
  return true;
}

bool EngineWriter::unbounded(int state) const {
  return depth_[state] < 0 || depth_[state] >= engine::initial_capacity;
}

// The state that state, entered with its entry to push, enters next with a
// push of its own and no token read between: the goto of an empty
// production that its default move reduces. -1 where there is none.
int EngineWriter::run_next(int state, bool read) const {
  const lalr::StateMoves& m = c_.moves[state];
  if ((m.reads_token && !read) || m.default_move.kind != lalr::Move::reduce ||
      !g_.productions[m.default_move.target].rhs.empty())
    return -1;
  // A run's records are one byte each, so that it checks their room once.
  const int code = c_.design.actions[m.default_move.target].code;
  if (code != 0 && carries(ActionPoint(code - 1)) != Carries::NOTHING)
    return -1;
  const int next = goto_targets(state, m.default_move.target)[0].state;
  return in_chain_[next] || !entries_[next][read][false] ? -1 : next;
}

// A run is a row of such states. Where it holds two pushes or more that
// need the stack's check, the first state checks the room for all of them
// at once and enters the next past its check; the exact checks, one per
// push, remain for the rare case of a stack that may be full on the way.
void EngineWriter::find_runs() {
  for (bool read : {false, true}) {
    const int states = a_.state_count();
    std::vector<int> checked(states, -1);  // pushes that need the check
    std::function<int(int, int)> count = [&](int s, int steps) {
      if (checked[s] >= 0) return checked[s];
      const int next = steps < states ? run_next(s, read) : -1;
      return checked[s] =
                 unbounded(s) + (next < 0 ? 0 : count(next, steps + 1));
    };
    run_pushes_[read].assign(states, 0);
    in_room_[read].assign(states, false);
    for (int s = 1; s < states; ++s)
      if (!in_chain_[s] && entries_[s][read][false] && run_next(s, read) >= 0 &&
          count(s, 0) >= 2)
        run_pushes_[read][s] = 1;
    run_records_[read].assign(states, 0);
    auto has_action = [&](int s) {
      return c_.design.actions[c_.moves[s].default_move.target].code != 0;
    };
    for (int s = 1; s < states; ++s) {
      if (!run_pushes_[read][s]) continue;
      int pushes = 1;
      int records = has_action(s);
      for (int t = run_next(s, read); t >= 0; t = run_next(t, read)) {
        ++pushes;
        if (!run_pushes_[read][t]) break;
        records += has_action(t);
      }
      run_pushes_[read][s] = pushes;
      run_records_[read][s] = records;
      in_room_[read][run_next(s, read)] = true;
    }
  }
}

bool EngineWriter::index_automaton(std::string& error) {
  const int states = a_.state_count();
  predecessors_.assign(states, {});
  for (int s = 0; s < states; ++s)
    for (auto [symbol, target] : a_.states[s].transitions) {
      if (target == 0) {
        error = "the start state is entered again";
        return false;
      }
      predecessors_[target].push_back(s);
    }

  codes_.assign(g_.terminal_count, {});
  codes_[0].push_back(0);
  const std::vector<std::uint8_t>& terminal_of = c_.design.token_terminal;
  for (std::size_t code = 1; code < terminal_of.size(); ++code)
    codes_[terminal_of[code]].push_back(static_cast<int>(code));

  for (int s = 0; s < states; ++s)
    for (auto [terminal, move] : c_.moves[s].explicit_moves)
      if (terminal == c_.design.undefined_terminal) {
        error =
            lalr::text_of("state ", s, " has a move on ", g_.names[terminal]);
        return false;
      }
  return true;
}

// Enters the blocks a move of state leads to; false, with error, for a
// reduction whose goto finds no state.
bool EngineWriter::follow(int state, const lalr::Move& move, bool read,
                          std::string& error) {
  if (move.kind == lalr::Move::shift) enter(move.target, false, false);
  if (move.kind != lalr::Move::reduce) return true;
  const bool pops = !g_.productions[move.target].rhs.empty();
  const std::vector<Target> targets = goto_targets(state, move.target);
  for (const Target& t : targets) {
    if (t.state < 0) {
      error = lalr::text_of("state ", state, " reduces by production ",
                            move.target, " into no state");
      return false;
    }
    enter(t.state, read, pops);
    if (targets.size() > 1)
      for (int below : t.uncovered) read_by_goto_[below] = true;
  }
  return true;
}

// Which blocks are entered at all, from the start with the slot empty.
bool EngineWriter::find_entries(std::string& error) {
  if (!index_automaton(error)) return false;
  entries_.assign(a_.state_count(), Entries{});
  read_by_goto_.assign(a_.state_count(), false);
  pending_.emplace_back(0, false);
  while (!pending_.empty()) {
    const auto [s, read] = pending_.back();
    pending_.pop_back();
    const lalr::StateMoves& m = c_.moves[s];
    if (!m.reads_token) {
      if (!follow(s, m.default_move, read, error)) return false;
      continue;
    }
    for (const auto& [terminal, move] : m.explicit_moves)
      if (!follow(s, move, true, error)) return false;
    if (!follow(s, m.default_move, true, error)) return false;
  }
  if (entries_[0] != Entries{}) {
    error = "the start state is entered again";
    return false;
  }
  return true;
}

// One position of a chain: the state shifts the terminal and does nothing
// else, or reduces the empty production of the action point and nothing
// else.
bool EngineWriter::chain_step(int state, int symbol, BodyChain& chain) const {
  const lalr::StateMoves& m = c_.moves[state];
  if (g_.is_terminal(symbol)) {
    const bool one_shift =
        m.reads_token && m.explicit_moves.size() == 1 &&
        m.explicit_moves[0].first == symbol &&
        m.explicit_moves[0].second.kind == lalr::Move::shift &&
        m.default_move.kind == lalr::Move::error;
    if (!one_shift || codes_[symbol].size() != 1 || codes_[symbol][0] <= 0 ||
        codes_[symbol][0] >= parse_tables::after_read)
      return false;
    chain.steps.push_back(static_cast<std::uint16_t>(codes_[symbol][0]));
    return true;
  }
  if (m.reads_token || m.default_move.kind != lalr::Move::reduce) return false;
  const int empty = m.default_move.target;
  const ProductionAction& action = c_.design.actions[empty];
  if (g_.productions[empty].lhs != symbol ||
      !g_.productions[empty].rhs.empty() || action.code == 0 ||
      action.code - 1 > parse_tables::max_step_point ||
      action.pin > parse_tables::max_step_pin)
    return false;
  // The row carries one kind for all its pins.
  if (action.code - 1 == static_cast<int>(ActionPoint::Pin)) {
    if (chain.kind >= 0 && chain.kind != action.kind) return false;
    chain.kind = action.kind;
  }
  // Every state of a chain is entered with the slot empty: the start by a
  // shift, the others by a shift or the goto of an empty reduction.
  chain.steps.push_back(
      parse_tables::step_of_action(action.code - 1, action.pin, false));
  return true;
}

// Whether production starts a chain at start: every state along it has its
// one move, no other way in and no goto that reads its entry, and the last
// reduces the production into one state.
bool EngineWriter::chain_from(int start, int production,
                              BodyChain& chain) const {
  const lalr::Production& p = g_.productions[production];
  const Entries by_shift{{{true, false}, {false, false}}};
  if (start == 0 || p.rhs.empty() || c_.design.actions[production].code != 0 ||
      entries_[start] != by_shift || read_by_goto_[start])
    return false;
  chain = BodyChain{};
  chain.production = production;
  chain.start = start;
  chain.kind = -1;
  int state = start;
  for (int symbol : p.rhs) {
    if (state != start &&
        (predecessors_[state].size() != 1 || read_by_goto_[state]))
      return false;
    chain.states.push_back(state);
    if (!chain_step(state, symbol, chain)) return false;
    state = a_.go(state, symbol);
  }
  const lalr::StateMoves& m = c_.moves[state];
  if (m.reads_token ||
      m.default_move != lalr::Move{lalr::Move::reduce, production} ||
      predecessors_[state].size() != 1)
    return false;
  chain.states.push_back(state);
  const std::vector<Target> targets = goto_targets(state, production);
  if (targets.size() != 1 || targets[0].state < 0) return false;
  chain.exit = targets[0].state;
  chain.kind = std::max(chain.kind, 0);
  return true;
}

// The longest path of transitions from the start state to state, counted in
// states: the most entries the stack can hold there. -1 when a cycle leads
// to state, which leaves the height without a bound. depth caches: -2 for
// not yet known, -3 while on the path.
int EngineWriter::max_depth(int state, std::vector<int>& depth) const {
  if (depth[state] == -3) return -1;
  if (depth[state] != -2) return depth[state];
  if (state == 0) return depth[state] = 1;
  depth[state] = -3;
  int deepest = 0;
  for (int from : predecessors_[state]) {
    const int d = max_depth(from, depth);
    if (d < 0) return depth[state] = -1;
    deepest = std::max(deepest, d);
  }
  return depth[state] = deepest + 1;
}

// A row runs without the stack's checks, which is sound only where it cannot
// fill the stack's first capacity: from the most entries at its start, one
// more per symbol.
bool EngineWriter::find_chains(std::string& error) {
  chain_starting_.assign(a_.state_count(), -1);
  in_chain_.assign(a_.state_count(), false);
  std::vector<int> depth(a_.state_count(), -2);
  for (int p = 1; p < static_cast<int>(g_.productions.size()); ++p)
    for (int s = 0; s < a_.state_count(); ++s) {
      BodyChain chain;
      if (a_.go(s, g_.productions[p].lhs) < 0 || !chain_from(s, p, chain))
        continue;
      const std::string& name = g_.names[g_.productions[p].lhs];
      chain.depth = max_depth(s, depth);
      const int height =
          chain.depth + static_cast<int>(g_.productions[p].rhs.size());
      if (chain.depth < 0) {
        error = lalr::text_of("the row of ", name, " starts in state ", s,
                              ", which a cycle leads to: its stack has no "
                              "bound");
        return false;
      }
      if (height >= engine::initial_capacity) {
        error = lalr::text_of(
            "the row of ", name, " can fill the parse stack: from ",
            chain.depth, " entries at its start it reaches ", height,
            ", and a row runs without checks below the first capacity of ",
            engine::initial_capacity);
        return false;
      }
      chain_starting_[s] = static_cast<int>(chains_.size());
      for (int state : chain.states) in_chain_[state] = true;
      chains_.push_back(std::move(chain));
    }
  return true;
}

void EngineWriter::write_reduction(std::string& out, int state, int production,
                                   bool read, const char* indent,
                                   bool in_room) const {
  const lalr::Production& p = g_.productions[production];
  const ProductionAction& action = c_.design.actions[production];
  // Into a run's next state past its check: the run's first state has
  // made sure of the queue's room too.
  if (action.code != 0 && in_room && p.rhs.empty())
    lalr::append_text(out, indent, "sink.run_action_in_room(",
                      point_name(action), ", ", read ? "true" : "false",
                      ");  // [", p.label, "]\n");
  else if (action.code != 0)
    lalr::append_text(out, indent, "sink.run_action(", point_name(action), ", ",
                      action.kind, ", ", action.pin, ", ",
                      read ? "true" : "false", ");  // [", p.label, "]\n");
  const std::vector<Target> targets = goto_targets(state, production);
  if (p.rhs.empty()) {
    lalr::append_text(out, indent, "goto ",
                      label(targets[0].state, read, false),
                      in_room ? "_in_room" : "", ";\n");
    return;
  }
  // The new entry takes the place of the lowest popped one.
  if (p.rhs.size() > 1)
    lalr::append_text(out, indent, "top -= ", p.rhs.size() - 1, ";\n");
  auto enter_target = [&](int target, const char* at) {
    if (read_by_goto_[target])
      lalr::append_text(out, at, "*top = ", target, ";\n");
    lalr::append_text(out, at, "goto ", label(target, read, true), ";\n");
  };
  if (targets.size() == 1) {
    enter_target(targets[0].state, indent);
    return;
  }
  const std::string inner = std::string(indent) + "    ";
  lalr::append_text(out, indent, "switch (top[-1]) {\n");
  for (std::size_t i = 1; i < targets.size(); ++i) {
    out += indent;
    for (int s : targets[i].uncovered)
      lalr::append_text(out, "  case ", s, ":");
    out += "\n";
    enter_target(targets[i].state, inner.c_str());
  }
  lalr::append_text(out, indent, "  default:\n");
  enter_target(targets[0].state, inner.c_str());
  lalr::append_text(out, indent, "}\n");
}

void EngineWriter::write_move(std::string& out, int state,
                              const lalr::Move& move, bool read,
                              const char* indent, bool in_room) const {
  switch (move.kind) {
    case lalr::Move::shift:
      if (chain_starting_[move.target] >= 0)
        lalr::append_text(out, indent, "row = ", chain_starting_[move.target],
                          ";\n", indent, "goto walk_row;\n");
      else
        lalr::append_text(out, indent, "goto ",
                          label(move.target, false, false), ";\n");
      break;
    case lalr::Move::reduce:
      write_reduction(out, state, move.target, read, indent, in_room);
      break;
    case lalr::Move::accept:
      lalr::append_text(out, indent, "sink.sync();\n", indent, "return 0;\n");
      break;
    case lalr::Move::error:
      lalr::append_text(out, indent, "goto syntax_error;\n");
      break;
  }
}

// The explicit moves as a switch on the token code; the default after it.
// With in_room, the default move enters the next state of a run past its
// check.
void EngineWriter::write_moves(std::string& out, int state,
                               bool in_room) const {
  const lalr::StateMoves& m = c_.moves[state];
  // The terminal that the most states shift comes first, ahead of the
  // switch's tree of compares.
  std::size_t first = m.explicit_moves.size();
  for (std::size_t i = 0; i < m.explicit_moves.size(); ++i)
    if (m.explicit_moves[i].first == hot_terminal_ &&
        m.explicit_moves.size() > 1 && codes_[hot_terminal_].size() == 1)
      first = i;
  if (first < m.explicit_moves.size()) {
    lalr::append_text(out, "  if (lookahead == ", codes_[hot_terminal_][0],
                      ") {  // ", g_.names[hot_terminal_], "\n");
    write_move(out, state, m.explicit_moves[first].second, true, "    ");
    out += "  }\n";
  }
  if (m.explicit_moves.size() > (first < m.explicit_moves.size() ? 1 : 0)) {
    out += "  switch (lookahead) {\n";
    for (std::size_t i = 0; i < m.explicit_moves.size(); ++i) {
      if (i == first) continue;
      const auto& [terminal, move] = m.explicit_moves[i];
      for (int code : codes_[terminal])
        lalr::append_text(out, "    case ", code, ":");
      lalr::append_text(out, "  // ", g_.names[terminal], "\n");
      if (move.kind == lalr::Move::reduce) {
        out += "    {\n";
        write_move(out, state, move, true, "      ");
        out += "    }\n";
      } else {
        write_move(out, state, move, true, "      ");
      }
    }
    out += "  }\n";
  }
  write_move(out, state, m.default_move, true, "  ", in_room);
}

// A state that no cycle leads to holds the stack below its first capacity
// (find_chains makes sure of that for rows): its push needs no check.
void EngineWriter::write_push(std::string& out, int state) const {
  if (read_by_goto_[state])
    lalr::append_text(out, "  *++top = ", state, ";\n");
  else
    out += "  ++top;\n";
  const int depth = depth_[state];
  if (depth >= 0 && depth < engine::initial_capacity)
    lalr::append_text(out, "  // at most ", depth, " entries\n");
  else
    out += "  if (!engine::make_room(stack, top, last)) goto stack_full;\n";
}

void EngineWriter::write_unchecked_push(std::string& out, int state) const {
  if (read_by_goto_[state])
    lalr::append_text(out, "  *++top = ", state, ";\n");
  else
    out += "  ++top;\n";
}

// The entry of state with its entry to push where a run is involved: true
// when written, and then the code after the push follows. A run's first
// state checks the room for the run and goes on past the checks, or takes
// the exact way (label _each_checked): its push checked, its move to the next
// state's checked entry. A state that a run enters past its check (label
// _in_room) has its check before the push.
bool EngineWriter::write_run_entry(std::string& out, int state,
                                   bool read) const {
  const std::string at = label(state, read, false);
  const int pushes = run_pushes_[read][state];
  if (pushes > 0) {
    lalr::append_text(out, at, ":\n  if (!engine::has_room(top, last, ", pushes,
                      ")");
    if (run_records_[read][state] > 0)
      lalr::append_text(out, " || !sink.has_room(", run_records_[read][state],
                        ")");
    lalr::append_text(out, ") goto ", at, "_each_checked;\n");
    if (in_room_[read][state]) lalr::append_text(out, at, "_in_room:\n");
    write_unchecked_push(out, state);
    if (read)
      write_moves(out, state, true);
    else
      write_move(out, state, c_.moves[state].default_move, false, "  ", true);
    lalr::append_text(out, at, "_each_checked:\n");
    write_push(out, state);
    return true;
  }
  if (!in_room_[read][state]) return false;
  lalr::append_text(out, at,
                    ":\n  if (!engine::room_for_push(stack, top, last)) "
                    "goto stack_full;\n",
                    at, "_in_room:\n");
  write_unchecked_push(out, state);
  return true;
}

void EngineWriter::write_state(std::string& out, int state) const {
  const lalr::StateMoves& m = c_.moves[state];
  const Entries& e = entries_[state];
  std::string kernel;
  for (const lalr::Item& item : a_.states[state].kernel)
    kernel += (kernel.empty() ? "" : "; ") + lalr::item_text(g_, item, 3);
  lalr::append_text(out, "\n// ", state, ": ", kernel, "\n");
  auto entry = [&](bool read, bool pushed) {
    if (e[read][pushed])
      lalr::append_text(out, label(state, read, pushed), ":\n");
  };

  if (state == 0) {  // its entry is in place from the start
    if (m.reads_token) {
      out += "  lookahead = sink.read_lookahead();\n";
      write_moves(out, state);
    } else {
      write_move(out, state, m.default_move, false, "  ");
    }
    return;
  }
  if (!m.reads_token) {
    for (bool read : {false, true}) {
      if (!e[read][false] && !e[read][true]) continue;
      if (!e[read][false] || !write_run_entry(out, state, read)) {
        entry(read, false);
        if (e[read][false]) write_push(out, state);
      }
      entry(read, true);
      write_move(out, state, m.default_move, read, "  ");
    }
    return;
  }
  // Both ways in meet at the moves, those with the slot empty after the
  // read.
  const bool empty_slot = e[false][false] || e[false][true];
  const bool moves_label = e[true][true] || (e[true][false] && empty_slot);
  if (e[true][false]) {
    if (!write_run_entry(out, state, true)) {
      entry(true, false);
      write_push(out, state);
    }
    if (empty_slot)
      lalr::append_text(out, "  goto ", label(state, true, true), ";\n");
  }
  if (empty_slot) {
    if (!e[false][false] || !write_run_entry(out, state, false)) {
      entry(false, false);
      if (e[false][false]) write_push(out, state);
    }
    entry(false, true);
    out += "  lookahead = sink.read_lookahead();\n";
  }
  if (moves_label) lalr::append_text(out, label(state, true, true), ":\n");
  write_moves(out, state);
}

// A token as the grammar writes it where it is a character, else its code.
std::string EngineWriter::step_text(std::uint16_t step) const {
  if (step & parse_tables::action_step)
    return lalr::text_of(
        "step_of_action(ActionPoint::",
        action_point_label(ActionPoint(parse_tables::step_point(step))), ", ",
        parse_tables::step_pin(step),
        parse_tables::step_read(step) ? ", true)" : ")");
  // A character token as its character, a named one by its name.
  return g_.names[c_.design.token_terminal[step]];
}

void EngineWriter::write_rows(std::string& out) const {
  out +=
      "namespace parse_rows {\n\n"
      "using parse_tables::row_end;\n"
      "using parse_tables::step_of_action;\n\n"
      "// The storage-element bodies, walked at walk_row: per position the\n"
      "// token code shifted there, or the action point run there.\n"
      "inline constexpr int row_steps[] = {\n";
  std::string starts;
  std::size_t begin = 0;
  for (std::size_t r = 0; r < chains_.size(); ++r) {
    const BodyChain& chain = chains_[r];
    lalr::append_text(
        out, "    // ", r, ": ", g_.names[g_.productions[chain.production].lhs],
        ", states ", chain.states.front(), " to ", chain.states.back(), "\n");
    std::string line = "   ";
    auto add = [&](const std::string& text) {
      if (line.size() + text.size() + 2 > 80) {
        out += line + "\n";
        line = "   ";
      }
      line += " " + text + ",";
    };
    for (std::uint16_t step : chain.steps) add(step_text(step));
    add("row_end");
    out += line + "\n";
    lalr::append_text(starts, "    {", begin, ", ", chain.kind, "},  // ", r,
                      "\n");
    begin += chain.steps.size() + 1;
  }
  out += "};\n\ninline constexpr parse_tables::BodyRow rows[] = {\n";
  out += starts;
  out += "};\n\n}  // namespace parse_rows\n\n";
}

// The point the loop runs: a constant where every row runs one point only.
std::string EngineWriter::walk_point() const {
  int point = -1;
  for (const BodyChain& chain : chains_)
    for (std::uint16_t step : chain.steps)
      if ((step & parse_tables::action_step) &&
          point != parse_tables::step_point(step))
        point = point < 0 ? parse_tables::step_point(step) : -2;
  if (point < 0) return "ActionPoint(parse_tables::step_point(step))";
  return lalr::text_of("ActionPoint::", action_point_label(ActionPoint(point)));
}

// Each position reads and checks its token or runs its action. The entries
// that the states of a row push are neither checked, since parsegen proves
// that a row cannot fill the stack, nor written, since no goto reads them:
// the state after the last position reduces the body, which leaves the
// pragma's entry and the body's on the stack. The queue takes the writer's
// position on entry and after each action, not before each read.
void EngineWriter::write_walk(std::string& out) const {
  lalr::append_text(out,
                    "\n// The states of a body, one step of rows[row] each.\n"
                    "walk_row:\n"
                    "  sink.sync();\n"
                    "  for (const int* at = parse_rows::row_steps + "
                    "parse_rows::rows[row].begin;;\n"
                    "       ++at) {\n"
                    "    const int step = *at;\n"
                    "    if (step < parse_tables::action_step) {\n"
                    "      if (!sink.body_token_is(step)) goto syntax_error;\n"
                    "    } else if (step == parse_tables::row_end) {\n"
                    "      break;\n"
                    "    } else {\n"
                    "      sink.run_action(",
                    walk_point(),
                    ", parse_rows::rows[row].kind,\n"
                    "                      parse_tables::step_pin(step),\n"
                    "                      parse_tables::step_read(step));\n"
                    "      sink.sync();\n"
                    "    }\n"
                    "  }\n"
                    "  top += 2;\n");
  std::map<int, std::vector<int>> by_exit;
  for (std::size_t r = 0; r < chains_.size(); ++r)
    by_exit[chains_[r].exit].push_back(static_cast<int>(r));
  out += "  switch (row) {\n";
  std::size_t written = 0;
  for (const auto& [exit, rows] : by_exit) {
    out += ++written == by_exit.size() ? "    default:" : "   ";
    if (written < by_exit.size())
      for (int r : rows) lalr::append_text(out, " case ", r, ":");
    out += "\n";
    if (read_by_goto_[exit])
      lalr::append_text(out, "      *top = ", exit, ";\n");
    lalr::append_text(out, "      goto ", label(exit, false, true), ";\n");
  }
  out += "  }\n";
}

void EngineWriter::write(std::string& out) const {
  std::string states;
  for (int s = 0; s < a_.state_count(); ++s)
    if (!in_chain_[s] && (s == 0 || entries_[s] != Entries{}))
      write_state(states, s);
  if (!chains_.empty()) write_walk(states);

  out =
      "// Generated by parsegen from parser/grammar.h and the storage kinds; "
      "do not edit.\n"
      "#pragma once\n\n"
      "#include <cstdint>\n\n"
      "#include \"language/action_points.h\"\n"
      "#include \"language/tokens.h\"\n"
      "#include \"parser/parse_stack.h\"\n"
      "#include \"parser/parse_table_types.h\"\n\n"
      "namespace kestrane {\n\n";
  if (!chains_.empty()) write_rows(out);
  out +=
      "// Parses what the sink reads from source and hands the sink each\n"
      "// action point as it is reached: 0 accepted, 1 a syntax error, 2 the\n"
      "// parse stack full, each of the last two told to the sink first. The\n"
      "// sink is made here, so that what it keeps stays in registers; the\n"
      "// engine is built into its caller, whose frame then holds the token\n"
      "// source at a fixed place, and no register is kept for it.\n"
      "template <class Sink>\n"
      "[[gnu::always_inline]] inline int parse_with(\n"
      "    typename Sink::Source& source) {\n"
      "  engine::ParseStack stack;\n"
      "  std::uint16_t* top = stack.bottom;  // the top entry\n"
      "  std::uint16_t* last = stack.last();\n"
      "  int lookahead = 0;  // the token code, in the blocks sN_lookahead\n"
      "  Sink sink(source);\n";
  if (!chains_.empty()) out += "  int row = 0;  // the body at walk_row\n";
  out += "  *top = 0;\n";
  out += states;
  if (states.find("goto syntax_error;") != std::string::npos)
    out +=
        "\nsyntax_error:\n  sink.sync();\n  sink.report_error();\n  return "
        "1;\n";
  out +=
      "\nstack_full:\n  sink.sync();\n  sink.report_error();\n  return "
      "2;\n}\n\n"
      "}  // namespace kestrane\n";
}

}  // namespace

bool body_chains(const Construction& construction,
                 std::vector<BodyChain>& chains, std::string& error) {
  EngineWriter writer(construction);
  if (!writer.prepare(error)) return false;
  chains = writer.chains();
  return true;
}

bool engine_text(const Construction& construction, std::string& text,
                 std::string& error) {
  EngineWriter writer(construction);
  if (!writer.prepare(error)) return false;
  writer.write(text);
  return true;
}

}  // namespace kestrane::parsegen
