// The scanner: the match loop over the generated automaton, the token
// actions, and the buffered input engine that feeds them.
//
// The buffer always ends in two zero bytes, and byte 0 takes every state to
// the end-of-buffer state, so the match loop tests no bounds. Only at a zero
// byte does end_of_buffer() decide whether the buffer ran out or the input
// itself holds a zero byte, which is then matched as a byte no rule names.
// The buffer is filled through the text reader, which folds stored line ends
// and stops at a byte 26 before the bytes reach it.

#include "scanner/scanner.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "scanner/scanner_tables.h"
#include "scanner/stay_run.h"
#include "scanner/text_reader.h"
#include "scanner/token_rules.h"

namespace kestrane {

std::string token_text;
long long line_number = 1;
int scanner_input = -1;

namespace {

namespace tables = scanner_tables;

enum BufferStatus { BUFFER_NEW = 0, BUFFER_NORMAL = 1, BUFFER_EOF_PENDING = 2 };
enum RefillResult { CONTINUE_SCAN = 0, END_OF_FILE = 1, LAST_MATCH = 2 };

// The buffer's characters come from malloc, so that it can grow by realloc.
struct InputBuffer {
  InputBuffer() = default;
  InputBuffer(const InputBuffer&) = delete;
  InputBuffer& operator=(const InputBuffer&) = delete;
  ~InputBuffer() { std::free(chars); }

  int stream = -1;
  // size + 2 bytes, the text and then two zero end markers, and
  // stay_read_slack bytes more for the wide loads of stay_run.h.
  char* chars = nullptr;
  char* position = nullptr;  // saved scan position
  std::size_t size = 0;
  std::size_t char_count = 0;  // read by the last refill
  int status = 0;
};

constexpr std::size_t initial_buffer_size = 16384;
constexpr std::size_t read_block_size = 8192;
constexpr std::size_t large_buffer_size = std::size_t{64} << 20;

using stay_run::stay_read_slack;

// The bytes allocated for a buffer of size: the text, its two zero end
// markers and the slack after them.
constexpr std::size_t allocated_bytes(std::size_t size) {
  return size + 2 + stay_read_slack;
}
// The largest size whose allocation a pointer difference can span.
constexpr std::size_t largest_buffer_size = PTRDIFF_MAX - allocated_bytes(0);

// Where the first request begins, before there is a buffer: a zero byte
// leads to the general path, which sets the scanner up.
char idle_input[allocated_bytes(0)] = {};

// The bytes of a buffer of size after its end markers, which the scan may
// read but never uses, are set, so that no read of them is of unset memory.
void clear_slack(char* chars, std::size_t size) {
  std::memset(chars + size + 2, 0, stay_read_slack);
}

// From here on a state is known by the offset of its row in tables::rows:
// a step is then one load, with no multiplication.
using Row = std::size_t;
constexpr Row row_of(int state) {
  return static_cast<Row>(state) * tables::row_width;
}
constexpr Row dead_row = row_of(tables::dead_state);
constexpr Row first_final_row = row_of(tables::first_final_state);
constexpr unsigned rule_mask = (1u << tables::rule_bits) - 1;

// Everything the scanner keeps between token requests but the three names of
// scanner.h. A default-made one is the scanner at program start.
struct ScannerState {
  // Read by every token request; kept together at the front.
  char* scan_position = idle_input;  // where the next match begins
  // The current condition's lead row (tables::lead).
  const tables::lead_type* lead_row = tables::lead[NORMAL];
  // The start state of the current condition: every match begins there.
  Row start_row = dead_row;
  bool first_call = true;
  // Set once a zero byte of the input has been matched: only then can a
  // match hold one, and its text need be searched for it.
  bool input_held_zero = false;
  int start_condition = 0;  // a start state; 0 until the first call

