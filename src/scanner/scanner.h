// The scanner: cuts the source text into tokens for the parser.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "language/tokens.h"
#include "scanner/scanner_tables.h"
#include "scanner/text_reader.h"

namespace kestrane {

// The bytes that a token text's buffer holds at the least, whatever its
// length, so that a short text can be moved in or out of it in one wide
// move; 0 where every text is copied byte-exact. libstdc++'s string of the
// C++11 ABI keeps a 16-byte buffer inside the object for short texts and
// marks none of it for the address sanitizer. Its older reference-counted
// string allocates no more than a text needs, and other libraries may mark
// a string's unused bytes: they take the exact copies.
// (tests/parser/engine_test.cpp holds the figure against the capacity of
// an empty string.) KESTRANE_EXACT_TEXT_COPIES takes the exact copies
// everywhere, so that the benchmark can count what the moves gain.
#if defined(__GLIBCXX__) && _GLIBCXX_USE_CXX11_ABI && \
    !defined(KESTRANE_EXACT_TEXT_COPIES)
inline constexpr std::size_t token_text_room = 16;
#else
inline constexpr std::size_t token_text_room = 0;
#endif

// Writes "%s\n" with the message to standard error and exits with status 2;
// on a thread that has set scanner_fatal_handler, calls that instead, which
// must not return (it throws, so that the piece it scans is given up).
[[noreturn]] void scanner_fatal_error(const char* message);
extern thread_local void (*scanner_fatal_handler)(const char* message);

// A byte of the text as read (stored line ends folded, nothing after a
// byte 26): its offset, and its line and byte column from 1, counting
// every line feed.
struct Place {
  std::size_t offset = 0;
  long long line = 1;
  long long column = 1;
  bool operator==(const Place&) const = default;
};

// Where the last token lies. A token of several matches (a comment, a
// name with an index list, a skipped section) spans all of them.
struct TokenPlace {
  Place first;    // its first byte
  Place last;     // its last byte
  Place closing;  // the first byte of the match that ended it
};

namespace scanning {
struct InputBuffer;
struct FreeBuffer {
  void operator()(InputBuffer* buffer) const;
};
}  // namespace scanning

// One scan of one text. with_places also follows where each token lies,
// for the design checker; the translator's scanner does without, and pays
// nothing for it.
template <bool with_places>
class BasicScanner {
 public:
  // Reads the file descriptor, which the caller keeps open and closes.
  explicit BasicScanner(int input = STDIN_FILENO);
  // Reads text through the same reads and refills as a file holding it;
  // text must outlive the scanner.
  explicit BasicScanner(std::string_view text);
  BasicScanner(const BasicScanner&) = delete;
  BasicScanner& operator=(const BasicScanner&) = delete;
  ~BasicScanner();

  // The next token, numbered as in language/tokens.h; 0 at the end (and
  // on every call after). Built into the caller (scanner/quick_scan.h).
  int next();
  // No code below 0 ever comes, so that a parser need not fold them into
  // the end of input.
  static constexpr bool gives_negative_codes = false;

  // Text of the most recent NAME or COMMENT. It grows as needed and holds
  // no zero byte: copied text ends at the first zero byte of what was
  // matched.
  const std::string& text() const {
    if (text_in_buffer_) keep_text();
    return token_text_;
  }
  // The same text where it lies, until the next request: for a name the
  // quick path took, in the input buffer, not copied (the translator's
  // scanner alone). At least token_text_room bytes can be read there.
  std::string_view text_view() const {
    if (text_in_buffer_) return std::string_view(text_begin_, text_length_);
    return token_text_;
  }

  // The current source line as the translator counts it, starting at 1:
  // the line feeds of blanks, of skipped sections and the one that ends a
  // comment; not those inside an extended name or an index list.
  long long line() const { return line_number_; }

  // Echoes the characters no rule takes into *sink instead of standard
  // output.
  void echo_into(std::string* sink) { echo_sink_ = sink; }

  // Reads no more than this many bytes of the file.
  void read_at_most(std::uint64_t bytes) { source_text_.read_at_most(bytes); }
  // Reads the file from this offset on, leaving the descriptor's offset.
  void read_from(std::uint64_t offset) { source_text_.read_from(offset); }
  // Counts lines from this one on.
  void start_at_line(long long line) { line_number_ = line; }

  // After the end: whether the text ended between two tokens, in the
  // scanner's first condition, with nothing matched up to its end; so that
  // the text after it, scanned alone, gives the tokens it would give here.
  bool ended_between_tokens() const { return ended_between_tokens_; }
  // Whether the reader has given its last byte.
  bool reached_end() const { return reached_end_; }
  // Whether a byte 26 ended the text.
  bool ended_at_byte_26() const { return source_text_.ended_at_byte_26(); }

  // Sets text() to the escaped form of an extended name's matched text
  // (read up to its first zero byte): a backslash first, each "#" preceded
  // by a backslash, and one more backslash before the first "(" or, where
  // there is none, at the end.
  void escape_extended_name(const char* matched_text);

