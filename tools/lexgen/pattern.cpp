// Patterns to one Thompson NFA: a recursive-descent parser that builds the
// NFA fragment of each construct as it reads it.

#include <map>
#include <string_view>

#include "lexgen/stages.h"

namespace kestrane::lexgen {

namespace {

// Adds the states of a rule's pattern to a shared Nfa and hooks them to the start states of the
// rule's conditions. build_nfa makes one PatternParser per rule; its grammar methods call one
// another from alternation down to atom, and a macro starts again at parse_text on its body. They
// hand Fragments upward, pairs of state indices joined by epsilon moves. Position, macro stack and
// first error are shared members, so a failed method may return an unusable fragment and its
// caller checks ok() before linking it.
struct Fragment {
  int start = -1;
  int end = -1;  // has no moves yet
};

class PatternParser {
 public:
  PatternParser(const LexRules& rules, Nfa& nfa, int rule)
      : rules_(rules), nfa_(nfa), rule_(rule) {}

  // The fragment of a whole pattern; on error, returns false with error set.
  bool parse(std::string_view text, Fragment& result) {
    result = parse_text(text);
    return error_.empty();
  }

  const std::string& error() const { return error_; }

 private:
  // One pattern text, which may be a macro body.
  Fragment parse_text(std::string_view text) {
    // A macro body is parsed in the middle of another text, so the outer text and position are put
    // aside here and put back at the end, on failure too.
    std::string_view saved_text = text_;
    std::size_t saved_at = at_;
    text_ = text;
    at_ = 0;
    Fragment f = alternation();
    skip_blanks();
    // peek gives '\0' both at the end and for a real byte 0, so the position tells the two apart.
    // The other thing alternation can leave unread is a ')' that no '(' opened.
    if (ok() && at_ < text_.size()) {
      fail(text_[at_] == ')' ? "unbalanced ')'" : "unexpected byte 0");
    }
    text_ = saved_text;
    at_ = saved_at;
    return f;
  }

  // alternation: sequence ('|' sequence)*
  Fragment alternation() {
    Fragment f = sequence();
    while (ok() && peek() == '|') {
      ++at_;
      Fragment g = sequence();
      if (!ok()) break;
      int s = new_state(), e = new_state();
      link(s, f.start);
      link(s, g.start);
      link(f.end, e);
      link(g.end, e);
      f = {s, e};
    }
    return f;
  }

  // sequence: item+, up to '|', ')' or the end
  Fragment sequence() {
    Fragment f;
    for (;;) {
      char c = peek();
      if (!ok() || c == '\0' || c == '|' || c == ')') break;
      Fragment g = item();
      if (!ok()) break;
      if (f.start < 0) {
        f = g;
      } else {
        link(f.end, g.start);
        f.end = g.end;
      }
    }
    if (ok() && f.start < 0) fail("empty pattern");
    return f;
  }

  // item: atom ('*' | '+' | '?')*
  Fragment item() {
    Fragment f = atom();
    for (;;) {
      char c = peek();
      if (!ok() || (c != '*' && c != '+' && c != '?')) break;
      ++at_;
      // The new pair keeps the inner loop away from whatever is linked later, so operators can be
      // stacked. '*' gets the bypass and the loop back, '+' the loop alone, '?' the bypass alone.
      int s = new_state(), e = new_state();
      link(s, f.start);
      link(f.end, e);
      if (c != '+') link(s, e);
      if (c != '?') link(f.end, f.start);
      f = {s, e};
    }
    return f;
  }

  // atom: "text" | [set] | {NAME} | '(' alternation ')'
  Fragment atom() {
    char c = peek();
    if (c == '"') return literal();
    if (c == '[') return set();
    if (c == '{') return macro();
    if (c == '(') {
      ++at_;
      Fragment f = alternation();
      if (ok() && peek() != ')') fail("missing ')'");
      ++at_;
      return f;
    }
    fail(c == '\0' ? "unexpected end of pattern"
                   : std::string("unexpected character '") + c + "'");
    return {};
  }

  // Takes one pair of states per character, so "ab" adds four. It reads text_ directly and not
  // through peek, which would drop the blanks inside the quotes.
  Fragment literal() {
    ++at_;
    Fragment f;
    for (;;) {
      if (at_ >= text_.size()) {
        fail("unterminated \"");
        return f;
      }
      char c = text_[at_++];
      if (c == '"') break;
      if (c == '\\' && !escape("\\\"nt", c)) return f;
      ByteSet bytes;
      if (!name_byte(bytes, c)) return f;
      Fragment g = on_set(bytes);
      if (f.start < 0) {
        f = g;
      } else {
        link(f.end, g.start);
        f.end = g.end;
      }
    }
    if (f.start < 0) fail("empty \"\"");
    return f;
  }

  Fragment set() {
    ++at_;
    bool negated = at_ < text_.size() && text_[at_] == '^';
    if (negated) ++at_;
    ByteSet bytes;
    bool any = false;
    for (;;) {
      if (at_ >= text_.size()) {
        fail("unterminated [");
        return {};
      }
      char c = text_[at_++];
      if (c == ']') break;
      if (c == '\\' && !escape("\\][-^nt", c)) return {};
      char last = c;
      // A '-' makes a range unless ']' follows it: [a-c] names bytes 97 to 99, while in [a-] the
      // '-' is read as a character of its own on the next turn.
      if (at_ + 1 < text_.size() && text_[at_] == '-' &&
          text_[at_ + 1] != ']') {
        at_ += 1;
        last = text_[at_++];
        if (last == '\\' && !escape("\\][-^nt", last)) return {};
        if (static_cast<unsigned char>(last) < static_cast<unsigned char>(c)) {
          fail("reversed range in [");
          return {};
        }
      }
      // b is an int so that a range up to byte 255 ends; an unsigned char would wrap to 0.
      for (int b = static_cast<unsigned char>(c);
           b <= static_cast<unsigned char>(last); ++b) {
        if (!name_byte(bytes, static_cast<char>(b))) return {};
      }
      any = true;
    }
    if (!any) {
      fail("empty []");
      return {};
    }
    if (negated) {
      // The listed bytes are already recorded in first_naming_rule, and those that the complement
      // adds are not. Flipping also sets byte 0, which must go again because it marks the end of
      // the buffer.
      bytes.flip();
      bytes.reset(0);
    }
    return on_set(bytes);
  }

