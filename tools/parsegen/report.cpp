/*
 * Renders a finished Construction and its body chains as text: a full listing and a one-line
 * summary. report_text first works out a note for each state that lies on a chain, then appends
 * the sections in a fixed order to one string, which the write_ helpers extend in place. The
 * construction is only read, so symbol, production and state numbers are printed as the tables use
 * them and can be matched across sections.
 */
#include "report.h"

#include <algorithm>

#include "parser/parse_stack.h"

namespace kestrane::parsegen {

namespace {

using lalr::append_text;

// Pads to width, but adds one space even when the name fills or exceeds it, so the next column
// stays apart: at width 20, a name of 25 characters becomes 26.
std::string padded(const std::string& name, std::size_t width) {
  return name + std::string(name.size() < width ? width - name.size() : 1, ' ');
}

std::string item_line(const lalr::Grammar& g, lalr::Item item) {
  return lalr::text_of("    ", item.production, " ", lalr::item_text(g, item),
                       "\n");
}

void write_grammar(std::string& out, const Construction& c) {
  const lalr::Grammar& g = c.design.grammar;
  out += "\nGrammar\n\n";
  for (int p = 0; p < static_cast<int>(g.productions.size()); ++p)
    append_text(out, "    ", p, " ", lalr::production_text(g, p), "\n");

  out += "\nTerminals, with their token codes\n\n";
  // Turns the map from token code to terminal round, into a list of codes per terminal. Codes are
  // visited in ascending order, so the first entry of a list is its lowest code.
  std::vector<std::vector<int>> codes(g.terminal_count);
  for (std::size_t code = 0; code < c.design.token_terminal.size(); ++code)
    codes[c.design.token_terminal[code]].push_back(static_cast<int>(code));
  for (int t = 0; t < g.terminal_count; ++t) {
    append_text(out, "    ", t, " ", padded(g.names[t], 28));
    // Many codes can share this terminal, so their number is printed. Any other terminal shows its
    // lowest code, or -1 if no code maps to it.
    if (t == c.design.undefined_terminal)
      append_text(out, codes[t].size(), " codes no rule uses\n");
    else
      append_text(out, codes[t].empty() ? -1 : codes[t][0], "\n");
  }

  out += "\nNonterminals, with their productions\n\n";
  for (int n = g.terminal_count; n < g.symbol_count(); ++n) {
    append_text(out, "    ", n, " ", g.names[n], ":");
    for (int p = 0; p < static_cast<int>(g.productions.size()); ++p)
      if (g.productions[p].lhs == n) append_text(out, " ", p);
    out += "\n";
  }
}

// No conflict is left to resolve (one fails the build); what remains to
// choose is the default move of each state.
void write_conflicts(std::string& out, const Construction& c) {
  // Both counters add up bools. The second is a part of the first, since build_moves clears
  // reads_token only in a state that has a reduction as its default.
  int by_default = 0, without_read = 0;
  for (const lalr::StateMoves& m : c.moves) {
    by_default += m.default_move.kind == lalr::Move::reduce;
    without_read += !m.reads_token;
  }
  append_text(out,
              "\nConflicts\n\n"
              "    none: a conflict stops the build\n"
              "    default reductions: ",
              by_default,
              " states reduce on every terminal without a move of its own, ",
              without_read, " of them without reading a token\n");
}

// The meaning of target depends on the kind: a state for shift, a production for reduce, and
// unused for accept and error.
std::string move_text(const lalr::Grammar& g, const lalr::Move& move) {
  switch (move.kind) {
    case lalr::Move::shift:
      return lalr::text_of("shift, and go to state ", move.target);
    case lalr::Move::reduce:
      return lalr::text_of("reduce by production ", move.target, " (",
                           lalr::production_text(g, move.target), ")");
    case lalr::Move::accept:
      return "accept";
    case lalr::Move::error:
      break;
  }
  return "error";
}

// Prints the whole closure and not just the kernel, so the items behind each move can be seen.
// Explicit moves come first, then the default, then the gotos, and last the row note if there is
// one.
void write_state(std::string& out, const Construction& c, int s,
                 const std::string& row_note) {
  const lalr::Grammar& g = c.design.grammar;
  const lalr::State& state = c.automaton.states[s];
  const lalr::StateMoves& m = c.moves[s];
  append_text(out, "\nState ", s, "\n\n");
  for (const lalr::Item& item : lalr::closure_of(g, state.kernel))
    out += item_line(g, item);
  out += "\n";
  for (const auto& [terminal, move] : m.explicit_moves)
    append_text(out, "    ", padded(g.names[terminal], 20), move_text(g, move),
                "\n");
  append_text(out, "    ", padded("$default", 20), move_text(g, m.default_move),
              m.reads_token ? "" : ", without reading a token", "\n");
  bool first_goto = true;
  // transitions mixes both kinds of symbol. The terminals are skipped because the explicit moves
  // above already show them as shifts, and the blank line is written only if a goto follows.
  for (auto [symbol, target] : state.transitions) {
    if (g.is_terminal(symbol)) continue;
    if (first_goto) out += "\n";
    first_goto = false;
    append_text(out, "    ", padded(g.names[symbol], 20), "go to state ",
                target, "\n");
  }
  if (!row_note.empty()) append_text(out, "\n    ", row_note, "\n");
}

void write_rows(std::string& out, const Construction& c,
                const std::vector<BodyChain>& chains) {
  const lalr::Grammar& g = c.design.grammar;
  append_text(out, "\nBody rows\n\n    ", chains.size(),
              " chains of states with one move each, walked as rows; a row "
              "runs without stack checks below the first capacity of ",
              engine::initial_capacity, " entries\n");
  for (std::size_t r = 0; r < chains.size(); ++r) {
    const BodyChain& chain = chains[r];
    // The upper bound allows one stack entry per step: a row of 5 steps from a depth of 3 is given
    // as at most 8 entries.
    append_text(out, "\n    row ", r, ": production ", chain.production, " (",
                lalr::production_text(g, chain.production), ")\n", "      ",
                chain.steps.size(), " steps, kind ", chain.kind,
                ", from a depth of ", chain.depth, " to at most ",
                chain.depth + static_cast<int>(chain.steps.size()),
                " entries; then state ", chain.exit, "\n      states");
    for (int s : chain.states) append_text(out, " ", s);
    out += "\n";
  }
}

void write_sizes(std::string& out, const Construction& c) {
  const PackedTables& t = c.tables;
  // One count is printed for each pair of arrays, taken from the array of values.
  append_text(out, "\nTables\n\n", "    terminals ", t.terminal_count,
              ", nonterminals ", t.nonterminal_count, ", states ",
              t.state_count, ", productions ", t.production_count,
              ", token codes ", t.token_terminal.size(), "\n",
              "    action and check: ", t.action.size(), " entries each\n",
              "    goto value and check: ", t.goto_value.size(),
              " entries each\n");
}

}  // namespace

// Has no line break at the end; report_text and the --verbose output each add their own. With no
// chains the longest row is reported as 0.
std::string summary_line(const Construction& c,
                         const std::vector<BodyChain>& chains) {
  const PackedTables& t = c.tables;
  std::size_t longest = 0;
  for (const BodyChain& chain : chains)
    longest = std::max(longest, chain.steps.size());
  return lalr::text_of("parsegen: ", t.terminal_count, " terminals, ",
                       t.nonterminal_count, " nonterminals, ",
                       t.production_count, " productions, ", t.state_count,
                       " states; ", chains.size(), " body rows of at most ",
                       longest, " steps; tables of ", t.action.size(),
                       " action and ", t.goto_value.size(), " goto entries");
}

std::string report_text(const Construction& c,
                        const std::vector<BodyChain>& chains) {
  // Holds a note per state, left empty for a state on no chain. If row 2 has the states 4, 9 and
  // 12, they get "row 2, step 0", "row 2, step 1" and "row 2, the state after its last step". A
  // state that occurs in several chains keeps the note of the last one.
  std::vector<std::string> notes(c.automaton.states.size());
  for (std::size_t r = 0; r < chains.size(); ++r)
    for (std::size_t i = 0; i < chains[r].states.size(); ++i)
      notes[chains[r].states[i]] =
          i + 1 < chains[r].states.size()
              ? lalr::text_of("row ", r, ", step ", i)
              : lalr::text_of("row ", r, ", the state after its last step");
  std::string out =
      "The LALR(1) automaton of the translator's grammar, written by "
      "parsegen\n\n";
  out += summary_line(c, chains) + "\n";
  write_grammar(out, c);
  write_conflicts(out, c);
  for (int s = 0; s < c.automaton.state_count(); ++s)
    write_state(out, c, s, notes[s]);
  write_rows(out, c, chains);
  write_sizes(out, c);
  return out;
}

}  // namespace kestrane::parsegen