  // With places only. After a token: where it lies. After the end: where
  // the text ends, and whether a token was begun and not ended there (a
  // comment or a name cut off, a skipped section never closed), which
  // then begins at place().first.
  const TokenPlace& place() const { return place_; }
  Place end_of_text() const { return walk_place(); }
  bool unfinished() const { return token_open_; }
  // The token's bytes as read, from its first to its last, until the next
  // token; after the end, those of the token left unfinished.
  std::string_view source() const {
    return token_open_ ? std::string_view(unfinished_text_) : source_;
  }

 private:
  using Row = std::size_t;
  using InputBuffer = scanning::InputBuffer;
  enum RefillResult { CONTINUE_SCAN = 0, END_OF_FILE = 1, LAST_MATCH = 2 };
  enum class AfterEnd { EXTEND, CHOOSE, INPUT_END };

  void begin(int condition);
  void load_buffer_state();
  void flush_buffer(InputBuffer* buffer);
  void init_buffer(InputBuffer* buffer, int stream);
  std::unique_ptr<InputBuffer, scanning::FreeBuffer> create_input_buffer(
      int stream, std::size_t size);
  void restart_input(int stream);
  std::size_t read_input(char* into, std::size_t count);
  RefillResult refill_buffer();
  void shrink_buffer();
  Row recover_state() { return state_before_end_; }
  Row try_nul_transition(Row state);
  int initialise_scanner();
  AfterEnd end_of_buffer(Row& state, char*& position);
  int finish_at_end_of_buffer(Row& state, char*& position);
  std::size_t text_length();
  void cut_at_parenthesis();
  int run_action(int rule);
  int take_match(char* begin, Row state, char* end);
  int finish_match(char* begin, Row state, unsigned char* p);
  int assign_name(const char* begin, std::size_t length);
  int take_longer_name(const char* begin, const unsigned char* end);
  template <bool whole_moves>
  int scan_quickly(char*& begin, Row& state, unsigned char*& p);
  int scan_on(char* begin, Row state, unsigned char* p);
  // Copies a name left in the buffer into token_text_, before the buffer
  // may change or the text be changed.
  void keep_text() const {
    token_text_.assign(text_begin_, text_length_);
    text_in_buffer_ = false;
  }

  // Following places: the text up to walked_ in the buffer has been
  // counted.
  char* buffer_chars() const;
  Place walk_to(const char* p);
  Place walk_place() const;
  void walk_before_move(const char* front);
  void mark_token(const char* first, const char* end);

  // Read by every token request; kept together at the front.
  char* scan_position_;  // where the next match begins
  // The current condition's lead row (scanner_tables::lead).
  const scanner_tables::lead_type* lead_row_;
  // The start state of the current condition: every match begins there.
  Row start_row_;
  mutable std::string token_text_;
  // The translator's scanner leaves a name where it was matched.
  static constexpr bool names_in_buffer = !with_places;
  mutable bool text_in_buffer_ = false;
  const char* text_begin_ = nullptr;
  std::size_t text_length_ = 0;
  long long line_number_ = 1;
  bool first_call_ = true;
  // Set once a zero byte of the input has been matched: only then can a
  // match hold one, and its text need be searched for it.
  bool input_held_zero_ = false;
  int start_condition_ = 0;  // a start state; 0 until the first call
  int input_;
  bool reached_end_ = false;
  bool matched_at_end_ = false;  // a match was pending when the text ended
  bool ended_between_tokens_ = false;

  char* matched_text_ = nullptr;
  std::size_t matched_length_ = 0;
  std::size_t chars_in_buffer_ = 0;
  Row last_accepting_state_;
  char* last_accepting_position_ = nullptr;
  // The state the automaton was in before it stepped onto the zero byte
  // that led to the end-of-buffer state: the state over the pending text.
  Row state_before_end_;
  std::unique_ptr<InputBuffer, scanning::FreeBuffer> current_buffer_;
  // Line ends and the end of the text as the stored designs' platform read
  // them.
  TextReader source_text_;
  std::string* echo_sink_ = nullptr;
  // Bytes of the read text that came before the buffer's first byte.
  std::size_t buffer_origin_ = 0;
  // Where the first request begins, before there is a buffer: a zero byte
  // leads to the general path, which sets the scanner up. It has the
  // slack of a buffer after it, for the wide loads.
  char idle_input_[2 + 16] = {};

  // With places only.
  bool token_open_ = false;  // a match began a token that no match ended
  std::size_t walked_ = 0;   // in the buffer
  long long walk_line_ = 1;
  std::size_t walk_line_start_ = 0;  // offset of the walk's line
  TokenPlace place_;
  std::size_t token_first_ = 0;  // in the buffer, of the token's first match
  std::string_view source_;
  std::string unfinished_text_;
};

using Scanner = BasicScanner<false>;
using PlacedScanner = BasicScanner<true>;

}  // namespace kestrane

// next() and its quick path, built into every caller.
#include "scanner/quick_scan.h"  // IWYU pragma: export