  char* matched_text = nullptr;
  std::size_t matched_length = 0;
  std::size_t chars_in_buffer = 0;
  Row last_accepting_state = dead_row;
  char* last_accepting_position = nullptr;
  // The state the automaton was in before it stepped onto the zero byte
  // that led to the end-of-buffer state: the state over the pending text.
  Row state_before_end = dead_row;
  std::unique_ptr<InputBuffer> current_buffer;
  // Line ends and the end of the text as the stored designs' platform read
  // them.
  TextReader source_text;
  std::FILE* echo_output = nullptr;
  std::string* echo_sink = nullptr;  // set by a test: echo here instead
  // Bytes of the read text that came before the buffer's first byte.
  std::size_t buffer_origin = 0;
};

constinit ScannerState scanner;

static_assert(tables::dead_state == 0 && tables::first_final_state > 1);
static_assert(tables::start_states[NORMAL] == 1);
static_assert(tables::condition_count == start_condition_count);
static_assert(tables::end_of_buffer_rule == token_rule_count + 1);
static_assert(tables::end_of_buffer_rule <= static_cast<int>(rule_mask));
// The leads must stay apart from the row offsets in the lead table.
static_assert(LEAD_GENERAL == tables::general_lead);
static_assert(LEAD_GENERAL < tables::row_width);
static_assert(tables::state_count * tables::row_width <= 1 << lead_token_shift);
static_assert(LEAD_SKIP == 0 && LEAD_NEW_LINE == 1 && LEAD_GENERAL == 2);

// The match loop stops on reaching the dead state or a final state: neither
// has a transition on any byte but 0, so the byte after it is not read.
inline bool is_final(Row state) { return state - 1 >= first_final_row - 1; }

inline Row step(Row state, unsigned byte_class) {
  return tables::rows[state + byte_class];
}

inline unsigned state_info(Row state) {
  return tables::rows[state + tables::info_column];
}
inline int accepted_rule(Row state) {
  return static_cast<int>(state_info(state) & rule_mask);
}
inline unsigned state_tag(Row state) {
  return state_info(state) >> tables::rule_bits;
}

// No rule has a tag above TAG_NAME_TEXT, so that one compare of a state's
// info tells a name.
constexpr bool name_text_is_the_last_tag() {
  for (const TokenRule& rule : token_rules) {
    if (rule_tag(rule.action) > TAG_NAME_TEXT) return false;
  }
  return true;
}
static_assert(name_text_is_the_last_tag());
constexpr unsigned name_text_info = unsigned{TAG_NAME_TEXT}
                                    << tables::rule_bits;

// The token of each rule, indexed by the rule itself, of a type that tells
// the compiler it is none of the negative codes of scan_quickly.
constexpr std::array<std::uint16_t, token_rule_count + 1> make_rule_tokens() {
  std::array<std::uint16_t, token_rule_count + 1> tokens{};
  for (std::size_t r = 1; r <= token_rule_count; ++r) {
    tokens[r] = static_cast<std::uint16_t>(token_rules[r - 1].token);
  }
  return tokens;
}
constexpr std::array<std::uint16_t, token_rule_count + 1> rule_tokens =
    make_rule_tokens();

void begin(StartCondition condition) {
  scanner.start_condition = tables::start_states[condition];
  scanner.start_row = row_of(scanner.start_condition);
  scanner.lead_row = tables::lead[condition];
}

// --- The input engine ---

void load_buffer_state() {
  scanner.chars_in_buffer = scanner.current_buffer->char_count;
  scanner.matched_text = scanner.scan_position =
      scanner.current_buffer->position;
  scanner_input = scanner.current_buffer->stream;
}

void flush_buffer(InputBuffer* buffer) {
  if (buffer == nullptr) return;
  buffer->char_count = 0;
  buffer->chars[0] = 0;
  buffer->chars[1] = 0;
  buffer->position = buffer->chars;
  buffer->status = BUFFER_NEW;
  if (buffer == scanner.current_buffer.get()) load_buffer_state();
}

void init_buffer(InputBuffer* buffer, int stream) {
  flush_buffer(buffer);
  buffer->stream = stream;
}

std::unique_ptr<InputBuffer> create_input_buffer(int stream, std::size_t size) {
  std::unique_ptr<InputBuffer> buffer(new (std::nothrow) InputBuffer);
  if (buffer == nullptr) {
    scanner_fatal_error("out of dynamic memory in yy_create_buffer()");
  }
  buffer->size = size;
  buffer->chars = static_cast<char*>(std::malloc(allocated_bytes(size)));
  if (buffer->chars == nullptr) {
    scanner_fatal_error("out of dynamic memory in yy_create_buffer()");
  }
  clear_slack(buffer->chars, size);
  init_buffer(buffer.get(), stream);
  return buffer;
}

void restart_input(int stream) {
  if (scanner.current_buffer == nullptr) {
    scanner.current_buffer =
        create_input_buffer(scanner_input, initial_buffer_size);
  }
  init_buffer(scanner.current_buffer.get(), stream);
  load_buffer_state();
}

std::size_t read_input(char* into, std::size_t count) {
  ssize_t got = scanner.source_text.read(scanner_input, into, count);
  if (got < 0) scanner_fatal_error("input in flex scanner failed");
  return static_cast<std::size_t>(got);
}

// Moves the pending text (the unfinished token, up to the end marker) to the
// front of the buffer and reads more after it.
RefillResult refill_buffer() {
  InputBuffer* buffer = scanner.current_buffer.get();
  if (scanner.scan_position > buffer->chars + scanner.chars_in_buffer + 1) {
    scanner_fatal_error(
        "fatal flex scanner internal error--end of buffer missed");
  }
  std::size_t pending = static_cast<std::size_t>(scanner.scan_position -
                                                 scanner.matched_text - 1);
  std::size_t scan_offset =
      static_cast<std::size_t>(scanner.scan_position - scanner.matched_text);
  std::size_t accepting_offset = static_cast<std::size_t>(
      scanner.last_accepting_position - scanner.matched_text);
  // A token that began at the front stays there, so a long token is not
  // moved again at each refill.
  if (scanner.matched_text != buffer->chars) {
    scanner.buffer_origin +=
        static_cast<std::size_t>(scanner.matched_text - buffer->chars);
    std::memmove(buffer->chars, scanner.matched_text, pending);
  }

  std::size_t count = 0;
  if (buffer->status == BUFFER_EOF_PENDING) {
    buffer->char_count = 0;
  } else {
    // The text reader needs room for two bytes: a carriage return it held
    // back from the last read and the byte that decides it.
    while (buffer->size <= pending + 2) {
      // Double while small; a large buffer grows by a quarter, so that a
      // huge token does not hold up to twice its size of address space.
      std::size_t grown = buffer->size < large_buffer_size
                              ? buffer->size * 2
                              : buffer->size + buffer->size / 4;
      if (grown > largest_buffer_size) grown = largest_buffer_size;
      char* chars = nullptr;
      if (grown > buffer->size) {
        chars = static_cast<char*>(
            std::realloc(buffer->chars, allocated_bytes(grown)));
      }
      if (chars == nullptr) {
        scanner_fatal_error("fatal error - scanner input buffer overflow");
      }
      buffer->chars = chars;
      buffer->size = grown;
      clear_slack(chars, grown);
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
  scanner.chars_in_buffer = pending + count;
  buffer->chars[scanner.chars_in_buffer] = 0;
  buffer->chars[scanner.chars_in_buffer + 1] = 0;
  scanner.matched_text = buffer->chars;
  scanner.scan_position = scanner.matched_text + scan_offset;
  scanner.last_accepting_position = scanner.matched_text + accepting_offset;
  return result;
}

// Gives back a buffer that grew for a long token once the token's action
// has copied what it needs: the unread text after the token moves to the
// front of a buffer of the first size. Done before the token is returned,
// so that the buffer and a copy the parser's actions make of the text are
// never held together.
[[gnu::noinline, gnu::cold]] void shrink_buffer() {
  InputBuffer* buffer = scanner.current_buffer.get();
  const std::size_t unread =
      buffer->chars + scanner.chars_in_buffer - scanner.scan_position;
  // Room for a refill's two bytes after it (see refill_buffer).
  if (unread + 2 >= initial_buffer_size) return;
  scanner.buffer_origin +=
      static_cast<std::size_t>(scanner.scan_position - buffer->chars);
  // With the two end markers.
  std::memmove(buffer->chars, scanner.scan_position, unread + 2);
  if (auto* chars = static_cast<char*>(
          std::realloc(buffer->chars, allocated_bytes(initial_buffer_size)))) {
    buffer->chars = chars;
    buffer->size = initial_buffer_size;
    clear_slack(chars, initial_buffer_size);
  }
  buffer->char_count = unread;
  scanner.chars_in_buffer = unread;
  buffer->position = buffer->chars;
  scanner.scan_position = scanner.matched_text = buffer->chars;
  scanner.last_accepting_position = buffer->chars;
}

// The automaton's state over the text from matched_text to scan_position.
// The match loop reached it already, before the end-of-buffer step;
// walking the text again at every refill would make a token that spans many
// refills take time quadratic in its length.
Row recover_state() { return scanner.state_before_end; }

// The step on a zero byte of the input, taken as a byte no rule names; 0
// when the token cannot take it.
Row try_nul_transition(Row state) {
  if (accepted_rule(state) != 0) {
    scanner.last_accepting_state = state;
    scanner.last_accepting_position = scanner.scan_position;
  }
  Row next = step(state, tables::catch_all_class);
  return next == dead_row ? 0 : next;
}

[[gnu::noinline, gnu::cold]] void initialise_scanner() {
  scanner.first_call = false;
  if (scanner.start_condition == 0) begin(NORMAL);
  if (scanner_input < 0) scanner_input = STDIN_FILENO;
  if (scanner.echo_output == nullptr) scanner.echo_output = stdout;
  if (scanner.current_buffer == nullptr) {
    scanner.current_buffer =
        create_input_buffer(scanner_input, initial_buffer_size);
  }
  load_buffer_state();
}

// --- The match loop ---

// Runs the automaton from state over the bytes from p on, until it reaches
// a state where every match ends; accepting and accepting_position follow
// the last accepting state and the position after its text, before the
// state that the last step left.
//
// Long runs of text (names, comments, extended names) stay in one state:
// the bytes that leave a state where it is are passed over without a step,
// and the bookkeeping is done only when the state changes: the last
// accepting state and the position after its text are needed only from
// the step that leaves it.
inline Row run_automaton(Row state, unsigned char*& p, Row& accepting,
                         char*& accepting_position, Row& before) {
  for (;;) {
    // Byte 0 leaves every state: this too stops at the end markers. Most
    // states here, those of the pragmas, have no stay bit.
    const unsigned stay = tables::rows[state + tables::stay_column];
    if (stay != 0) p += stay_run::pass(p, stay) - p;
    Row next = step(state, tables::byte_class[*p++]);
    if (next == state) continue;
    if (accepted_rule(state) != 0) {
      accepting = state;
      accepting_position = reinterpret_cast<char*>(p - 1);
    }
    before = state;
    state = next;
    if (is_final(state)) return state;
  }
}

enum class AfterEnd { EXTEND, CHOOSE, INPUT_END };

// The end-of-buffer action. position is just past the zero byte that was
// reached. Either the match goes on from state at position (EXTEND), or the
// rule is chosen from state with the match ending at position (CHOOSE), or
// the input has ended. Kept out of line: it runs once per read block, and
// the match loop it would join needs its registers.
[[gnu::noinline, gnu::cold]] AfterEnd end_of_buffer(Row& state,
                                                    char*& position) {
  std::size_t matched =
      static_cast<std::size_t>(position - scanner.matched_text - 1);
  InputBuffer* buffer = scanner.current_buffer.get();
  if (buffer->status == BUFFER_NEW) {
    scanner.chars_in_buffer = buffer->char_count;
    buffer->stream = scanner_input;
    buffer->status = BUFFER_NORMAL;
  }
  if (position <= buffer->chars + scanner.chars_in_buffer) {
    // A zero byte of the input.
    scanner.input_held_zero = true;
    scanner.scan_position = scanner.matched_text + matched;
    state = recover_state();
    Row next = try_nul_transition(state);
    if (next != 0) {
      position = ++scanner.scan_position;
      state = next;
      return is_final(state) ? AfterEnd::CHOOSE : AfterEnd::EXTEND;
    }
    position = scanner.scan_position;
    return AfterEnd::CHOOSE;
  }
  scanner.scan_position = position;
  switch (refill_buffer()) {
    case END_OF_FILE:
      scanner.scan_position = scanner.matched_text;
      return AfterEnd::INPUT_END;
    case CONTINUE_SCAN:
      scanner.scan_position = scanner.matched_text + matched;
      state = recover_state();
      position = scanner.scan_position;
      return AfterEnd::EXTEND;
    case LAST_MATCH:
      scanner.scan_position =
          scanner.current_buffer->chars + scanner.chars_in_buffer;
      state = recover_state();
      position = scanner.scan_position;
      return AfterEnd::CHOOSE;
  }
  return AfterEnd::INPUT_END;
}

// Takes the match on from the end-of-buffer state: refills, zero bytes of
// the input and the end of the input. Returns the rule chosen, with state
// and position where the match ends, or -1 at the end of the input.
[[gnu::noinline, gnu::cold]] int finish_at_end_of_buffer(Row& state,
                                                         char*& position) {
  for (;;) {
    AfterEnd after = end_of_buffer(state, position);
    if (after == AfterEnd::INPUT_END) return -1;
    if (after == AfterEnd::EXTEND) {
      auto* p = reinterpret_cast<unsigned char*>(position);
      state = run_automaton(state, p, scanner.last_accepting_state,
                            scanner.last_accepting_position,
                            scanner.state_before_end);
      position = reinterpret_cast<char*>(p);
    }
    int rule = accepted_rule(state);
    if (rule == 0) {
      // Back up to the longest text that a rule accepted.
      position = scanner.last_accepting_position;
      state = scanner.last_accepting_state;
      rule = accepted_rule(state);
    }
    if (rule != tables::end_of_buffer_rule) return rule;
  }
}

// --- The token actions ---

// The length of the match up to its first zero byte.
std::size_t text_length() {
  if (!scanner.input_held_zero) return scanner.matched_length;
  const void* zero =
      std::memchr(scanner.matched_text, 0, scanner.matched_length);
  return zero == nullptr
             ? scanner.matched_length
             : static_cast<std::size_t>(static_cast<const char*>(zero) -
                                        scanner.matched_text);
}

void cut_at_parenthesis() {
  std::size_t at = token_text.find('(');
  if (at != std::string::npos) token_text.resize(at);
}

// Runs the action of a rule: the token to return, or -1 to scan on. The
// frequent rules are taken in next_token itself.
[[gnu::noinline]] int run_action(int rule) {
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
      token_text.append(scanner.matched_text, text_length());
      return -1;
    case RuleAction::CLOSE_COMMENT:
      begin(NORMAL);
      ++line_number;
      return r.token;
    case RuleAction::BRACE:
      token_text.assign("# ");
      token_text += scanner.matched_text[0];
      return r.token;
    case RuleAction::NAME_TEXT:
      token_text.assign(scanner.matched_text, text_length());
      return r.token;
    case RuleAction::NAME_CUT:
      token_text.assign(scanner.matched_text, text_length());
      cut_at_parenthesis();
      return r.token;
    case RuleAction::OPEN_LIST:
      token_text.assign(scanner.matched_text, text_length());
      begin(INDEX_LIST);
      return -1;
    case RuleAction::EXTENDED:
      escape_extended_name(scanner.matched_text);
      return r.token;
    case RuleAction::EXTENDED_CUT:
      escape_extended_name(scanner.matched_text);
      cut_at_parenthesis();
      return r.token;
    case RuleAction::EXTENDED_OPEN_LIST:
      escape_extended_name(scanner.matched_text);
      begin(INDEX_LIST);
      return -1;
    case RuleAction::CLOSE_LIST:
      token_text.append(scanner.matched_text, text_length());
      begin(NORMAL);
      return r.token;
    case RuleAction::ECHO:
      if (scanner.echo_sink != nullptr) {
        scanner.echo_sink->append(scanner.matched_text, scanner.matched_length);
      } else {
        std::fwrite(scanner.matched_text, 1, scanner.matched_length,
                    scanner.echo_output);
      }
      return -1;
  }
  scanner_fatal_error("fatal flex scanner internal error--no action found");
}

// Copies length bytes in overlapping moves of 2, 4 or 8 bytes, a loop of
// them past 8, and calls nothing, so that the quick path and
// take_longer_name need no stack frame (netlist/short_copy.h's copy_short
// calls memcpy past 32 bytes).
inline void copy_in_words(char* to, const char* from, std::size_t length) {
  if (length - 4 <= 4) {
    std::memcpy(to, from, 4);
    std::memcpy(to + length - 4, from + length - 4, 4);
  } else if (length > 8) {
    for (std::size_t done = 0; done + 8 < length; done += 8) {
      std::memcpy(to + done, from + done, 8);
    }
    std::memcpy(to + length - 8, from + length - 8, 8);
  } else if (length >= 2) {
    std::memcpy(to, from, 2);
    std::memcpy(to + length - 2, from + length - 2, 2);
  } else if (length == 1) {
    to[0] = from[0];
  }
}

// Runs the action of the rule that state accepts, for the match from begin
// to end; returns the token, or -1 to scan on. The match is a
// zero-terminated string in the buffer while its action runs; the byte
// after it is put back afterwards, so that between calls the buffer holds
// the input as read.
int take_match(char* begin, Row state, char* end) {
  scanner.matched_text = begin;
  scanner.matched_length = static_cast<std::size_t>(end - begin);
  scanner.scan_position = end;
  const int rule = accepted_rule(state);
  const unsigned tag = state_tag(state);
  if (tag == TAG_RETURN) {
    return rule_tokens[static_cast<std::size_t>(rule)];
  }
  if (tag == TAG_NAME_TEXT) {
    token_text.assign(begin, text_length());
    return NAME;
  }
  const char byte_after = *end;
  *end = 0;
  const int token = run_action(rule);
  *end = byte_after;
  return token;
}

// The general path: takes the match on from state, with the text from
// begin up to p read, through refills and backing up to its action (see
// take_match).
[[gnu::noinline]] int finish_match(char* begin, Row state, unsigned char* p) {
  scanner.matched_text = begin;
  // The states before state accept nothing: a start state, or a start
  // state and the one byte after it.
  Row accepting = dead_row;
  char* accepting_position = begin;
  Row before = scanner.start_row;
  state = run_automaton(state, p, accepting, accepting_position, before);
  char* end = reinterpret_cast<char*>(p);
  int rule = accepted_rule(state);
  if (rule == 0) {
    // Back up to the longest text that a rule accepted.
    end = accepting_position;
    state = accepting;
    rule = accepted_rule(state);
  }
  if (rule == tables::end_of_buffer_rule) {
    scanner.last_accepting_state = accepting;
    scanner.last_accepting_position = accepting_position;
    scanner.state_before_end = before;
    rule = finish_at_end_of_buffer(state, end);
    if (rule < 0) return END_OF_INPUT;
    begin = scanner.matched_text;
    if (scanner.current_buffer->size > initial_buffer_size) [[unlikely]] {
      const int token = take_match(begin, state, end);
      shrink_buffer();
      return token;
    }
  }
  return take_match(begin, state, end);
}

// Copies a name of length bytes, no more than width and below
// token_text_room, into token_text's buffer to in one move of width bytes,
// with the bytes after the name, which the buffer's end markers and slack
// keep within it; the zero byte then ends it.
template <std::size_t width>
[[gnu::always_inline]] inline void move_whole(char* to, const char* from,
                                              std::size_t length) {
  char bytes[width];
  std::memcpy(bytes, from, width);
  std::memcpy(to, bytes, width);
  to[length] = 0;
}

// What scan_quickly returns when it has no token yet.
enum : int {
  GENERAL_PATH = -1,  // finish_match takes the match on
  LONGER_NAME = -2,   // a name from begin to p, longer than token_text
  MATCHED = -3,       // the match from begin to p, accepted by state
};

// A name that grows token_text by more than this goes to assign: byte by
// byte it would cost more than the call.
constexpr std::size_t pushed_growth_limit = 8;

[[gnu::noinline]] int assign_name(const char* begin, std::size_t length) {
  token_text.assign(begin, length);
  return NAME;
}

// Sets token_text to a name longer than its current length. A few bytes
// more within the capacity are pushed one at a time: push_back then calls
// nothing, so that this needs no stack frame.
[[gnu::noinline]] int take_longer_name(const char* begin,
                                       const unsigned char* end) {
  const auto length =
      static_cast<std::size_t>(reinterpret_cast<const char*>(end) - begin);
  // A name that the short-string buffer holds needs no look at the
  // capacity.
  const bool moved_whole = token_text_room >= 16 && length < 16;
  if (length - token_text.size() > pushed_growth_limit ||
      (!moved_whole && length > token_text.capacity())) {
    return assign_name(begin, length);
  }
  do {
    // True as length is within the capacity; said so that push_back's
    // growing path, and its call, fall away.
    if (token_text.size() + 1 > token_text.capacity()) __builtin_unreachable();
    token_text.push_back(0);
  } while (token_text.size() < length);
  char* const to = token_text.data();
  if (moved_whole) {
    move_whole<16>(to, begin, length);
  } else {
    copy_in_words(to, begin, length);
  }
  return NAME;
}

// The quick path, for the most frequent matches: the blanks and line ends
// between tokens and the one-byte tokens, a load each with no step of the
// automaton; then names and the tokens that the byte after them ends, in
// one stay loop, where that byte leads nowhere: the match is then all the
// text read and there is nothing to back up to. Returns the token, or one
// of the codes above with begin, state and p set.
// What it keeps: it calls no function, so that next_token, which inlines
// it, needs no stack frame; whatever needs a call goes to take_longer_name
// or to the general path. A name is copied here only when it is no longer
// than token_text, so that setting the length only shrinks it. whole_moves
// (next_token's copy alone) copies a name of up to 8 bytes in one move;
// scan_on's copy does without, as its general-path matches would pay for
// the registers the move holds (bench/README.md has the counts).
template <bool whole_moves>
[[gnu::always_inline]] inline int scan_quickly(char*& begin, Row& state,
                                               unsigned char*& p) {
  p = reinterpret_cast<unsigned char*>(scanner.scan_position);
  const tables::lead_type* const lead = scanner.lead_row;
  unsigned entry = lead[*p];
  // A blank costs one compare: the line ends and LEAD_GENERAL, rarer, are
  // told apart from the row offsets only after the token leads. The hint
  // only keeps the blank loop out of the straight path, which a token with
  // no blank before it then takes without a jump, wherever this is inlined.
  if (entry == LEAD_SKIP) [[unlikely]] {
    do entry = lead[*++p];
    while (entry == LEAD_SKIP);
  }
  for (;;) {
    if (entry >= 1u << lead_token_shift) {
      scanner.scan_position = reinterpret_cast<char*>(p + 1);
      return static_cast<int>(entry >> lead_token_shift);
    }
    if (entry > LEAD_GENERAL) break;
    if (entry == LEAD_GENERAL) {
      // A zero byte, or a byte that is a match by itself with an action.
      begin = reinterpret_cast<char*>(p);
      state = scanner.start_row;
      return GENERAL_PATH;
    }
    ++line_number;
    do entry = lead[*++p];
    while (entry == LEAD_SKIP);
  }
  begin = reinterpret_cast<char*>(p);
  state = entry;
  ++p;
  const unsigned stay = tables::rows[state + tables::stay_column];
  p += stay_run::pass(p, stay) - p;
  const unsigned bits = tables::stay_bytes[*p];
  if (!(bits & stay << tables::stay_bit_count) &&
      step(state, tables::byte_class[*p]) != dead_row) {
    return GENERAL_PATH;
  }
  const unsigned info = state_info(state);
  if (info >= name_text_info) {
    scanner.scan_position = reinterpret_cast<char*>(p);
    const std::size_t length =
        static_cast<std::size_t>(reinterpret_cast<char*>(p) - begin);
    if (length > token_text.size()) return LONGER_NAME;
    // Shrinking sets the length and the terminator, and calls nothing.
    token_text.resize(length);
    char* const to = token_text.data();
    if (whole_moves && token_text_room > 8 && length <= 8) {
      move_whole<8>(to, begin, length);
    } else {
      copy_in_words(to, begin, length);
    }
    return NAME;
  }
  if (info >> tables::rule_bits == TAG_RETURN) {
    scanner.scan_position = reinterpret_cast<char*>(p);
    return rule_tokens[info & rule_mask];
  }
  return accepted_rule(state) != 0 ? MATCHED : GENERAL_PATH;
}

// Runs matches through the general path and the quick one until one gives
// a token.
[[gnu::noinline]] int scan_on(char* begin, Row state, unsigned char* p) {
  if (scanner.first_call) [[unlikely]] {
    // Until then the scan position is idle_input, where every condition
    // leads to the general path.
    initialise_scanner();
    return next_token();
  }
  for (;;) {
    int token;
    const Row next = step(state, tables::byte_class[*p]);
    if (next > first_final_row && reinterpret_cast<char*>(p) == begin) {
      // From the start state, one byte with an action that is a match by
      // itself: nothing to run.
      token = take_match(begin, next, begin + 1);
    } else {
      token = finish_match(begin, state, p);
    }
    if (token >= 0) return token;
    for (;;) {
      token = scan_quickly<false>(begin, state, p);
      if (token >= 0) return token;
      if (token == LONGER_NAME) return take_longer_name(begin, p);
      if (token != MATCHED) break;
      token = take_match(begin, state, reinterpret_cast<char*>(p));
      if (token >= 0) return token;
    }
  }
}

}  // namespace

void escape_extended_name(const char* text) {
  const std::size_t length = std::strlen(text);
  const char* const end = text + length;
  // Sized at once where the worst case might not fit: growing by doubling
  // would hold the old text and twice its size together, for a huge name.
  if (token_text.capacity() < 2 * length + 2) {
    token_text.clear();
    token_text.reserve(length + 2 +
                       static_cast<std::size_t>(std::count(text, end, '#')));
  }
  token_text.assign(1, '\\');
  for (;;) {
    const void* hash =
        std::memchr(text, '#', static_cast<std::size_t>(end - text));
    if (hash == nullptr) break;
    const auto* at = static_cast<const char*>(hash);
    token_text.append(text, static_cast<std::size_t>(at - text));
    token_text.append("\\#", 2);
    text = at + 1;
  }
  token_text.append(text, static_cast<std::size_t>(end - text));
  std::size_t parenthesis = token_text.find('(');
  if (parenthesis == std::string::npos) {
    token_text.push_back('\\');
  } else {
    token_text.insert(parenthesis, 1, '\\');
  }
}

int next_token() {
  char* begin;
  Row state;
  unsigned char* p;
  const int token = scan_quickly<true>(begin, state, p);
  if (token >= 0) return token;
  if (token == LONGER_NAME) return take_longer_name(begin, p);
  return scan_on(begin, state, p);
}

void scanner_fatal_error(const char* message) {
  std::fprintf(stderr, "%s\n", message);
  std::exit(2);
}

void reset_scanner() {
  scanner = ScannerState{};
  token_text = std::string();
  line_number = 1;
  scanner_input = -1;
}

void scan_string(std::string_view text) {
  scanner.source_text = TextReader(text);
}

void echo_into(std::string* sink) { scanner.echo_sink = sink; }

std::size_t scan_offset() {
  if (scanner.current_buffer == nullptr) return 0;
  return scanner.buffer_origin +
         static_cast<std::size_t>(scanner.scan_position -
                                  scanner.current_buffer->chars);
}

}  // namespace kestrane
