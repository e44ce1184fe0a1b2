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

namespace scanning {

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

void FreeBuffer::operator()(InputBuffer* buffer) const { delete buffer; }

}  // namespace scanning

namespace {

using namespace scanning;
namespace tables = scanner_tables;

enum BufferStatus { BUFFER_NEW = 0, BUFFER_NORMAL = 1, BUFFER_EOF_PENDING = 2 };

constexpr std::size_t initial_buffer_size = 16384;
constexpr std::size_t read_block_size = 8192;
constexpr std::size_t large_buffer_size = std::size_t{64} << 20;

using stay_run::stay_read_slack;
// A name left in the buffer is read in one 16-byte move where the token
// text would be (text_view): the slack after the buffer's end holds it.
static_assert(stay_read_slack >= token_text_room);

// The bytes allocated for a buffer of size: the text, its two zero end
// markers and the slack after them.
constexpr std::size_t allocated_bytes(std::size_t size) {
  return size + 2 + stay_read_slack;
}
// The largest size whose allocation a pointer difference can span.
constexpr std::size_t largest_buffer_size = PTRDIFF_MAX - allocated_bytes(0);

// The bytes of a buffer of size after its end markers, which the scan may
// read but never uses, are set, so that no read of them is of unset memory.
void clear_slack(char* chars, std::size_t size) {
  std::memset(chars + size + 2, 0, stay_read_slack);
}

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

// No rule has a tag above TAG_NAME_TEXT, so that one compare of a state's
// info tells a name.
constexpr bool name_text_is_the_last_tag() {
  for (const TokenRule& rule : token_rules) {
    if (rule_tag(rule.action) > TAG_NAME_TEXT) return false;
  }
  return true;
}
static_assert(name_text_is_the_last_tag());

}  // namespace

template <bool with_places>
void BasicScanner<with_places>::begin(int condition) {
  start_condition_ = tables::start_states[condition];
  start_row_ = row_of(start_condition_);
  lead_row_ = tables::lead[condition];
}

// --- The input engine ---

template <bool with_places>
void BasicScanner<with_places>::load_buffer_state() {
  chars_in_buffer_ = current_buffer_->char_count;
  matched_text_ = scan_position_ = current_buffer_->position;
  input_ = current_buffer_->stream;
}

template <bool with_places>
void BasicScanner<with_places>::flush_buffer(InputBuffer* buffer) {
  if (buffer == nullptr) return;
  buffer->char_count = 0;
  buffer->chars[0] = 0;
  buffer->chars[1] = 0;
  buffer->position = buffer->chars;
  buffer->status = BUFFER_NEW;
  if (buffer == current_buffer_.get()) load_buffer_state();
}

template <bool with_places>
void BasicScanner<with_places>::init_buffer(InputBuffer* buffer, int stream) {
  flush_buffer(buffer);
  buffer->stream = stream;
}

