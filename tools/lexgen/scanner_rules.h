// The scanner's token rules (src/scanner/token_rules.h) as lexgen input.
// Shared by the host program and the tests, so both build the same thing.
#pragma once

#include <string>

#include "lexgen/lexgen.h"
#include "scanner/token_rules.h"

namespace kestrane::lexgen {

// Backslashes go before quotes and backslashes only, so a"b becomes "a\"b"; every other character
// passes through unchanged.
inline std::string quote_literal(std::string_view text) {
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + '"';
}

// Joins pattern, quoted literal and tail in that order. An empty literal or tail adds nothing, not
// even its space.
inline std::string scanner_rule_pattern(const TokenRule& rule) {
  std::string pattern(rule.pattern);
  if (!rule.literal.empty()) {
    pattern += ' ';
    pattern += quote_literal(rule.literal);
  }
  if (!rule.tail.empty()) {
    pattern += ' ';
    pattern += rule.tail;
  }
  return pattern;
}

// Keeps the order of token_rules, which matters: where several rules accept the same text, the
// subset construction takes the earliest.
inline LexRules scanner_lex_rules() {
  LexRules rules;
  for (std::string_view name : start_condition_names) {
    rules.conditions.emplace_back(name);
  }
  for (const PatternMacro& macro : pattern_macros) {
    rules.macros.push_back(
        {std::string(macro.name), std::string(macro.pattern)});
  }
  for (const TokenRule& rule : token_rules) {
    RuleInput r;
    for (int c = 0; c < start_condition_count; ++c) {
      // Bit c stands for condition c, so a mask of 5 gives conditions 0 and 2.
      if (rule.conditions & (1u << c)) r.conditions.push_back(c);
    }
    r.pattern = scanner_rule_pattern(rule);
    rules.rules.push_back(r);
  }
  return rules;
}

inline EmitOptions scanner_emit_options() {
  EmitOptions options;
  options.generated_from = "src/scanner/token_rules.h";
  options.name_space = "kestrane::scanner_tables";
  options.header_include = "scanner/scanner_tables.h";
  for (std::string_view name : start_condition_names) {
    options.condition_names.emplace_back(name);
  }
  // Names, tags and leads get one entry per rule, in the order scanner_lex_rules uses:
  // lay_out_rows and lay_out_leads look up rule n at index n - 1.
  for (const TokenRule& rule : token_rules) {
    std::string name;
    for (int c = 0; c < start_condition_count; ++c) {
      if (rule.conditions & (1u << c)) {
        if (!name.empty()) name += ',';
        name += start_condition_names[c];
      }
    }
    name += ' ';
    name += scanner_rule_pattern(rule);
    options.rule_names.push_back(name);
    options.rule_tags.push_back(rule_tag(rule.action));
    options.rule_leads.push_back(rule_lead(rule));
  }
  // lay_out_leads falls back on this for bytes that lead to the dead state.
  options.general_lead = LEAD_GENERAL;
  return options;
}

}  // namespace kestrane::lexgen
