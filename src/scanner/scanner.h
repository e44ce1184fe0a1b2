// The scanner: cuts the source text into tokens for the parser.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "language/tokens.h"

namespace kestrane {

// The next token of scanner_input, numbered as in language/tokens.h; 0 at
// the end (and on every call after).
int next_token();

// Text of the most recent NAME or COMMENT. It grows as needed and holds no
// zero byte: copied text ends at the first zero byte of what was matched.
extern std::string token_text;

// The bytes that token_text's buffer holds at the least, whatever its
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

// The current source line, starting at 1.
extern long long line_number;

// File descriptor the scanner reads; standard input while unset (-1).
extern int scanner_input;

// Sets token_text to the escaped form of an extended name's matched text
// (read up to its first zero byte): a backslash first, each "#" preceded by
// a backslash, and one more backslash before the first "(" or, where there
// is none, at the end.
void escape_extended_name(const char* matched_text);

// Writes "%s\n" with the message to standard error and exits with status 2.
[[noreturn]] void scanner_fatal_error(const char* message);

// Puts every piece of scanner state back as at program start, so that a
// test or the fuzzer can run another translation in the same process.
void reset_scanner();

// For tests, after reset_scanner and until the next one: the scanner reads
// text instead of scanner_input, through the same reads and refills as a
// file holding it (text must outlive the scan), and echoes into *sink
// instead of standard output.
void scan_string(std::string_view text);
void echo_into(std::string* sink);

// How far the scan has come in the text as read (stored line ends folded,
// nothing after a byte 26): after next_token, the end of the token it
// returned. For the design checker, which reports columns.
std::size_t scan_offset();

}  // namespace kestrane