template <bool with_places>
std::unique_ptr<InputBuffer, scanning::FreeBuffer>
BasicScanner<with_places>::create_input_buffer(int stream, std::size_t size) {
  std::unique_ptr<InputBuffer, scanning::FreeBuffer> buffer(new (std::nothrow)
                                                                InputBuffer);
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

template <bool with_places>
void BasicScanner<with_places>::restart_input(int stream) {
  if (current_buffer_ == nullptr) {
    current_buffer_ = create_input_buffer(input_, initial_buffer_size);
  }
  init_buffer(current_buffer_.get(), stream);
  load_buffer_state();
}

template <bool with_places>
std::size_t BasicScanner<with_places>::read_input(char* into,
                                                  std::size_t count) {
  ssize_t got = source_text_.read(input_, into, count);
  if (got < 0) scanner_fatal_error("input in flex scanner failed");
  return static_cast<std::size_t>(got);
}

// Moves the pending text (the unfinished token, up to the end marker) to the
// front of the buffer and reads more after it.
template <bool with_places>
typename BasicScanner<with_places>::RefillResult
BasicScanner<with_places>::refill_buffer() {
  InputBuffer* buffer = current_buffer_.get();
  if (scan_position_ > buffer->chars + chars_in_buffer_ + 1) {
    scanner_fatal_error(
        "fatal flex scanner internal error--end of buffer missed");
  }
  std::size_t pending =
      static_cast<std::size_t>(scan_position_ - matched_text_ - 1);
  std::size_t scan_offset =
      static_cast<std::size_t>(scan_position_ - matched_text_);
  std::size_t accepting_offset =
      static_cast<std::size_t>(last_accepting_position_ - matched_text_);
  // With places, the earlier matches of a token not yet ended stay in the
  // buffer before the match, so that the token's text can be shown whole.
  std::size_t kept = 0;  // stays 0 without places
  if constexpr (with_places) {
    if (token_open_) {
      kept = static_cast<std::size_t>(matched_text_ - buffer->chars) -
             token_first_;
    }
  }
  char* const front = matched_text_ - kept;
  // A token that began at the front stays there, so a long token is not
  // moved again at each refill.
  if constexpr (with_places) walk_before_move(front);
  if (front != buffer->chars) {
    buffer_origin_ += static_cast<std::size_t>(front - buffer->chars);
    std::memmove(buffer->chars, front, kept + pending);
  }
  if constexpr (with_places) token_first_ = 0;

  std::size_t count = 0;
  if (buffer->status == BUFFER_EOF_PENDING) {
    buffer->char_count = 0;
  } else {
    // The text reader needs room for two bytes: a carriage return it held
    // back from the last read and the byte that decides it.
    while (buffer->size <= kept + pending + 2) {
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
    std::size_t free = buffer->size - kept - pending - 1;
    count = read_input(buffer->chars + kept + pending,
                       free < read_block_size ? free : read_block_size);
    buffer->char_count = count;
  }

  RefillResult result = CONTINUE_SCAN;
  if (count == 0) reached_end_ = true;
  if (count == 0 && pending == 0) {
    result = END_OF_FILE;
    ended_between_tokens_ =
        !matched_at_end_ && start_condition_ == tables::start_states[NORMAL];
    if constexpr (with_places) {
      // The text ends inside the token: its bytes are kept aside.
      // (Asked again after the end, it has nothing more to keep.)
      if (token_open_ && kept > 0) unfinished_text_.assign(buffer->chars, kept);
      walk_before_move(buffer->chars + kept);
      buffer_origin_ += kept;
      kept = 0;
    }
    restart_input(input_);
  } else if (count == 0) {
    result = LAST_MATCH;
    matched_at_end_ = true;
    buffer->status = BUFFER_EOF_PENDING;
  }
  chars_in_buffer_ = kept + pending + count;
  buffer->chars[chars_in_buffer_] = 0;
  buffer->chars[chars_in_buffer_ + 1] = 0;
  matched_text_ = buffer->chars + kept;
  scan_position_ = matched_text_ + scan_offset;
  last_accepting_position_ = matched_text_ + accepting_offset;
  return result;
}

// Gives back a buffer that grew for a long token once the token's action
// has copied what it needs: the unread text after the token moves to the
// front of a buffer of the first size. Done before the token is returned,
// so that the buffer and a copy the parser's actions make of the text are
// never held together.
template <bool with_places>
[[gnu::noinline, gnu::cold]] void BasicScanner<with_places>::shrink_buffer() {
  InputBuffer* buffer = current_buffer_.get();
  const std::size_t unread = buffer->chars + chars_in_buffer_ - scan_position_;
  // Room for a refill's two bytes after it (see refill_buffer).
  if (unread + 2 >= initial_buffer_size) return;
  // With places the token's text is shown from the buffer until the next
  // request: the buffer keeps its size.
  if constexpr (with_places) return;
  buffer_origin_ += static_cast<std::size_t>(scan_position_ - buffer->chars);
  // With the two end markers.
  std::memmove(buffer->chars, scan_position_, unread + 2);
  if (auto* chars = static_cast<char*>(
          std::realloc(buffer->chars, allocated_bytes(initial_buffer_size)))) {
    buffer->chars = chars;
    buffer->size = initial_buffer_size;
    clear_slack(chars, initial_buffer_size);
  }
  buffer->char_count = unread;
  chars_in_buffer_ = unread;
  buffer->position = buffer->chars;
  scan_position_ = matched_text_ = buffer->chars;
  last_accepting_position_ = buffer->chars;
}

// The step on a zero byte of the input, taken as a byte no rule names; 0
// when the token cannot take it.
template <bool with_places>
typename BasicScanner<with_places>::Row
BasicScanner<with_places>::try_nul_transition(Row state) {
  if (accepted_rule(state) != 0) {
    last_accepting_state_ = state;
    last_accepting_position_ = scan_position_;
  }
  Row next = step(state, tables::catch_all_class);
  return next == dead_row ? 0 : next;
}

// Sets the scanner up on the first request and gives its token.
template <bool with_places>
[[gnu::noinline, gnu::cold]] int
BasicScanner<with_places>::initialise_scanner() {
  first_call_ = false;
  if (start_condition_ == 0) begin(NORMAL);
  if (current_buffer_ == nullptr) {
    current_buffer_ = create_input_buffer(input_, initial_buffer_size);
  }
  load_buffer_state();
  // Out of scan_on's line, so that the request built in here does not
  // weigh on the general path's registers.
  return next();
}

// --- The match loop ---

namespace {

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
[[gnu::always_inline]] inline Row run_automaton(Row state, unsigned char*& p,
                                                Row& accepting,
                                                char*& accepting_position,
                                                Row& before) {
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

}  // namespace

// The end-of-buffer action. position is just past the zero byte that was
// reached. Either the match goes on from state at position (EXTEND), or the
// rule is chosen from state with the match ending at position (CHOOSE), or
// the input has ended. Kept out of line: it runs once per read block, and
// the match loop it would join needs its registers.
template <bool with_places>
[[gnu::noinline, gnu::cold]] typename BasicScanner<with_places>::AfterEnd
BasicScanner<with_places>::end_of_buffer(Row& state, char*& position) {
  std::size_t matched = static_cast<std::size_t>(position - matched_text_ - 1);
  InputBuffer* buffer = current_buffer_.get();
  if (buffer->status == BUFFER_NEW) {
    chars_in_buffer_ = buffer->char_count;
    buffer->stream = input_;
    buffer->status = BUFFER_NORMAL;
  }
  if (position <= buffer->chars + chars_in_buffer_) {
    // A zero byte of the input.
    input_held_zero_ = true;
    scan_position_ = matched_text_ + matched;
    state = recover_state();
    Row next = try_nul_transition(state);
    if (next != 0) {
      position = ++scan_position_;
      state = next;
      return is_final(state) ? AfterEnd::CHOOSE : AfterEnd::EXTEND;
    }
    position = scan_position_;
    return AfterEnd::CHOOSE;
  }
  scan_position_ = position;
  switch (refill_buffer()) {
    case END_OF_FILE:
      scan_position_ = matched_text_;
      return AfterEnd::INPUT_END;
    case CONTINUE_SCAN:
      scan_position_ = matched_text_ + matched;
      state = recover_state();
      position = scan_position_;
      return AfterEnd::EXTEND;
    case LAST_MATCH:
      scan_position_ = current_buffer_->chars + chars_in_buffer_;
      state = recover_state();
      position = scan_position_;
      return AfterEnd::CHOOSE;
  }
  return AfterEnd::INPUT_END;
}

// Takes the match on from the end-of-buffer state: refills, zero bytes of
// the input and the end of the input. Returns the rule chosen, with state
// and position where the match ends, or -1 at the end of the input.
template <bool with_places>
[[gnu::noinline, gnu::cold]] int
BasicScanner<with_places>::finish_at_end_of_buffer(Row& state,
                                                   char*& position) {
  for (;;) {
    AfterEnd after = end_of_buffer(state, position);
    if (after == AfterEnd::INPUT_END) return -1;
    if (after == AfterEnd::EXTEND) {
      auto* p = reinterpret_cast<unsigned char*>(position);
      state = run_automaton(state, p, last_accepting_state_,
                            last_accepting_position_, state_before_end_);
      position = reinterpret_cast<char*>(p);
    }
    int rule = accepted_rule(state);
    if (rule == 0) {
      // Back up to the longest text that a rule accepted.
      position = last_accepting_position_;
      state = last_accepting_state_;
      rule = accepted_rule(state);
    }
    if (rule != tables::end_of_buffer_rule) return rule;
  }
}

// --- The token actions ---

namespace {

// Whether a rule's match begins a token that later matches end.
constexpr bool opens_token(RuleAction action) {
  return action == RuleAction::OPEN_COMMENT ||
         action == RuleAction::OPEN_LIST ||
         action == RuleAction::EXTENDED_OPEN_LIST ||
         action == RuleAction::OPEN_SKIPPED;
}

}  // namespace

// The length of the match up to its first zero byte.
template <bool with_places>
std::size_t BasicScanner<with_places>::text_length() {
  if (!input_held_zero_) return matched_length_;
  const void* zero = std::memchr(matched_text_, 0, matched_length_);
  return zero == nullptr ? matched_length_
                         : static_cast<std::size_t>(
                               static_cast<const char*>(zero) - matched_text_);
}

template <bool with_places>
void BasicScanner<with_places>::cut_at_parenthesis() {
  std::size_t at = token_text_.find('(');
  if (at != std::string::npos) token_text_.resize(at);
}

// Runs the action of a rule: the token to return, or -1 to scan on. The
// frequent rules are taken in the quick path and take_match.
template <bool with_places>
[[gnu::noinline]] int BasicScanner<with_places>::run_action(int rule) {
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
      ++line_number_;
      return -1;
    case RuleAction::OPEN_SKIPPED:
      begin(SKIPPED_SECTION);
      return -1;
    case RuleAction::CLOSE_SKIPPED:
      begin(NORMAL);
      return r.token;
    case RuleAction::OPEN_COMMENT:
      token_text_.assign(1, '#');
      begin(COMMENT_TEXT);
      return -1;
    case RuleAction::APPEND:
      token_text_.append(matched_text_, text_length());
      return -1;
    case RuleAction::CLOSE_COMMENT:
      begin(NORMAL);
      ++line_number_;
      return r.token;
    case RuleAction::BRACE:
      token_text_.assign("# ");
      token_text_ += matched_text_[0];
      return r.token;
    case RuleAction::NAME_TEXT:
      token_text_.assign(matched_text_, text_length());
      return r.token;
    case RuleAction::NAME_CUT:
      token_text_.assign(matched_text_, text_length());
      cut_at_parenthesis();
      return r.token;
    case RuleAction::OPEN_LIST:
      token_text_.assign(matched_text_, text_length());
      begin(INDEX_LIST);
      return -1;
    case RuleAction::EXTENDED:
      escape_extended_name(matched_text_);
      return r.token;
    case RuleAction::EXTENDED_CUT:
      escape_extended_name(matched_text_);
      cut_at_parenthesis();
      return r.token;
    case RuleAction::EXTENDED_OPEN_LIST:
      escape_extended_name(matched_text_);
      begin(INDEX_LIST);
      return -1;
    case RuleAction::CLOSE_LIST:
      token_text_.append(matched_text_, text_length());
      begin(NORMAL);
      return r.token;
    case RuleAction::ECHO:
      if (echo_sink_ != nullptr) {
        echo_sink_->append(matched_text_, matched_length_);
      } else {
        std::fwrite(matched_text_, 1, matched_length_, stdout);
      }
      return -1;
  }
  scanner_fatal_error("fatal flex scanner internal error--no action found");
}

// Runs the action of the rule that state accepts, for the match from begin
// to end; returns the token, or -1 to scan on. The match is a
// zero-terminated string in the buffer while its action runs; the byte
// after it is put back afterwards, so that between calls the buffer holds
// the input as read. Built into its callers on the general path, so that a
// match that ends there costs no call of its own.
template <bool with_places>
[[gnu::always_inline]] inline int BasicScanner<with_places>::take_match(
    char* begin, Row state, char* end) {
  matched_text_ = begin;
  matched_length_ = static_cast<std::size_t>(end - begin);
  scan_position_ = end;
  const int rule = accepted_rule(state);
  const unsigned tag = state_tag(state);
  if (tag == TAG_RETURN) {
    if constexpr (with_places) mark_token(begin, end);
    return rule_tokens[static_cast<std::size_t>(rule)];
  }
  if (tag == TAG_NAME_TEXT) {
    token_text_.assign(begin, text_length());
    if constexpr (with_places) mark_token(begin, end);
    return NAME;
  }
  const char byte_after = *end;
  *end = 0;
  const int token = run_action(rule);
  *end = byte_after;
  if constexpr (with_places) {
    // A token of several matches begins with the first and ends with the
    // one that returns it.
    if (!token_open_) {
      place_.first = walk_to(begin);
      token_first_ = static_cast<std::size_t>(begin - buffer_chars());
    }
    if (token >= 0) {
      place_.closing = walk_to(begin);
      place_.last = walk_to(end - 1);
      token_open_ = false;
      source_ = std::string_view(
          buffer_chars() + token_first_,
          static_cast<std::size_t>(end - buffer_chars() - token_first_));
    } else if (opens_token(
                   token_rules[static_cast<std::size_t>(rule) - 1].action)) {
      token_open_ = true;
    }
  }
  return token;
}

// The general path: takes the match on from state, with the text from
// begin up to p read, through refills and backing up to its action (see
// take_match).
template <bool with_places>
[[gnu::noinline]] int BasicScanner<with_places>::finish_match(
    char* begin, Row state, unsigned char* p) {
  matched_text_ = begin;
  // The states before state accept nothing: a start state, or a start
  // state and the one byte after it.
  Row accepting = dead_row;
  char* accepting_position = begin;
  Row before = start_row_;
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
    last_accepting_state_ = accepting;
    last_accepting_position_ = accepting_position;
    state_before_end_ = before;
    rule = finish_at_end_of_buffer(state, end);
    if (rule < 0) return END_OF_INPUT;
    begin = matched_text_;
    if (current_buffer_->size > initial_buffer_size) [[unlikely]] {
      const int token = take_match(begin, state, end);
      shrink_buffer();
      return token;
    }
  }
  return take_match(begin, state, end);
}

namespace {

// A name that grows token_text_ by more than this goes to assign: byte by
// byte it would cost more than the call.
constexpr std::size_t pushed_growth_limit = 8;

}  // namespace

template <bool with_places>
[[gnu::noinline]] int BasicScanner<with_places>::assign_name(
    const char* begin, std::size_t length) {
  token_text_.assign(begin, length);
  return NAME;
}

// Sets token_text_ to a name longer than its current length. A few bytes
// more within the capacity are pushed one at a time: push_back then calls
// nothing, so that this needs no stack frame.
template <bool with_places>
[[gnu::noinline]] int BasicScanner<with_places>::take_longer_name(
    const char* begin, const unsigned char* end) {
  const auto length =
      static_cast<std::size_t>(reinterpret_cast<const char*>(end) - begin);
  if constexpr (with_places) {
    mark_token(begin, reinterpret_cast<const char*>(end));
  }
  // A name that the short-string buffer holds needs no look at the
  // capacity.
  const bool moved_whole = token_text_room >= 16 && length < 16;
  if (length - token_text_.size() > pushed_growth_limit ||
      (!moved_whole && length > token_text_.capacity())) {
    return assign_name(begin, length);
  }
  do {
    // True as length is within the capacity; said so that push_back's
    // growing path, and its call, fall away.
    if (token_text_.size() + 1 > token_text_.capacity())
      __builtin_unreachable();
    token_text_.push_back(0);
  } while (token_text_.size() < length);
  char* const to = token_text_.data();
  if (moved_whole) {
    move_whole<16>(to, begin, length);
  } else {
    copy_in_words(to, begin, length);
  }
  return NAME;
}

// Runs matches through the general path and the quick one until one gives
// a token.
template <bool with_places>
[[gnu::noinline]] int BasicScanner<with_places>::scan_on(char* begin, Row state,
                                                         unsigned char* p) {
  // The general path may refill the buffer or change the text.
  if (text_in_buffer_) keep_text();
  if (first_call_) [[unlikely]] {
    // Until then the scan position is idle_input, where every condition
    // leads to the general path.
    return initialise_scanner();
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

template <bool with_places>
void BasicScanner<with_places>::escape_extended_name(const char* text) {
  text_in_buffer_ = false;
  const std::size_t length = std::strlen(text);
  const char* const end = text + length;
  // Sized at once where the worst case might not fit: growing by doubling
  // would hold the old text and twice its size together, for a huge name.
  if (token_text_.capacity() < 2 * length + 2) {
    token_text_.clear();
    token_text_.reserve(length + 2 +
                        static_cast<std::size_t>(std::count(text, end, '#')));
  }
  token_text_.assign(1, '\\');
  for (;;) {
    const void* hash =
        std::memchr(text, '#', static_cast<std::size_t>(end - text));
    if (hash == nullptr) break;
    const auto* at = static_cast<const char*>(hash);
    token_text_.append(text, static_cast<std::size_t>(at - text));
    token_text_.append("\\#", 2);
    text = at + 1;
  }
  token_text_.append(text, static_cast<std::size_t>(end - text));
  std::size_t parenthesis = token_text_.find('(');
  if (parenthesis == std::string::npos) {
    token_text_.push_back('\\');
  } else {
    token_text_.insert(parenthesis, 1, '\\');
  }
}

thread_local void (*scanner_fatal_handler)(const char* message) = nullptr;

void scanner_fatal_error(const char* message) {
  if (scanner_fatal_handler != nullptr) scanner_fatal_handler(message);
  std::fprintf(stderr, "%s\n", message);
  std::exit(2);
}

template <bool with_places>
BasicScanner<with_places>::BasicScanner(int input)
    : scan_position_(idle_input_),
      lead_row_(tables::lead[NORMAL]),
      start_row_(dead_row),
      input_(input),
      last_accepting_state_(dead_row),
      state_before_end_(dead_row) {
  static_assert(sizeof idle_input_ == allocated_bytes(0));
}

template <bool with_places>
BasicScanner<with_places>::BasicScanner(std::string_view text)
    : BasicScanner(-1) {
  source_text_ = TextReader(text);
}

template <bool with_places>
BasicScanner<with_places>::~BasicScanner() = default;

// --- Places ---

template <bool with_places>
char* BasicScanner<with_places>::buffer_chars() const {
  return current_buffer_->chars;
}

// The place of p, counting the line feeds from the last place walked to.
template <bool with_places>
Place BasicScanner<with_places>::walk_to(const char* p) {
  char* const chars = buffer_chars();
  const char* from = chars + walked_;
  while (from < p) {
    const void* feed =
        std::memchr(from, '\n', static_cast<std::size_t>(p - from));
    if (feed == nullptr) break;
    from = static_cast<const char*>(feed) + 1;
    ++walk_line_;
    walk_line_start_ = buffer_origin_ + static_cast<std::size_t>(from - chars);
  }
  walked_ = static_cast<std::size_t>(p - chars);
  return walk_place();
}

template <bool with_places>
Place BasicScanner<with_places>::walk_place() const {
  const std::size_t offset = buffer_origin_ + walked_;
  return {offset, walk_line_,
          static_cast<long long>(offset - walk_line_start_) + 1};
}

// Before the text from front on moves to the front of the buffer: what
// comes before it is counted, and the walk goes on from the front.
template <bool with_places>
void BasicScanner<with_places>::walk_before_move(const char* front) {
  walk_to(front);
  walked_ = 0;
}

template <bool with_places>
void BasicScanner<with_places>::mark_token(const char* first, const char* end) {
  // Field by field from the one value: the compiler would otherwise pair
  // the offset and line through memory into one wide load, which the two
  // narrow stores before it cannot forward to, and that stall was the
  // placed scanner's largest cost.
  const Place at = walk_to(first);
  place_.first.offset = place_.closing.offset = at.offset;
  place_.first.line = place_.closing.line = at.line;
  place_.first.column = place_.closing.column = at.column;
  place_.last = walk_to(end - 1);
  source_ = std::string_view(first, static_cast<std::size_t>(end - first));
}

template class BasicScanner<false>;
template class BasicScanner<true>;
}  // namespace kestrane
