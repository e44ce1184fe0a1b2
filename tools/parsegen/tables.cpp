#include "tables.h"

#include <algorithm>
#include <map>
#include <numeric>

namespace kestrane::parsegen {

namespace {

using parse_tables::error_move;
using parse_tables::free_slot;
using parse_tables::no_row;

constexpr int limit16 = 0xFFFF;  // every 16-bit field stays below it

struct Row {
  int owner;
  std::vector<std::pair<int, std::uint16_t>> entries;  // column, value
};

// First-fit placement of rows into value/check arrays of width columns.
// Returns the base per row, in the order the rows were given.
std::vector<int> place_rows(const std::vector<Row>& rows, int width,
                            std::vector<std::uint16_t>& value,
                            std::vector<std::uint16_t>& check) {
  std::vector<std::size_t> order(rows.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) {
                     return rows[a].entries.size() > rows[b].entries.size();
                   });
  std::vector<int> bases(rows.size(), 0);
  std::vector<bool> used;
  int top = 0;  // one past the highest base
  for (std::size_t r : order) {
    const auto& entries = rows[r].entries;
    int base = 0;
    for (;; ++base) {
      bool fits = true;
      for (const auto& e : entries) {
        std::size_t slot = static_cast<std::size_t>(base + e.first);
        if (slot < used.size() && used[slot]) {
          fits = false;
          break;
        }
      }
      if (fits) break;
    }
    for (const auto& e : entries) {
      std::size_t slot = static_cast<std::size_t>(base + e.first);
      if (slot >= used.size()) {
        used.resize(slot + 1, false);
        value.resize(slot + 1, error_move);
        check.resize(slot + 1, free_slot);
      }
      used[slot] = true;
      value[slot] = e.second;
      check[slot] = static_cast<std::uint16_t>(rows[r].owner);
    }
    bases[r] = base;
    top = std::max(top, base + 1);
  }
  // Any column of any row must index inside the arrays.
  const std::size_t size =
      static_cast<std::size_t>(std::max(top, 1) - 1 + width);
  if (value.size() < size) {
    value.resize(size, error_move);
    check.resize(size, free_slot);
  }
  return bases;
}

std::uint16_t encode(const lalr::Move& move, int state_count) {
  switch (move.kind) {
    case lalr::Move::shift:
      return static_cast<std::uint16_t>(move.target);
    case lalr::Move::reduce:
      return static_cast<std::uint16_t>(state_count + move.target);
    case lalr::Move::accept:
      return static_cast<std::uint16_t>(state_count);
    case lalr::Move::error:
      break;
  }
  return error_move;
}

}  // namespace

