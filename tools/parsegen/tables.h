// From the grammar to the engine's compact tables, and their C++ text.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "design_grammar.h"
#include "lalr.h"
#include "language/storage_kinds.h"
#include "parser/parse_table_types.h"

namespace kestrane::parsegen {

// The arrays of parser/parse_table_types.h, before they become text.
struct PackedTables {
  int terminal_count = 0;
  int nonterminal_count = 0;
  int state_count = 0;
  int production_count = 0;
  int undefined_terminal = 0;
  std::vector<std::uint8_t> token_terminal;
  std::vector<parse_tables::StateEntry> states;
  std::vector<std::uint16_t> action;
  std::vector<std::uint16_t> check;
  std::vector<parse_tables::ProductionEntry> productions;
  std::vector<std::uint16_t> goto_base;
  std::vector<std::uint16_t> goto_default;
  std::vector<std::uint16_t> goto_value;
  std::vector<std::uint16_t> goto_check;
};

// Places each row at the lowest base where its slots are free (rows with
// the most entries first), so rows interleave in one shared array.
bool pack_tables(const DesignGrammar& design, const lalr::Automaton& automaton,
                 const std::vector<lalr::StateMoves>& moves,
                 PackedTables& tables, std::string& error);

// Every stage of the construction, kept for the text and for tests.
struct Construction {
  DesignGrammar design;
  lalr::Automaton automaton;
  lalr::Lookaheads lookaheads;
  std::vector<lalr::StateMoves> moves;
  PackedTables tables;
};

// False, with one line per problem in error, if the grammar is malformed or
// has conflicts.
bool construct(std::span<const std::string_view> rules,
               std::span<const StorageKind> kinds, Construction& result,
               std::string& error);

// The move that the packed tables give for a state and terminal, and the
// state they give for a nonterminal (numbered from 0) after a state.
std::uint16_t packed_move(const PackedTables& tables, int state, int terminal);
std::uint16_t packed_goto(const PackedTables& tables, int state,
                          int nonterminal);

// The generated header (sizes and declarations) and source (the data).
std::string header_text(const Construction& construction);
std::string source_text(const Construction& construction);

}  // namespace kestrane::parsegen