  Fragment macro() {
    std::size_t close = text_.find('}', at_);
    if (close == std::string_view::npos) {
      fail("unterminated {");
      return {};
    }
    std::string name(text_.substr(at_ + 1, close - at_ - 1));
    const MacroInput* found = nullptr;
    // There is no early exit: of two macros with the same name, the later one is used.
    for (const MacroInput& m : rules_.macros) {
      if (m.name == name) found = &m;
    }
    if (!found) {
      fail("unknown macro {" + name + "}");
      return {};
    }
    at_ = close + 1;
    for (const std::string& open : macro_stack_) {
      if (open == name) {
        fail("macro {" + name + "} refers to itself");
        return {};
      }
    }
    macro_stack_.push_back(name);
    // The body comes back as one fragment, so in {NAME}* the star covers the whole body,
    // alternatives included. The states are built anew at each use.
    Fragment f = parse_text(found->pattern);
    macro_stack_.pop_back();
    return f;
  }

  // Reads the character after a backslash; false (with the error set) when
  // it is not one of allowed.
  bool escape(std::string_view allowed, char& c) {
    if (at_ >= text_.size() || allowed.find(text_[at_]) == allowed.npos) {
      fail("unknown escape");
      return false;
    }
    c = text_[at_++];
    if (c == 'n') c = '\n';
    if (c == 't') c = '\t';
    return true;
  }

  bool name_byte(ByteSet& bytes, char c) {
    unsigned char b = static_cast<unsigned char>(c);
    if (b == 0) {
      fail("byte 0 is the end-of-buffer sentinel and cannot be named");
      return false;
    }
    bytes.set(b);
    // build_nfa takes the rules in ascending order, so the first write holds the lowest number. A
    // byte named in a macro counts for the rule that uses the macro.
    if (nfa_.first_naming_rule[b] == 0) nfa_.first_naming_rule[b] = rule_;
    return true;
  }

  Fragment on_set(const ByteSet& bytes) {
    int index = -1;
    for (std::size_t i = 0; i < nfa_.sets.size(); ++i) {
      if (nfa_.sets[i] == bytes) index = static_cast<int>(i);
    }
    if (index < 0) {
      index = static_cast<int>(nfa_.sets.size());
      nfa_.sets.push_back(bytes);
    }
    int s = new_state(), e = new_state();
    nfa_.states[s].set = index;
    nfa_.states[s].target = e;
    return {s, e};
  }

  int new_state() {
    nfa_.states.emplace_back();
    return static_cast<int>(nfa_.states.size()) - 1;
  }
  void link(int from, int to) { nfa_.states[from].epsilon.push_back(to); }

  void skip_blanks() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n')) {
      ++at_;
    }
  }
  // The next character after blanks, '\0' at the end.
  char peek() {
    skip_blanks();
    return at_ < text_.size() ? text_[at_] : '\0';
  }

  bool ok() const { return error_.empty(); }
  void fail(const std::string& what) {
    // The first error stands. Its offset counts within the text being read, which may be a macro
    // body, hence the trail of open macros, innermost first.
    if (!ok()) return;
    error_ = what + " at offset " + std::to_string(at_);
    for (auto it = macro_stack_.rbegin(); it != macro_stack_.rend(); ++it) {
      error_ += " in macro {" + *it + "}";
    }
  }

  const LexRules& rules_;
  Nfa& nfa_;
  int rule_;
  std::string_view text_;
  std::size_t at_ = 0;
  std::vector<std::string> macro_stack_;
  std::string error_;
};

}  // namespace

std::string describe_rule(const LexRules& rules, int rule) {
  return "rule " + std::to_string(rule) + " (" +
         rules.rules[static_cast<std::size_t>(rule) - 1].pattern + ")";
}

bool build_nfa(const LexRules& rules, Nfa& nfa, std::string& error) {
  nfa = Nfa{};
  if (rules.conditions.empty()) {
    error = "no start conditions";
    return false;
  }
  // The start states are made before any pattern's, so condition c starts in state c.
  for (std::size_t c = 0; c < rules.conditions.size(); ++c) {
    nfa.states.emplace_back();
    nfa.starts.push_back(static_cast<int>(c));
  }
  for (std::size_t r = 0; r < rules.rules.size(); ++r) {
    int number = static_cast<int>(r) + 1;
    const RuleInput& rule = rules.rules[r];
    if (rule.conditions.empty()) {
      error = describe_rule(rules, number) + ": no start condition";
      return false;
    }
    PatternParser parser(rules, nfa, number);
    Fragment f;
    if (!parser.parse(rule.pattern, f)) {
      error = describe_rule(rules, number) + ": " + parser.error();
      return false;
    }
    nfa.states[f.end].rule = number;
    for (int c : rule.conditions) {
      if (c < 0 || c >= static_cast<int>(rules.conditions.size())) {
        error = describe_rule(rules, number) + ": no start condition " +
                std::to_string(c);
        return false;
      }
      // The pattern is built once, and the rule's conditions share its fragment.
      nfa.states[nfa.starts[c]].epsilon.push_back(f.start);
    }
  }
  return true;
}

}  // namespace kestrane::lexgen