namespace {

// Per state: its row of explicit moves, placed with the others, and its
// default move. States that reduce without reading have no row.
void pack_moves(const std::vector<lalr::StateMoves>& moves, PackedTables& t) {
  std::vector<Row> rows;
  std::vector<int> row_state;
  for (int s = 0; s < t.state_count; ++s) {
    if (!moves[s].reads_token) continue;
    Row row{s, {}};
    for (const auto& [terminal, move] : moves[s].explicit_moves)
      row.entries.emplace_back(terminal, encode(move, t.state_count));
    rows.push_back(std::move(row));
    row_state.push_back(s);
  }
  std::vector<int> bases =
      place_rows(rows, t.terminal_count, t.action, t.check);
  t.states.resize(static_cast<std::size_t>(t.state_count));
  for (int s = 0; s < t.state_count; ++s)
    t.states[s] = {no_row, encode(moves[s].default_move, t.state_count)};
  for (std::size_t r = 0; r < rows.size(); ++r)
    t.states[row_state[r]].base = static_cast<std::uint16_t>(bases[r]);
}

bool pack_productions(const DesignGrammar& design, PackedTables& t,
                      std::string& error) {
  const lalr::Grammar& g = design.grammar;
  for (std::size_t p = 0; p < g.productions.size(); ++p) {
    const lalr::Production& prod = g.productions[p];
    if (prod.rhs.size() > 255) {
      error = lalr::text_of("production ",
                            lalr::production_text(g, static_cast<int>(p)),
                            " is longer than 255 symbols");
      return false;
    }
    const ProductionAction& act = design.actions[p];
    t.productions.push_back(
        {static_cast<std::uint16_t>(prod.lhs - g.terminal_count),
         parse_tables::look_up_goto, static_cast<std::uint8_t>(prod.rhs.size()),
         act.code, act.kind, act.pin});
  }
  return true;
}

// Gotos by nonterminal: the most frequent target becomes the default, and
// where it is the only one the productions carry it.
void pack_gotos(const lalr::Grammar& g, const lalr::Automaton& a,
                PackedTables& t) {
  std::vector<std::vector<std::pair<int, int>>> by_nonterminal(
      static_cast<std::size_t>(t.nonterminal_count));
  for (int s = 0; s < t.state_count; ++s)
    for (auto [symbol, target] : a.states[s].transitions)
      if (!g.is_terminal(symbol))
        by_nonterminal[symbol - g.terminal_count].emplace_back(s, target);
  std::vector<Row> goto_rows;
  for (int n = 0; n < t.nonterminal_count; ++n) {
    std::map<int, int> frequency;
    for (auto [from, to] : by_nonterminal[n]) ++frequency[to];
    int best = 0, best_count = 0;
    for (auto [to, count] : frequency)
      if (count > best_count) {
        best = to;
        best_count = count;
      }
    t.goto_default.push_back(static_cast<std::uint16_t>(best));
    if (frequency.size() == 1)
      for (parse_tables::ProductionEntry& entry : t.productions)
        if (entry.lhs == n) entry.goto_state = static_cast<std::uint16_t>(best);
    Row row{n, {}};
    for (auto [from, to] : by_nonterminal[n])
      if (to != best)
        row.entries.emplace_back(from, static_cast<std::uint16_t>(to));
    goto_rows.push_back(std::move(row));
  }
  for (int base :
       place_rows(goto_rows, t.state_count, t.goto_value, t.goto_check))
    t.goto_base.push_back(static_cast<std::uint16_t>(base));
}

}  // namespace

bool pack_tables(const DesignGrammar& design, const lalr::Automaton& a,
                 const std::vector<lalr::StateMoves>& moves, PackedTables& t,
                 std::string& error) {
  const lalr::Grammar& g = design.grammar;
  t = PackedTables{};
  t.terminal_count = g.terminal_count;
  t.nonterminal_count = g.nonterminal_count();
  t.state_count = a.state_count();
  t.production_count = static_cast<int>(g.productions.size());
  t.undefined_terminal = design.undefined_terminal;
  t.token_terminal = design.token_terminal;
  if (t.state_count + t.production_count >= limit16 ||
      t.nonterminal_count >= limit16) {
    error = "the automaton is too large for 16-bit tables";
    return false;
  }
  pack_moves(moves, t);
  if (!pack_productions(design, t, error)) return false;
  pack_gotos(g, a, t);
  if (t.action.size() >= limit16 || t.goto_value.size() >= limit16) {
    error = "the packed tables are too large for 16-bit bases";
    return false;
  }
  return true;
}

bool construct(std::span<const std::string_view> rules,
               std::span<const StorageKind> kinds, Construction& c,
               std::string& error) {
  if (!build_design_grammar(rules, kinds, c.design, error)) return false;
  c.automaton = lalr::build_lr0(c.design.grammar);
  c.lookaheads = lalr::lalr_lookaheads(c.design.grammar, c.automaton);
  std::vector<lalr::Conflict> conflicts =
      lalr::find_conflicts(c.design.grammar, c.automaton, c.lookaheads);
  if (!conflicts.empty()) {
    error.clear();
    for (const lalr::Conflict& conflict : conflicts) {
      if (!error.empty()) error += '\n';
      error += lalr::describe(c.design.grammar, c.automaton, conflict);
    }
    return false;
  }
  c.moves = lalr::build_moves(c.design.grammar, c.automaton, c.lookaheads);
  return pack_tables(c.design, c.automaton, c.moves, c.tables, error);
}

std::uint16_t packed_move(const PackedTables& t, int state, int terminal) {
  const parse_tables::StateEntry& entry = t.states[state];
  if (entry.base != no_row) {
    const std::size_t slot = entry.base + static_cast<std::size_t>(terminal);
    if (t.check.at(slot) == state) return t.action.at(slot);
  }
  return entry.default_move;
}

