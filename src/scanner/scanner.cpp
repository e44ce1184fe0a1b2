// The scanner: the match loop over the generated automaton, the token
// actions, and the buffered input engine that feeds them.
//
// The buffer always ends in two zero bytes, and byte 0 takes every state to
// the end-of-buffer state, so the match loop tests no bounds. Only at a zero
// byte does end_of_buffer() decide whether the buffer ran out or the input
// itself holds a zero byte, which is then matched as a byte no rule names.

#include "scanner/scanner.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "scanner/scanner_tables.h"
#include "scanner/token_rules.h"

namespace kestrane {

std::string token_text;
long long line_number = 1;
int scanner_input = -1;

namespace {

namespace tables = scanner_tables;

enum BufferStatus { BUFFER_NEW = 0, BUFFER_NORMAL = 1, BUFFER_EOF_PENDING = 2 };
enum RefillResult { CONTINUE_SCAN = 0, END_OF_FILE = 1, LAST_MATCH = 2 };

struct InputBuffer {
  int stream;
  char* chars;     // size + 2 bytes: the text, then two zero end markers
  char* position;  // saved scan position
  std::size_t size;
  std::size_t char_count;  // read by the last refill
  int owned;
  int interactive;
  int at_line_start;
  int fill_allowed;
  int status;
};

constexpr std::size_t initial_buffer_size = 16384;
constexpr std::size_t read_block_size = 8192;

bool first_call = true;
int start_condition = 0;  // a start state; 0 until the first call
std::FILE* echo_output = nullptr;
InputBuffer* current_buffer = nullptr;
char* scan_position = nullptr;
char hold_char = 0;
std::size_t chars_in_buffer = 0;
char* matched_text = nullptr;
std::size_t matched_length = 0;
int last_accepting_state = tables::dead_state;
char* last_accepting_position = nullptr;
// The state the automaton was in before it stepped onto the zero byte that
// led to the end-of-buffer state: the state over the pending text.
int state_before_end = tables::dead_state;

static_assert(tables::dead_state == 0 && tables::first_final_state > 1);
static_assert(tables::start_states[NORMAL] == 1);
static_assert(tables::condition_count == start_condition_count);
static_assert(tables::end_of_buffer_rule == token_rule_count + 1);

// The match loop stops on reaching the dead state or a final state: neither
// has a transition on any byte but 0, so the byte after it is not read.
inline bool is_final(int state) {
  return static_cast<unsigned>(state - 1) >=
         static_cast<unsigned>(tables::first_final_state - 1);
}

inline int step(int state, unsigned byte_class) {
  const tables::StateRow& row = tables::states[state];
  const tables::Entry& entry = tables::entries[row.base + byte_class];
  if (entry.check == state) return entry.next;
  return tables::entries[tables::states[row.default_state].base + byte_class]
      .next;
}

// A state with its row and its default's row at hand, for the loops that
// step many times: a step is one load from the state's own row, and one
// from the default's row where the own row lacks the entry.
struct Cursor {
  int state = tables::dead_state;
  const tables::Entry* own = nullptr;
  const tables::Entry* fallback = nullptr;
  int rule = 0;

