// Listings of each stage of the construction, for a reader who wants to see
// what a rule became: lexgen --dump STAGE.

#include <sstream>

#include "lexgen/stages.h"

namespace kestrane::lexgen {

namespace {

// A byte set as ranges of bytes: "a"-"z" "_".
std::string set_text(const ByteSet& set) {
  std::string text;
  // The loop has no step of its own: a byte outside the set advances b by one, and a run moves it
  // past its end.
  for (int b = 0; b < 256;) {
    if (!set.test(static_cast<std::size_t>(b))) {
      ++b;
      continue;
    }
    // end is the last byte of the run, included. A lone byte prints without a dash, while two
    // neighbours already print as a range, "a"-"b". The bound of 256 stops a run that reaches byte
    // 255.
    int end = b;
    while (end + 1 < 256 && set.test(static_cast<std::size_t>(end + 1))) ++end;
    if (!text.empty()) text += ' ';
    text += quote_bytes(std::string(1, static_cast<char>(b)));
    if (end > b)
      text += "-" + quote_bytes(std::string(1, static_cast<char>(end)));
    b = end + 1;
  }
  return text;
}

// Needs only the rules as given, so it can list rules that fail to build.
std::string dump_patterns(const LexRules& rules) {
  std::ostringstream out;
  out << rules.conditions.size() << " conditions, " << rules.macros.size()
      << " macros, " << rules.rules.size() << " rules\n";
  for (std::size_t c = 0; c < rules.conditions.size(); ++c)
    out << "condition " << c << ": " << rules.conditions[c] << "\n";
  for (const MacroInput& m : rules.macros)
    out << "macro " << m.name << ": " << m.pattern << "\n";
  for (std::size_t r = 1; r <= rules.rules.size(); ++r)
    out << describe_rule(rules, static_cast<int>(r)) << "\n";
  return out.str();
}

std::string dump_nfa(const LexRules& rules, const Nfa& nfa) {
  std::ostringstream out;
  out << nfa.states.size() << " states, " << nfa.sets.size() << " byte sets\n";
  // The names are looked up by start index, so the NFA must hold its starts in the order of the
  // conditions.
  for (std::size_t c = 0; c < nfa.starts.size(); ++c)
    out << "start of " << rules.conditions[c] << ": " << nfa.starts[c] << "\n";
  for (std::size_t i = 0; i < nfa.sets.size(); ++i)
    out << "set " << i << ": " << set_text(nfa.sets[i]) << "\n";
  for (std::size_t s = 0; s < nfa.states.size(); ++s) {
    const Nfa::State& state = nfa.states[s];
    out << "state " << s << ":";
    // A state may have many epsilon moves but at most one move on a byte set; a negative set means
    // it has none.
    for (int e : state.epsilon) out << " -> " << e;
    if (state.set >= 0) out << " set " << state.set << " -> " << state.target;
    if (state.rule) out << " accepts rule " << state.rule;
    out << "\n";
  }
  return out.str();
}

// Inverts the byte-to-class map by gathering the bytes of each class into a set, so that set_text
// can print them as ranges.
std::string dump_classes(const ByteClasses& classes) {
  std::ostringstream out;
  out << classes.count << " classes\n";
  for (int c = 0; c < classes.count; ++c) {
    ByteSet set;
    for (int b = 0; b < 256; ++b)
      if (classes.of_byte[b] == c) set.set(static_cast<std::size_t>(b));
    out << "class " << c << ": " << set_text(set) << "\n";
  }
  return out.str();
}

// Serves both the subset construction and its minimised form, which share one type.
std::string dump_dfa(const Dfa& dfa) {
  std::ostringstream out;
  out << dfa.rule.size() << " states over " << dfa.class_count << " classes\n";
  for (std::size_t c = 0; c < dfa.starts.size(); ++c)
    out << "start " << c << ": " << dfa.starts[c] << "\n";
  for (std::size_t s = 0; s < dfa.rule.size(); ++s) {
    out << "state " << s;
    if (dfa.rule[s]) out << ", accepts rule " << dfa.rule[s];
    out << "\n";
    // Column 0 is left out because lay_out adds the moves on byte 0 later. In a minimised DFA that
    // column holds -1, which would pass the test against dead_state and be printed as a target.
    for (int k = 1; k < dfa.class_count; ++k)
      if (dfa.next[s][k] != dead_state)
        out << "  class " << k << " -> " << dfa.next[s][k] << "\n";
  }
  return out.str();
}

std::string dump_rows(const Automaton& a, const EmitOptions& options) {
  const DenseRows rows = lay_out_rows(a, options.rule_tags);
  std::ostringstream out;
  out << a.state_count << " rows of " << rows.width
      << " entries: " << a.class_count
      << " transitions, the rule and tag, the stay bit\n";
  for (int s = 0; s < a.state_count; ++s) {
    out << "row " << s << " at " << rows.offset(s) << ":";
    // Targets appear as row offsets, not state numbers: with 10 classes the width is 12, and an
    // entry of 36 means state 3. The last two entries of the row are the rule with its tag, then
    // the stay bit.
    for (int c = 0; c < rows.width; ++c)
      out << ' ' << rows.entries[static_cast<std::size_t>(rows.offset(s) + c)];
    out << "\n";
  }
  // One value can mix both halves: a state with bit 4 adds 4 for a byte it stays on, and 4 << 16 =
  // 262144 for a byte that leads it to the dead state.
  for (int b = 0; b < 256; ++b)
    if (rows.stay_bytes[b])
      out << "stay byte " << quote_bytes(std::string(1, static_cast<char>(b)))
          << ": " << rows.stay_bytes[b] << "\n";
  for (std::size_t i = 0; i < rows.stay_ranges.size(); ++i) {
    out << "stay bit " << (1LL << i) << " ranges:";
    for (const DenseRows::ByteRange& r : rows.stay_ranges[i])
      out << ' ' << r.low << '-' << r.high;
    out << "\n";
  }
  return out.str();
}

}  // namespace

// The caller must pass error empty, since the final result is read from it and nothing here clears
// it.
bool dump_stage(const LexRules& rules, const EmitOptions& options,
                const std::string& stage, std::string& text,
                std::string& error) {
  Stages s;
  if (stage == "patterns") {
    text = dump_patterns(rules);
    return true;
  }
  // Every stage but the patterns needs the whole construction to succeed, so even the NFA of rules
  // that fail a later check is not listed. A rule error is also reported ahead of an unknown stage
  // name.
  if (!build_stages(rules, true, s, error)) return false;
  if (stage == "nfa")
    text = dump_nfa(rules, s.nfa);
  else if (stage == "classes")
    text = dump_classes(s.classes);
  else if (stage == "dfa")
    text = dump_dfa(s.dfa);
  else if (stage == "minimal")
    text = dump_dfa(s.minimal);
  else if (stage == "automaton")
    text = dump_automaton(s.automaton, options);
  else if (stage == "rows")
    text = dump_rows(s.automaton, options);
  else {
    error = "no stage " + stage + "; the stages are";
    for (const char* name : stage_names) error += std::string(" ") + name;
  }
  return error.empty();
}

bool build_summary(const LexRules& rules, const EmitOptions& options,
                   std::string& text, std::string& error) {
  Stages s;
  if (!build_stages(rules, true, s, error)) return false;
  // The rows are laid out here only to learn their width.
  const DenseRows rows = lay_out_rows(s.automaton, options.rule_tags);
  std::ostringstream out;
  // The laid-out count differs from the minimised one because lay_out adds the end-of-buffer state
  // and drops unreachable states: 120 states, all reachable, become 121.
  out << "lexgen: " << rules.rules.size() << " rules in "
      << rules.conditions.size() << " conditions; NFA of "
      << s.nfa.states.size() << " states, " << s.classes.count
      << " byte classes, DFA of " << s.dfa.rule.size() << " states, "
      << s.minimal.rule.size() << " minimised, " << s.automaton.state_count
      << " laid out in rows of " << rows.width << " entries";
  text = out.str();
  return true;
}

}  // namespace kestrane::lexgen
