/*
 * Turns rule texts and storage kinds into a grammar, an action per production and a map from token
 * codes to terminals. order_terminals runs first because the builder needs the names; add_rules
 * then feeds it the rules and notes in pins what each generated label means. Once the builder has
 * finished, assign_actions resolves the productions' labels against the named action points and
 * those pins. Each step returns false with error set, and the build stops there.
 */
#include "design_grammar.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "language/action_points.h"
#include "language/tokens.h"

namespace kestrane::parsegen {

namespace {

struct PinLabel {
  int kind;
  int pin;
};

// The rule "element_body(K) -> ..." for one kind: each iN becomes NAME, a
// '*' after it the action point [K/iN].
bool body_rule(const StorageKind& kind, int index, std::string& rule,
               std::map<std::string, PinLabel>& pins, std::string& error) {
  const std::string token(kind.token);
  rule = "element_body(" + token + ") ->";
  PinLayout layout;
  // decode_kind hands over the body's items one at a time and rule grows with them. The fault is
  // looked at after the walk, so on failure rule and pins may hold part of a body.
  const BodyFault fault = decode_kind(kind, layout, [&](const BodyItem& item) {
    if (item.token != NAME) {
      rule += lalr::text_of(" '", item.text, "'");
      return;
    }
    rule += " NAME";
    if (item.pin < 0) return;
    const std::string label = token + "/" + std::string(item.text);
    // The label is the link between the two passes: here it goes into the rule text, and
    // assign_actions finds kind and pin again by it.
    pins[label] = {index, item.pin};
    rule += " [" + label + "]";
  });
  if (fault.code != BodyFault::none) {
    error = "storage kind " + token + ": " + fault_text(fault);
    return false;
  }
  return true;
}

// Replaces every whole word "from" of text by "to".
std::string replace_word(std::string text, std::string_view from,
                         std::string_view to) {
  // A word is bounded by blanks or the ends of the text, so "K" does not match inside
  // "element_body(K)". The search goes on after the inserted text, which is therefore never
  // replaced again.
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
bool order_terminals(Coded& coded, std::vector<std::string>& names,
                     std::string& error) {
  // The cast keeps a character above 127 from becoming a negative code where char is signed.
  for (char c : character_tokens)
    coded.emplace_back(static_cast<unsigned char>(c),
                       std::string{'\'', c, '\''});
  for (const NamedToken& t : named_tokens)
    coded.emplace_back(t.code, std::string(t.name));
  // Sorting puts equal codes side by side, so comparing neighbours below finds a shared number.
  std::sort(coded.begin(), coded.end());
  names = {"$undefined"};
  for (std::size_t i = 0; i < coded.size(); ++i) {
    const auto& [code, name] = coded[i];
    if (code <= 0 || code > max_token_code)
      error = lalr::text_of("terminal ", name, " has the token number ", code,
                            ", outside 1 to ", max_token_code);
    else if (i > 0 && coded[i - 1].first == code)
      error = lalr::text_of("terminals ", coded[i - 1].second, " and ", name,
                            " share the token number ", code);
    else if (std::find(names.begin(), names.end(), name) != names.end())
      error = "terminal " + name + " is declared twice";
    // error must be empty on entry, since any text in it counts as a failure here.
    if (!error.empty()) return false;
    names.push_back(name);
  }
  // The extra one is the end of input, which is not in names. At the limit of 255 terminals the
  // highest number is 254, which fits the uint8_t entries of token_terminal.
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
    // Replacing K by nothing serves as the test for whether the rule has K as a word; if the text
    // is unchanged, the rule is added once as it stands.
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
      // The first replacement leaves this K alone because of its parentheses. With the token T, "K
      // element_body(K)" becomes "T element_body(K)" and then "T element_body(T)".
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

// What each production's label runs: a named action point or a pin. Every
// action point other than Pin must be placed by some rule.
bool assign_actions(DesignGrammar& design,
                    const std::map<std::string, PinLabel>& pins,
                    std::string& error) {
  std::map<std::string, ActionPoint, std::less<>> point_labels;
  std::set<ActionPoint> unplaced;
  for (int a = 0; a < action_point_count; ++a) {
    const auto point = static_cast<ActionPoint>(a);
    // Pin has no label of its own: its productions carry labels such as T/i1, which are looked up
    // in pins.
    if (point == ActionPoint::Pin) continue;
    point_labels.emplace(action_point_label(point), point);
    unplaced.insert(point);
  }
  for (std::size_t p = 0; p < design.grammar.productions.size(); ++p) {
    const std::string& label = design.grammar.productions[p].label;
    // A production without a label still gets an entry, with code 0, so that actions[p] belongs to
    // production p.
    ProductionAction action;
    if (label.empty()) {
      // no action
    } else if (const auto named = point_labels.find(label);
               named != point_labels.end()) {
      // The code is shifted by one because 0 means no action.
      action.code =
          static_cast<std::uint8_t>(1 + static_cast<int>(named->second));
      unplaced.erase(named->second);
    } else if (const auto pin = pins.find(label); pin != pins.end()) {
      if (pin->second.kind > 255 || pin->second.pin > 255) {
        error = "action point [" + label + "] does not fit the tables";
        return false;
      }
      action.code =
          static_cast<std::uint8_t>(1 + static_cast<int>(ActionPoint::Pin));
      action.kind = static_cast<std::uint8_t>(pin->second.kind);
      action.pin = static_cast<std::uint8_t>(pin->second.pin);
    } else {
      error = lalr::text_of(
          "production ",
          lalr::production_text(design.grammar, static_cast<int>(p)),
          ": unknown action point [", label, "]");
      return false;
    }
    design.actions.push_back(action);
  }
  if (!unplaced.empty()) {
    error =
        lalr::text_of("action point [", action_point_label(*unplaced.begin()),
                      "] is in no rule");
    return false;
  }
  return true;
}

}  // namespace

bool build_design_grammar(std::span<const std::string_view> rules,
                          std::span<const StorageKind> kinds,
                          DesignGrammar& result, std::string& error) {
  Coded coded;
  std::vector<std::string> names;
  if (!order_terminals(coded, names, error)) return false;
  lalr::GrammarBuilder builder(names);
  std::map<std::string, PinLabel> pins;
  if (!add_rules(rules, kinds, builder, pins, error)) return false;
  DesignGrammar design;
  if (!builder.finish(design.grammar)) {
    error = builder.error();
    return false;
  }
  if (!assign_actions(design, pins, error)) return false;

  design.undefined_terminal = 1;
  // Codes start out as undefined and the declared ones are overwritten below. Terminal 0 is the
  // end of input and 1 the undefined one, so coded[0] gets 2. order_terminals has checked that the
  // codes lie within this table.
  design.token_terminal.assign(max_token_code + 1, 1);
  design.token_terminal[0] = 0;
  for (std::size_t i = 0; i < coded.size(); ++i)
    design.token_terminal[coded[i].first] = static_cast<std::uint8_t>(i + 2);
  // result is assigned only here, so a failed build leaves the caller's grammar as it was.
  result = std::move(design);
  return true;
}

}  // namespace kestrane::parsegen