std::uint16_t packed_goto(const PackedTables& t, int state, int nonterminal) {
  const std::size_t slot =
      t.goto_base[nonterminal] + static_cast<std::size_t>(state);
  return t.goto_check.at(slot) == nonterminal ? t.goto_value.at(slot)
                                              : t.goto_default[nonterminal];
}

// ---- Text ------------------------------------------------------------------

namespace {

const char* const first_line =
    "// Generated by parsegen from parser/grammar.h and the storage kinds; "
    "do not edit.\n";

// Numbers, sixteen to a line, each line led by a comment with its first
// index.
void append_numbers(std::string& out,
                    const std::vector<std::uint16_t>& values) {
  for (std::size_t i = 0; i < values.size(); i += 16) {
    lalr::append_text(out, "    /* ", i, " */");
    for (std::size_t j = i; j < values.size() && j < i + 16; ++j)
      lalr::append_text(out, " ", values[j], ",");
    out += "\n";
  }
}

std::string move_text(std::uint16_t move) {
  return move == error_move ? "error_move" : std::to_string(move);
}

std::string state_comment(const lalr::Grammar& g, const lalr::State& state) {
  std::string text;
  for (const lalr::Item& item : state.kernel) {
    if (!text.empty()) text += "; ";
    text += lalr::item_text(g, item, 3);
  }
  return text;
}

}  // namespace

std::string header_text(const Construction& c) {
  const PackedTables& t = c.tables;
  auto constant = [](const char* name, std::size_t value) {
    return lalr::text_of("inline constexpr int ", name, " = ", value, ";\n");
  };
  std::string out = first_line;
  out +=
      "#pragma once\n\n#include <cstdint>\n\n"
      "#include \"parser/parse_table_types.h\"\n\n"
      "namespace kestrane::parse_tables {\n\n";
  out += constant("terminal_count", t.terminal_count);
  out += constant("nonterminal_count", t.nonterminal_count);
  out += constant("state_count", t.state_count);
  out += constant("production_count", t.production_count);
  out += constant("max_token_code", t.token_terminal.size() - 1);
  out += constant("undefined_terminal", t.undefined_terminal);
  out += constant("action_size", t.action.size());
  out += constant("goto_size", t.goto_value.size());
  out +=
      "\n"
      "extern const std::uint8_t token_terminal[max_token_code + 1];\n"
      "extern const StateEntry states[state_count];\n"
      "extern const std::uint16_t action[action_size];\n"
      "extern const std::uint16_t check[action_size];\n"
      "extern const ProductionEntry productions[production_count];\n"
      "extern const std::uint16_t goto_base[nonterminal_count];\n"
      "extern const std::uint16_t goto_default[nonterminal_count];\n"
      "extern const std::uint16_t goto_value[goto_size];\n"
      "extern const std::uint16_t goto_check[goto_size];\n"
      "\n"
      "// The terminal of any token code: 0 and below end the input, codes\n"
      "// beyond the table are tokens that no rule accepts.\n"
      "inline unsigned terminal_of(int code) {\n"
      "  if (code <= 0) return 0;\n"
      "  if (code > max_token_code) return undefined_terminal;\n"
      "  return token_terminal[code];\n"
      "}\n"
      "\n"
      "// Whether a state's only move is its default reduction, which is\n"
      "// taken without reading a token.\n"
      "inline bool reads_no_token(unsigned state) {\n"
      "  return states[state].base == no_row;\n"
      "}\n"
      "\n"
      "// The move of a state on terminal t: below state_count a shift to\n"
      "// that state, error_move an error, else a reduction by production\n"
      "// (move - state_count), where production 0 accepts.\n"
      "inline unsigned move_of(unsigned state, unsigned t) {\n"
      "  const StateEntry entry = states[state];\n"
      "  if (entry.base == no_row) return entry.default_move;\n"
      "  const unsigned slot = entry.base + t;\n"
      "  return check[slot] == state ? action[slot] : entry.default_move;\n"
      "}\n"
      "\n"
      "// The state that a reduction by production enters from the state it\n"
      "// uncovers.\n"
      "inline unsigned goto_of(const ProductionEntry& production,\n"
      "                        unsigned uncovered) {\n"
      "  if (production.goto_state != look_up_goto)\n"
      "    return production.goto_state;\n"
      "  const unsigned lhs = production.lhs;\n"
      "  const unsigned slot = goto_base[lhs] + uncovered;\n"
      "  return goto_check[slot] == lhs ? goto_value[slot] : "
      "goto_default[lhs];\n"
      "}\n"
      "\n}  // namespace kestrane::parse_tables\n";
  return out;
}