  Cursor() = default;
  explicit Cursor(int s) { enter(s); }
  void enter(int s) {
    const tables::StateRow& row = tables::states[s];
    state = s;
    own = tables::entries + row.base;
    fallback = tables::entries + tables::states[row.default_state].base;
    rule = row.rule;
  }
  int next(unsigned byte_class) const {
    const tables::Entry& entry = own[byte_class];
    if (entry.check == state) return entry.next;
    return fallback[byte_class].next;
  }
};

inline int accepted_rule(int state) { return tables::states[state].rule; }

// The start state of the current condition, with its rows at hand: every
// match begins there.
constinit Cursor start_cursor;

void begin(StartCondition condition) {
  start_condition = tables::start_states[condition];
  start_cursor.enter(start_condition);
}

// --- The input engine ---

void load_buffer_state() {
  chars_in_buffer = current_buffer->char_count;
  matched_text = scan_position = current_buffer->position;
  scanner_input = current_buffer->stream;
  hold_char = *scan_position;
}

void flush_buffer(InputBuffer* buffer) {
  if (buffer == nullptr) return;
  buffer->char_count = 0;
  buffer->chars[0] = 0;
  buffer->chars[1] = 0;
  buffer->position = buffer->chars;
  buffer->at_line_start = 1;
  buffer->status = BUFFER_NEW;
  if (buffer == current_buffer) load_buffer_state();
}

void init_buffer(InputBuffer* buffer, int stream) {
  flush_buffer(buffer);
  buffer->stream = stream;
  buffer->fill_allowed = 1;
  buffer->interactive = 0;
}

InputBuffer* yy_create_buffer(int stream, std::size_t size) {
  auto* buffer = static_cast<InputBuffer*>(std::malloc(sizeof(InputBuffer)));
  if (buffer == nullptr) {
    scanner_fatal_error("out of dynamic memory in yy_create_buffer()");
  }
  buffer->size = size;
  buffer->chars = static_cast<char*>(std::malloc(size + 2));
  if (buffer->chars == nullptr) {
    scanner_fatal_error("out of dynamic memory in yy_create_buffer()");
  }
  buffer->owned = 1;
  init_buffer(buffer, stream);
  return buffer;
}

void restart_input(int stream) {
  if (current_buffer == nullptr) {
    current_buffer = yy_create_buffer(scanner_input, initial_buffer_size);
  }
  init_buffer(current_buffer, stream);
  load_buffer_state();
}

std::size_t read_input(char* into, std::size_t count) {
  ssize_t got;
  do {
    got = ::read(scanner_input, into, count);
  } while (got < 0 && errno == EINTR);
  if (got < 0) scanner_fatal_error("input in flex scanner failed");
  return static_cast<std::size_t>(got);
}

// Moves the pending text (the unfinished token, up to the end marker) to the
// front of the buffer and reads more after it.
RefillResult refill_buffer() {
  InputBuffer* buffer = current_buffer;
  if (scan_position > buffer->chars + chars_in_buffer + 1) {
    scanner_fatal_error(
        "fatal flex scanner internal error--end of buffer missed");
  }
  std::size_t pending =
      static_cast<std::size_t>(scan_position - matched_text - 1);
  std::size_t scan_offset =
      static_cast<std::size_t>(scan_position - matched_text);
  std::size_t accepting_offset =
      static_cast<std::size_t>(last_accepting_position - matched_text);
  // A token that began at the front stays there, so a long token is not
  // moved again at each refill.
  if (matched_text != buffer->chars) {
    std::memmove(buffer->chars, matched_text, pending);
  }

  std::size_t count = 0;
  if (buffer->status == BUFFER_EOF_PENDING) {
    buffer->char_count = 0;
  } else {
    while (buffer->size <= pending + 1) {
      // Double, or grow by an eighth near the top of the address range.
      constexpr std::size_t limit = PTRDIFF_MAX - 2;
      std::size_t grown = buffer->size <= limit / 2
                              ? buffer->size * 2
                              : buffer->size + buffer->size / 8;
      char* chars = nullptr;
      if (buffer->owned && grown > buffer->size && grown <= limit) {
        chars = static_cast<char*>(std::realloc(buffer->chars, grown + 2));
      }
      if (chars == nullptr) {
        scanner_fatal_error("fatal error - scanner input buffer overflow");
      }
      buffer->chars = chars;
      buffer->size = grown;
    }
    std::size_t free = buffer->size - pending - 1;
    count = read_input(buffer->chars + pending,
                       free < read_block_size ? free : read_block_size);
    buffer->char_count = count;
  }

  RefillResult result = CONTINUE_SCAN;
  if (count == 0 && pending == 0) {
    result = END_OF_FILE;
    restart_input(scanner_input);
  } else if (count == 0) {
    result = LAST_MATCH;
    buffer->status = BUFFER_EOF_PENDING;
  }
  chars_in_buffer = pending + count;
  buffer->chars[chars_in_buffer] = 0;
  buffer->chars[chars_in_buffer + 1] = 0;
  matched_text = buffer->chars;
  scan_position = matched_text + scan_offset;
  last_accepting_position = matched_text + accepting_offset;
  return result;
}

// The automaton's state over the text from matched_text to scan_position.
// The match loop reached it already, before the end-of-buffer step;
// walking the text again at every refill would make a token that spans many
// refills take time quadratic in its length.
int recover_state() { return state_before_end; }

// The step on a zero byte of the input, taken as a byte no rule names; 0
// when the token cannot take it.
int try_nul_transition(int state) {
  if (accepted_rule(state) != 0) {
    last_accepting_state = state;
    last_accepting_position = scan_position;
  }
  int next = step(state, tables::catch_all_class);
  return next == tables::dead_state ? 0 : next;
}

[[gnu::noinline, gnu::cold]] void initialise_scanner() {
  first_call = false;
  if (start_condition == 0) start_condition = tables::start_states[NORMAL];
  start_cursor.enter(start_condition);
  if (scanner_input < 0) scanner_input = STDIN_FILENO;
  if (echo_output == nullptr) echo_output = stdout;
  if (current_buffer == nullptr) {
    current_buffer = yy_create_buffer(scanner_input, initial_buffer_size);
  }
  load_buffer_state();
}

// --- The match loop ---

// What a one-byte match that ends in a final state does when it produces
// nothing: 1 for a rule that is ignored, 2 for one that counts a line, 0 for
// any other rule (indexed by rule number, the end-of-buffer rule included).
constexpr std::array<unsigned char, token_rule_count + 2> quiet_rules = [] {
  std::array<unsigned char, token_rule_count + 2> quiet{};
  for (int r = 1; r <= token_rule_count; ++r) {
    RuleAction action = token_rules[static_cast<std::size_t>(r) - 1].action;
    if (action == RuleAction::IGNORE) quiet[r] = 1;
    if (action == RuleAction::NEW_LINE) quiet[r] = 2;
  }
  return quiet;
}();

// Runs the automaton from the state at cursor over the bytes from p on,
// until it reaches a state where every match ends, remembering the last
// accepting state on the way.
//
// Long runs of text (names, comments, extended names) stay in one state, so
// the cursor keeps that state's rows at hand and the bookkeeping is done only
// when the state changes: the last accepting state and the position after
// its text are needed only from the step that leaves it.
inline int run_automaton(Cursor at, unsigned char*& p) {
  int accepting_state = last_accepting_state;
  char* accepting_position = last_accepting_position;
  int before;
  for (;;) {
    int next = at.next(tables::byte_class[*p++]);
    if (next == at.state) continue;
    if (at.rule != 0) {
      accepting_state = at.state;
      accepting_position = reinterpret_cast<char*>(p - 1);
    }
    before = at.state;
    if (is_final(next)) {
      at.state = next;
      break;
    }
    at.enter(next);
  }
  state_before_end = before;
  last_accepting_state = accepting_state;
  last_accepting_position = accepting_position;
  return at.state;
}

// Starts a match at position: takes the one-byte matches that produce
// nothing (blanks, and line ends in NORMAL: most of the matches in a
// design) without the bookkeeping of a longer match, and a one-byte token
// such as an operator without entering the loop. matched_text is set to
// where the match begins; returns the state reached, with position just
// past the last byte read.
inline int start_match(char*& position) {
  const Cursor start = start_cursor;
  auto* p = reinterpret_cast<unsigned char*>(position);
  int next;
  for (;;) {
    next = start.next(tables::byte_class[*p]);
    if (!is_final(next)) break;
    unsigned quiet = quiet_rules[tables::states[next].rule];
    if (quiet == 0) break;
    line_number += quiet - 1;
    ++p;
  }
  matched_text = reinterpret_cast<char*>(p);
  last_accepting_state = tables::dead_state;
  last_accepting_position = matched_text;
  ++p;
  if (is_final(next)) {
    state_before_end = start.state;
  } else {
    // A start state accepts nothing, so there is nothing to remember.
    next = run_automaton(Cursor(next), p);
  }
  position = reinterpret_cast<char*>(p);
  return next;
}

enum class AfterEnd { EXTEND, CHOOSE, INPUT_END };

// The end-of-buffer action. position is just past the zero byte that was
// reached. Either the match goes on from state at position (EXTEND), or the
// rule is chosen from state with the match ending at position (CHOOSE), or
// the input has ended. Kept out of line: it runs once per read block, and
// the match loop it would join needs its registers.
[[gnu::noinline, gnu::cold]] AfterEnd end_of_buffer(int& state,
                                                    char*& position) {
  std::size_t matched = static_cast<std::size_t>(position - matched_text - 1);
  InputBuffer* buffer = current_buffer;
  if (buffer->status == BUFFER_NEW) {
    chars_in_buffer = buffer->char_count;
    buffer->stream = scanner_input;
    buffer->status = BUFFER_NORMAL;
  }
  if (position <= buffer->chars + chars_in_buffer) {
    // A zero byte of the input.
    scan_position = matched_text + matched;
    state = recover_state();
    int next = try_nul_transition(state);
    if (next != 0) {
      position = ++scan_position;
      state = next;
      return is_final(state) ? AfterEnd::CHOOSE : AfterEnd::EXTEND;
    }
    position = scan_position;
    return AfterEnd::CHOOSE;
  }
  scan_position = position;
  switch (refill_buffer()) {
    case END_OF_FILE:
      scan_position = matched_text;
      return AfterEnd::INPUT_END;
    case CONTINUE_SCAN:
      scan_position = matched_text + matched;
      state = recover_state();
      position = scan_position;
      return AfterEnd::EXTEND;
    case LAST_MATCH:
      scan_position = current_buffer->chars + chars_in_buffer;
      state = recover_state();
      position = scan_position;
      return AfterEnd::CHOOSE;
  }
  return AfterEnd::INPUT_END;
}

// --- The token actions ---

// The length of the match up to its first zero byte.
std::size_t text_length() {
  const void* zero = std::memchr(matched_text, 0, matched_length);
  return zero == nullptr ? matched_length
                         : static_cast<std::size_t>(
                               static_cast<const char*>(zero) - matched_text);
}

void cut_at_parenthesis() {
  std::size_t at = token_text.find('(');
  if (at != std::string::npos) token_text.resize(at);
}

// Runs the action of a rule: the token to return, or -1 to scan on.
int run_action(int rule) {
  if (rule < 1 || rule > token_rule_count) {
    scanner_fatal_error("fatal flex scanner internal error--no action found");
  }
  const TokenRule& r = token_rules[static_cast<std::size_t>(rule) - 1];
  switch (r.action) {
    case RuleAction::RETURN:
      return r.token;
    case RuleAction::IGNORE:
      return -1;
    case RuleAction::NEW_LINE:
      ++line_number;
      return -1;
    case RuleAction::OPEN_SKIPPED:
      begin(SKIPPED_SECTION);
      return -1;
    case RuleAction::CLOSE_SKIPPED:
      begin(NORMAL);
      return r.token;
    case RuleAction::OPEN_COMMENT:
      token_text.assign(1, '#');
      begin(COMMENT_TEXT);
      return -1;
    case RuleAction::APPEND:
      token_text.append(matched_text, text_length());
      return -1;
    case RuleAction::CLOSE_COMMENT:
      begin(NORMAL);
      ++line_number;
      return r.token;
    case RuleAction::BRACE:
      token_text.assign("# ");
      token_text += matched_text[0];
      return r.token;
    case RuleAction::NAME_TEXT:
      token_text.assign(matched_text, text_length());
      return r.token;
    case RuleAction::NAME_CUT:
      token_text.assign(matched_text, text_length());
      cut_at_parenthesis();
      return r.token;
    case RuleAction::OPEN_LIST:
      token_text.assign(matched_text, text_length());
      begin(INDEX_LIST);
      return -1;
    case RuleAction::EXTENDED:
      escape_extended_name(matched_text);
      return r.token;
    case RuleAction::EXTENDED_CUT:
      escape_extended_name(matched_text);
      cut_at_parenthesis();
      return r.token;
    case RuleAction::EXTENDED_OPEN_LIST:
      escape_extended_name(matched_text);
      begin(INDEX_LIST);
      return -1;
    case RuleAction::CLOSE_LIST:
      token_text.append(matched_text, text_length());
      begin(NORMAL);
      return r.token;
    case RuleAction::ECHO:
      std::fwrite(matched_text, 1, matched_length, echo_output);
      return -1;
  }
  scanner_fatal_error("fatal flex scanner internal error--no action found");
}

}  // namespace

void escape_extended_name(const char* text) {
  token_text.assign(1, '\\');
  for (;;) {
    std::size_t plain = std::strcspn(text, "#");
    token_text.append(text, plain);
    if (text[plain] == 0) break;
    token_text.append("\\#");
    text += plain + 1;
  }
  std::size_t parenthesis = token_text.find('(');
  if (parenthesis == std::string::npos) {
    token_text.push_back('\\');
  } else {
    token_text.insert(parenthesis, 1, '\\');
  }
}

int next_token() {
  if (first_call) initialise_scanner();
  for (;;) {
    char* position = scan_position;
    *position = hold_char;
    int state = start_match(position);
    int rule;
    for (;;) {
      rule = accepted_rule(state);
      if (rule == 0) {
        // Back up to the longest text that a rule accepted.
        position = last_accepting_position;
        state = last_accepting_state;
        rule = accepted_rule(state);
      }
      if (rule != tables::end_of_buffer_rule) break;
      AfterEnd after = end_of_buffer(state, position);
      if (after == AfterEnd::INPUT_END) return END_OF_INPUT;
      if (after == AfterEnd::EXTEND) {
        auto* p = reinterpret_cast<unsigned char*>(position);
        state = run_automaton(Cursor(state), p);
        position = reinterpret_cast<char*>(p);
      }
    }
    matched_length = static_cast<std::size_t>(position - matched_text);
    hold_char = *position;
    *position = 0;
    scan_position = position;
    int token = run_action(rule);
    if (token >= 0) return token;
  }
}

void scanner_fatal_error(const char* message) {
  std::fprintf(stderr, "%s\n", message);
  std::exit(2);
}

void reset_scanner() {
  if (current_buffer != nullptr) {
    std::free(current_buffer->chars);
    std::free(current_buffer);
  }
  current_buffer = nullptr;
  first_call = true;
  start_condition = 0;
  start_cursor = Cursor();
  echo_output = nullptr;
  scanner_input = -1;
  scan_position = nullptr;
  matched_text = nullptr;
  matched_length = 0;
  hold_char = 0;
  chars_in_buffer = 0;
  last_accepting_state = tables::dead_state;
  last_accepting_position = nullptr;
  state_before_end = tables::dead_state;
  line_number = 1;
  token_text.clear();
}

}  // namespace kestrane
