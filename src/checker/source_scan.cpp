#include "checker/source_scan.h"

#include <cstdint>

#include "language/storage_kinds.h"
#include "parse_tables.h"
#include "parser/parse_stack.h"
#include "scanner/scanner.h"
#include "scanner/text_reader.h"

namespace kestrane::check {

namespace {

namespace pt = parse_tables;

bool starts_with(std::string_view text, std::size_t at, std::string_view s) {
  return text.substr(at, s.size()) == s;
}

// The automaton's stack, with what the current token's reductions took off
// it kept aside, so that the stack before the token can be had back.
class Automaton {
 public:
  enum Step { shifted, accepted, failed, too_deep };

  Automaton() : stack_{0} {}
  explicit Automaton(std::vector<std::uint16_t> stack)
      : stack_(std::move(stack)) {}

  // Takes terminal t: the reductions it calls for, then its shift.
  Step take(unsigned t) {
    low_ = stack_.size();
    taken_.clear();
    for (;;) {
      const unsigned state = stack_.back();
      const pt::StateEntry entry = pt::states[state];
      unsigned move = entry.default_move;
      if (entry.base != pt::no_row) {
        const unsigned slot = entry.base + t;
        if (pt::check[slot] == state) move = pt::action[slot];
      }
      if (move < pt::state_count) return push(move) ? shifted : too_deep;
      if (move == pt::error_move) return failed;
      const unsigned p = move - pt::state_count;
      if (p == 0) return accepted;
      const pt::ProductionEntry& production = pt::productions[p];
      pop(production.length);
      unsigned next = production.goto_state;
      if (next == pt::look_up_goto) {
        const unsigned lhs = production.lhs;
        const unsigned slot = pt::goto_base[lhs] + stack_.back();
        next = pt::goto_check[slot] == lhs ? pt::goto_value[slot]
                                           : pt::goto_default[lhs];
      }
      if (!push(next)) return too_deep;
    }
  }

  // The stack as it was before the last take.
  std::vector<std::uint16_t> before_last() const {
    std::vector<std::uint16_t> stack(stack_.begin(), stack_.begin() + low_);
    stack.insert(stack.end(), taken_.rbegin(), taken_.rend());
    return stack;
  }

 private:
  bool push(unsigned state) {
    stack_.push_back(static_cast<std::uint16_t>(state));
    // As the translator's stack: full once it holds its maximum.
    return stack_.size() < static_cast<std::size_t>(engine::max_capacity);
  }
  void pop(std::size_t n) {
    for (; n > 0; --n) {
      if (stack_.size() == low_) {
        taken_.push_back(stack_.back());
        --low_;
      }
      stack_.pop_back();
    }
  }

  std::vector<std::uint16_t> stack_;
  std::size_t low_ = 0;  // entries below it are untouched by the last take
  std::vector<std::uint16_t> taken_;  // those above it, top first
};

// Any token code for each terminal, to name what the parse expected.
std::vector<int> code_of_terminal() {
  std::vector<int> codes(pt::terminal_count, -1);
  for (int code = pt::max_token_code; code >= 0; --code)
    codes[pt::terminal_of(code)] = code;
  return codes;
}

}  // namespace

std::string read_as_text(std::string_view bytes) {
  TextReader reader(bytes);
  std::string text(bytes.size() + 2, '\0');
  std::size_t used = 0;
  for (;;) {
    if (text.size() - used < 2) text.resize(text.size() + 2);
    const ssize_t got = reader.read(-1, text.data() + used, text.size() - used);
    if (got <= 0) break;
    used += static_cast<std::size_t>(got);
  }
  text.resize(used);
  return text;
}

std::size_t skip_between_tokens(std::string_view text, std::size_t from) {
  while (from < text.size()) {
    const char c = text[from];
    if (c == ' ' || c == '\t' || c == '\n')
      ++from;
    else if (starts_with(text, from, "!!"))
      from += 2;
    else
      break;
  }
  return from;
}

ScannedText scan_design(std::string_view bytes) {
  ScannedText scanned;
  scanned.text = read_as_text(bytes);
  const std::string_view text = scanned.text;
  std::string echoed;
  PlacedScanner scanner(bytes);
  scanner.echo_into(&echoed);
  std::size_t previous_end = 0;
  for (;;) {
    const std::size_t echoed_before = echoed.size();
    const int code = scanner.next();
    if (code <= 0) break;
    if (echoed.size() > echoed_before) {
      scanned.echoes.push_back(
          {scanned.tokens.size(), echoed.substr(echoed_before)});
      echoed.resize(echoed_before);
    }
    const TokenPlace& place = scanner.place();
    Token token{code, {}, place.first.offset, place.last.offset + 1};
    if (code == NAME || code == COMMENT) token.text = scanner.text();
    // It may end a skipped section: it begins at its own "--".
    if (code == EQUALS_FOR_STATES) token.begin = place.closing.offset;
    previous_end = token.end;
    scanned.tokens.push_back(std::move(token));
  }
  scanned.dropped_tail = skip_between_tokens(text, previous_end);
  return scanned;
}

ParseOutcome parse_tokens(const std::vector<Token>& tokens) {
  Automaton automaton;
  ParseOutcome outcome;
  for (std::size_t i = 0; i <= tokens.size(); ++i) {
    const int code = i < tokens.size() ? tokens[i].code : 0;
    const Automaton::Step step = automaton.take(pt::terminal_of(code));
    if (step == Automaton::shifted) continue;
    if (step == Automaton::accepted) return outcome;
    outcome.token = i;
    if (step == Automaton::too_deep) {
      outcome.result = ParseOutcome::too_deep;
      return outcome;
    }
    outcome.result = ParseOutcome::syntax_error;
    // Each terminal tried from the stack before this token: those that the
    // parse shifts or accepts are what it expected.
    const std::vector<std::uint16_t> before = automaton.before_last();
    const std::vector<int> codes = code_of_terminal();
    for (int t = 0; t < pt::terminal_count; ++t) {
      if (static_cast<unsigned>(t) == pt::undefined_terminal || codes[t] < 0)
        continue;
      Automaton trial(before);
      const Automaton::Step s = trial.take(static_cast<unsigned>(t));
      if (s == Automaton::shifted || s == Automaton::accepted)
        outcome.expected.push_back(codes[t]);
    }
    return outcome;
  }
  return outcome;
}

std::string describe_token(int code) {
  if (code <= 0) return "end of file";
  if (code < before_named_tokens)
    return "'" + std::string(1, static_cast<char>(code)) + "'";
  if (code >= first_storage_token &&
      code < first_storage_token + storage_kind_count)
    return "'--" +
           std::string(storage_kinds[static_cast<std::size_t>(
                                         code - first_storage_token)]
                           .pragma) +
           "'";
  switch (code) {
    case NAME:
      return "a name";
    case COMMENT:
      return "a comment";
    case EQUAL_FOR_STATE:
      return "'--equal for state'";
    case EQUALS_FOR_STATES:
      return "'--equals for states'";
    default:
      return "a character of no token";
  }
}

}  // namespace kestrane::check