namespace {

void append_token_terminals(std::string& out, const Construction& c) {
  const PackedTables& t = c.tables;
  const lalr::Grammar& g = c.design.grammar;
  out += "// Terminal of each token code.\n";
  out += "const std::uint8_t token_terminal[max_token_code + 1] = {\n";
  for (std::size_t i = 0; i < t.token_terminal.size(); i += 16) {
    lalr::append_text(out, "    /* ", i, " */");
    for (std::size_t j = i; j < t.token_terminal.size() && j < i + 16; ++j)
      lalr::append_text(out, " ", t.token_terminal[j], ",");
    out += "\n";
  }
  out += "};\n\n// Terminals:";
  for (int i = 0; i < g.terminal_count; ++i)
    lalr::append_text(out, i % 6 == 0 ? "\n//  " : "  ", i, " ", g.names[i]);
  out += "\n\n";
}

void append_states(std::string& out, const Construction& c) {
  const PackedTables& t = c.tables;
  out += "// Per state: the base of its row and its default move.\n";
  out += "const StateEntry states[state_count] = {\n";
  for (int s = 0; s < t.state_count; ++s) {
    const parse_tables::StateEntry& e = t.states[s];
    out += "    {";
    out += e.base == no_row ? "no_row" : std::to_string(e.base);
    lalr::append_text(out, ", ", move_text(e.default_move), "},  // ", s, ": ",
                      state_comment(c.design.grammar, c.automaton.states[s]),
                      "\n");
  }
  out += "};\n\n";
}

void append_productions(std::string& out, const Construction& c) {
  const PackedTables& t = c.tables;
  out += "// Per production: lhs, goto_state, length, action, kind, pin.\n";
  out += "const ProductionEntry productions[production_count] = {\n";
  for (int p = 0; p < t.production_count; ++p) {
    const parse_tables::ProductionEntry& e = t.productions[p];
    lalr::append_text(out, "    {", e.lhs, ", ",
                      e.goto_state == parse_tables::look_up_goto
                          ? "look_up_goto"
                          : std::to_string(e.goto_state),
                      ", ", e.length, ", ", e.action, ", ", e.kind, ", ", e.pin,
                      "},  // ", p, ": ",
                      lalr::production_text(c.design.grammar, p), "\n");
  }
  out += "};\n\n";
}

void append_gotos(std::string& out, const Construction& c) {
  const PackedTables& t = c.tables;
  const lalr::Grammar& g = c.design.grammar;
  auto per_nonterminal = [&](const char* name,
                             const std::vector<std::uint16_t>& values) {
    lalr::append_text(out, "const std::uint16_t ", name,
                      "[nonterminal_count] = {\n");
    for (int n = 0; n < t.nonterminal_count; ++n)
      lalr::append_text(out, "    ", values[n], ",  // ", n, ": ",
                        g.names[g.terminal_count + n], "\n");
    out += "};\n\n";
  };
  per_nonterminal("goto_base", t.goto_base);
  per_nonterminal("goto_default", t.goto_default);
  out += "const std::uint16_t goto_value[goto_size] = {\n";
  append_numbers(out, t.goto_value);
  out += "};\n\nconst std::uint16_t goto_check[goto_size] = {\n";
  append_numbers(out, t.goto_check);
  out += "};\n\n";
}

}  // namespace

std::string source_text(const Construction& c) {
  const PackedTables& t = c.tables;
  std::string out = first_line;
  out +=
      "#include \"parse_tables.h\"\n\n"
      "namespace kestrane::parse_tables {\n\n";
  append_token_terminals(out, c);
  append_states(out, c);
  out += "const std::uint16_t action[action_size] = {\n";
  append_numbers(out, t.action);
  out += "};\n\nconst std::uint16_t check[action_size] = {\n";
  append_numbers(out, t.check);
  out += "};\n\n";
  append_productions(out, c);
  append_gotos(out, c);
  out += "}  // namespace kestrane::parse_tables\n";
  return out;
}

}  // namespace kestrane::parsegen
