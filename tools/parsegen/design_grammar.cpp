#include "design_grammar.h"

#include <algorithm>
#include <map>
#include <utility>

#include "parser/grammar.h"

namespace kestrane::parsegen {

namespace {

struct PinLabel {
  int kind;
  int pin;
};

int count_words(std::string_view text) {
  int words = 0;
  bool in_word = false;
  for (char c : text) {
    bool space = c == ' ' || c == '\t';
    if (!space && !in_word) ++words;
    in_word = !space;
  }
  return words;
}

// The rule "element_body(K) -> ..." for one kind: each iN becomes NAME, a
// '*' after it the action point [K/iN].
bool body_rule(const StorageKind& kind, int index, std::string& rule,
               std::map<std::string, PinLabel>& pins, std::string& error) {
  const std::string token(kind.token);
  auto fail = [&](const std::string& why) {
    error = "storage kind " + token + ": " + why;
    return false;
  };
  rule = "element_body(" + token + ") ->";
  const std::string_view body = kind.body;
  int expected = 1;
  int marked = 0;
  for (std::size_t i = 0; i < body.size();) {
    const char c = body[i];
    if (c == ' ' || c == '\t') {
      ++i;
    } else if (c == 'i') {
      std::size_t j = i + 1;
      int number = 0;
      while (j < body.size() && body[j] >= '0' && body[j] <= '9' && j - i < 6)
        number = number * 10 + (body[j++] - '0');
      const std::string name(body.substr(i, j - i));
      if (j == i + 1) return fail("'i' without a number in the body");
      if (number != expected)
        return fail(lalr::text_of("name ", name, " where i", expected,
                                  " was expected"));
      ++expected;
      rule += " NAME";
      i = j;
      if (i < body.size() && body[i] == '*') {
        const std::string label = token + "/" + name;
        pins[label] = {index, marked++};
        rule += " [" + label + "]";
        ++i;
      }
    } else if (std::string_view("=&|!();").find(c) != std::string_view::npos) {
      rule += " '";
      rule += c;
      rule += "'";
      ++i;
    } else {
      return fail(std::string("unexpected '") + c + "' in the body");
    }
  }
  const int pin_count = count_words(kind.pins);
  if (marked != pin_count)
    return fail(
        lalr::text_of(marked, " marked names but ", pin_count, " pins"));
  return true;
}

// Replaces every whole word "from" of text by "to".
std::string replace_word(std::string text, std::string_view from,
                         std::string_view to) {
  std::size_t at = 0;
  while ((at = text.find(from, at)) != std::string::npos) {
    const std::size_t end = at + from.size();
    const bool starts = at == 0 || text[at - 1] == ' ';
    const bool ends = end == text.size() || text[end] == ' ';
    if (starts && ends) {
      text.replace(at, from.size(), to);
      at += to.size();
    } else {
      at = end;
    }
  }
  return text;
}

using Coded = std::vector<std::pair<int, std::string>>;

// Terminals in order of their token numbers, after the end of input and the
// one that stands for every code no rule uses: their codes and their names.
bool order_terminals(std::span<const StorageKind> kinds, Coded& coded,
                     std::vector<std::string>& names, std::string& error) {
  for (const grammar::Terminal& t : grammar::terminals)
    coded.emplace_back(t.code, std::string(t.name));
  for (std::size_t k = 0; k < kinds.size(); ++k)
    coded.emplace_back(first_storage_token + static_cast<int>(k),
                       std::string(kinds[k].token));
  std::sort(coded.begin(), coded.end());
  names = {"$undefined"};
  for (std::size_t i = 0; i < coded.size(); ++i) {
    const auto& [code, name] = coded[i];
    if (code <= 0 || code > grammar::max_token_code)
      error = lalr::text_of("terminal ", name, " has the token number ", code,
                            ", outside 1 to ", grammar::max_token_code);
    else if (i > 0 && coded[i - 1].first == code)
      error = lalr::text_of("terminals ", coded[i - 1].second, " and ", name,
                            " share the token number ", code);
    else if (std::find(names.begin(), names.end(), name) != names.end())
      error = "terminal " + name + " is declared twice";
    if (!error.empty()) return false;
    names.push_back(name);
  }
  if (names.size() + 1 > 255) {
    error = "too many terminals for one-byte terminal numbers";
    return false;
  }
  return true;
}

// Each rule as it stands, or the rule with K once per kind followed by that
// kind's body.
bool add_rules(std::span<const std::string_view> rules,
               std::span<const StorageKind> kinds,
               lalr::GrammarBuilder& builder,
               std::map<std::string, PinLabel>& pins, std::string& error) {
  for (std::string_view text : rules) {
    std::string rule(text);
    if (replace_word(rule, "K", "") == rule) {
      if (!builder.add_rule(rule)) {
        error = builder.error();
        return false;
      }
      continue;
    }
    for (std::size_t k = 0; k < kinds.size(); ++k) {
      const std::string token(kinds[k].token);
      std::string expanded = replace_word(rule, "K", token);
      expanded = replace_word(expanded, "element_body(K)",
                              "element_body(" + token + ")");
      std::string body;
      if (!body_rule(kinds[k], static_cast<int>(k), body, pins, error))
        return false;
      if (!builder.add_rule(expanded) || !builder.add_rule(body)) {
        error = builder.error();
        return false;
      }
    }
  }
  return true;
}

// What a production's label runs: a named action point or a pin.
bool action_of(const lalr::Grammar& g, int production,
               const std::map<std::string, PinLabel>& pins,
               ProductionAction& action, std::string& error) {
  const std::string& label = g.productions[production].label;
  action = ProductionAction{};
  if (label.empty()) return true;
  auto named =
      std::find_if(std::begin(grammar::labels), std::end(grammar::labels),
                   [&](const grammar::Label& l) { return l.name == label; });
  if (named != std::end(grammar::labels)) {
    action.code = static_cast<std::uint8_t>(1 + static_cast<int>(named->point));
    return true;
  }
  auto pin = pins.find(label);
  if (pin == pins.end()) {
    error = lalr::text_of("production ", lalr::production_text(g, production),
                          ": unknown action point [", label, "]");
    return false;
  }
  if (pin->second.kind > 255 || pin->second.pin > 255) {
    error = "action point [" + label + "] does not fit the tables";
    return false;
  }
  action.code =
      static_cast<std::uint8_t>(1 + static_cast<int>(ActionPoint::Pin));
  action.kind = static_cast<std::uint8_t>(pin->second.kind);
  action.pin = static_cast<std::uint8_t>(pin->second.pin);
  return true;
}

}  // namespace

bool build_design_grammar(std::span<const std::string_view> rules,
                          std::span<const StorageKind> kinds,
                          DesignGrammar& result, std::string& error) {
  Coded coded;
  std::vector<std::string> names;
  if (!order_terminals(kinds, coded, names, error)) return false;
  lalr::GrammarBuilder builder(names);
  std::map<std::string, PinLabel> pins;
  if (!add_rules(rules, kinds, builder, pins, error)) return false;
  DesignGrammar design;
  if (!builder.finish(design.grammar)) {
    error = builder.error();
    return false;
  }
  design.actions.resize(design.grammar.productions.size());
  for (std::size_t p = 0; p < design.actions.size(); ++p)
    if (!action_of(design.grammar, static_cast<int>(p), pins, design.actions[p],
                   error))
      return false;

  design.undefined_terminal = 1;
  design.token_terminal.assign(grammar::max_token_code + 1, 1);
  design.token_terminal[0] = 0;
  for (std::size_t i = 0; i < coded.size(); ++i)
    design.token_terminal[coded[i].first] = static_cast<std::uint8_t>(i + 2);
  result = std::move(design);
  return true;
}

}  // namespace kestrane::parsegen
