#include "engine_code.h"

#include <algorithm>
#include <array>
#include <map>
#include <vector>

namespace kestrane::parsegen {

namespace {

// Writes the blocks. A block is a state entered with the slot empty (label
// sN) or holding the lookahead (sN_la): which of the two is known wherever
// the code jumps, so no block asks at run time. A jump that comes from a
// reduction which popped an entry puts the new entry in place itself and
// enters after the capacity check (sN_pushed, sN_la_pushed): the stack is
// no higher than before the pop, so it cannot be full.
class EngineWriter {
 public:
  explicit EngineWriter(const Construction& c)
      : c_(c), g_(c.design.grammar), a_(c.automaton) {}

  bool write(std::string& out, std::string& error);

 private:
  struct Target {
    int state;
    std::vector<int> uncovered;  // the states under the popped entries
  };
  // Per state: which of its labels some jump uses, by [read][pushed].
  using Entries = std::array<std::array<bool, 2>, 2>;

  bool prepare(std::string& error);
  std::vector<Target> goto_targets(int state, int production) const;
  void enter(int state, bool read, bool pushed);
  std::string label(int state, bool read, bool pushed) const;
  void write_push(std::string& out, int state) const;
  void write_state(std::string& out, int state) const;
  void write_moves(std::string& out, int state) const;
  void write_move(std::string& out, int state, const lalr::Move& move,
                  bool read, const char* indent) const;
  void write_reduction(std::string& out, int state, int production, bool read,
                       const char* indent) const;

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
};

std::string EngineWriter::label(int state, bool read, bool pushed) const {
  return lalr::text_of("s", state, read ? "_la" : "", pushed ? "_pushed" : "");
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

  // Which blocks are entered at all, from the start with the slot empty.
  entries_.assign(states, Entries{});
  read_by_goto_.assign(states, false);
  pending_.emplace_back(0, false);
  while (!pending_.empty()) {
    const int s = pending_.back().first;
    const bool read = pending_.back().second;
    pending_.pop_back();
    const lalr::StateMoves& m = c_.moves[s];
    bool complete = true;
    auto follow = [&](const lalr::Move& move, bool after_read) {
      if (move.kind == lalr::Move::shift) enter(move.target, false, false);
      if (move.kind != lalr::Move::reduce) return;
      const bool pops = !g_.productions[move.target].rhs.empty();
      const std::vector<Target> targets = goto_targets(s, move.target);
      for (const Target& t : targets) {
        if (t.state < 0) {
          error = lalr::text_of("state ", s, " reduces by production ",
                                move.target, " into no state");
          complete = false;
          return;
        }
        enter(t.state, after_read, pops);
        if (targets.size() > 1)
          for (int below : t.uncovered) read_by_goto_[below] = true;
      }
    };
    if (!m.reads_token) {
      follow(m.default_move, read);
    } else {
      for (const auto& [terminal, move] : m.explicit_moves) follow(move, true);
      follow(m.default_move, true);
    }
    if (!complete) return false;
  }
  if (entries_[0] != Entries{}) {
    error = "the start state is entered again";
    return false;
  }
  return true;
}

void EngineWriter::write_reduction(std::string& out, int state, int production,
                                   bool read, const char* indent) const {
  const lalr::Production& p = g_.productions[production];
  const ProductionAction& action = c_.design.actions[production];
  if (action.code != 0)
    lalr::append_text(out, indent, "engine::run_action(ActionPoint{",
                      action.code - 1, "}, ", action.kind, ", ", action.pin,
                      ", ", read ? "true" : "false", ");  // [", p.label,
                      "]\n");
  const std::vector<Target> targets = goto_targets(state, production);
  if (p.rhs.empty()) {
    lalr::append_text(out, indent, "goto ",
                      label(targets[0].state, read, false), ";\n");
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
                              const char* indent) const {
  switch (move.kind) {
    case lalr::Move::shift:
      lalr::append_text(out, indent, "goto ", label(move.target, false, false),
                        ";\n");
      break;
    case lalr::Move::reduce:
      write_reduction(out, state, move.target, read, indent);
      break;
    case lalr::Move::accept:
      lalr::append_text(out, indent, "return 0;\n");
      break;
    case lalr::Move::error:
      lalr::append_text(out, indent, "goto syntax_error;\n");
      break;
  }
}

// The explicit moves as a switch on the token code; the default after it.
void EngineWriter::write_moves(std::string& out, int state) const {
  const lalr::StateMoves& m = c_.moves[state];
  if (!m.explicit_moves.empty()) {
    out += "  switch (lookahead) {\n";
    for (const auto& [terminal, move] : m.explicit_moves) {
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
  write_move(out, state, m.default_move, true, "  ");
}

void EngineWriter::write_push(std::string& out, int state) const {
  if (read_by_goto_[state])
    lalr::append_text(out, "  *++top = ", state, ";\n");
  else
    out += "  ++top;\n";
  out += "  if (!engine::make_room(stack, top, last)) goto stack_full;\n";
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
      out += "  lookahead = engine::read_token();\n";
      write_moves(out, state);
    } else {
      write_move(out, state, m.default_move, false, "  ");
    }
    return;
  }
  if (!m.reads_token) {
    for (bool read : {false, true}) {
      if (!e[read][false] && !e[read][true]) continue;
      entry(read, false);
      if (e[read][false]) write_push(out, state);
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
    entry(true, false);
    write_push(out, state);
    if (empty_slot)
      lalr::append_text(out, "  goto ", label(state, true, true), ";\n");
  }
  if (empty_slot) {
    entry(false, false);
    if (e[false][false]) write_push(out, state);
    entry(false, true);
    out += "  lookahead = engine::read_token();\n";
  }
  if (moves_label) lalr::append_text(out, label(state, true, true), ":\n");
  write_moves(out, state);
}

bool EngineWriter::write(std::string& out, std::string& error) {
  if (!prepare(error)) return false;
  std::string states;
  for (int s = 0; s < a_.state_count(); ++s)
    if (s == 0 || entries_[s] != Entries{}) write_state(states, s);

  out =
      "// Generated by parsegen from parser/grammar.h and the storage kinds; "
      "do not edit.\n"
      "#include <cstdint>\n\n"
      "#include \"parser/engine.h\"\n"
      "#include \"parser/parser.h\"\n\n"
      "namespace kestrane {\n\n"
      "int parse_design() {\n"
      "  engine::ParseStack stack;\n"
      "  std::uint16_t* top = stack.bottom;  // the top entry\n"
      "  std::uint16_t* last = stack.last();\n"
      "  int lookahead = 0;  // the token code, in the blocks sN_la\n"
      "  *top = 0;\n";
  out += states;
  if (states.find("goto syntax_error;") != std::string::npos)
    out += "\nsyntax_error:\n  report_parse_error();\n  return 1;\n";
  out +=
      "\nstack_full:\n  report_parse_error();\n  return 2;\n}\n\n"
      "}  // namespace kestrane\n";
  return true;
}

}  // namespace

bool engine_text(const Construction& construction, std::string& text,
                 std::string& error) {
  return EngineWriter(construction).write(text, error);
}

}  // namespace kestrane::parsegen
