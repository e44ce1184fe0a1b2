// The translator's grammar for the LALR construction: rules in the form of
// parser/grammar.h with the storage-element bodies derived from the table of
// storage kinds, and what each production runs.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lalr.h"
#include "language/storage_kinds.h"

namespace kestrane::parsegen {

struct ProductionAction {
  std::uint8_t code = 0;  // 0: none; else 1 + ActionPoint
  std::uint8_t kind = 0;  // for a pin
  std::uint8_t pin = 0;
};

struct DesignGrammar {
  lalr::Grammar grammar;
  std::vector<ProductionAction> actions;  // per production
  // Per token code from 0 to max_token_code: its terminal. Codes of
  // no terminal map to undefined_terminal.
  std::vector<std::uint8_t> token_terminal;
  int undefined_terminal = 1;
};

// False, with error naming the rule or the storage kind, if the rules or a
// body are malformed: a body whose names do not run i1, i2, ... in order or
// whose count of marked names differs from its count of pins.
bool build_design_grammar(std::span<const std::string_view> rules,
                          std::span<const StorageKind> kinds,
                          DesignGrammar& result, std::string& error);

}  // namespace kestrane::parsegen
