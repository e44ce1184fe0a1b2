// The scanner's quick path, which every token request takes first: built
// into the caller, so that a request costs no call and the scanner's fields
// lie at fixed places of the caller's frame. Included by scanner.h alone.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "scanner/scanner_tables.h"
#include "scanner/stay_run.h"
#include "scanner/token_rules.h"

namespace kestrane {
namespace scanning {

// A state is known by the offset of its row in scanner_tables::rows: a
// step is then one load, with no multiplication.
using Row = std::size_t;
inline constexpr Row row_of(int state) {
  return static_cast<Row>(state) * scanner_tables::row_width;
}
inline constexpr Row dead_row = row_of(scanner_tables::dead_state);
inline constexpr Row first_final_row =
    row_of(scanner_tables::first_final_state);
inline constexpr unsigned rule_mask = (1u << scanner_tables::rule_bits) - 1;

inline Row step(Row state, unsigned byte_class) {
  return scanner_tables::rows[state + byte_class];
}

inline unsigned state_info(Row state) {
  return scanner_tables::rows[state + scanner_tables::info_column];
}
inline int accepted_rule(Row state) {
  return static_cast<int>(state_info(state) & rule_mask);
}
inline unsigned state_tag(Row state) {
  return state_info(state) >> scanner_tables::rule_bits;
}

inline constexpr unsigned name_text_info = unsigned{TAG_NAME_TEXT}
                                           << scanner_tables::rule_bits;

// The token of each rule, indexed by the rule itself, of a type that tells
// the compiler it is none of the negative codes of scan_quickly.
constexpr std::array<std::uint16_t, token_rule_count + 1> make_rule_tokens() {
  std::array<std::uint16_t, token_rule_count + 1> tokens{};
  for (std::size_t r = 1; r <= token_rule_count; ++r) {
    tokens[r] = static_cast<std::uint16_t>(token_rules[r - 1].token);
  }
  return tokens;
}
inline constexpr std::array<std::uint16_t, token_rule_count + 1> rule_tokens =
    make_rule_tokens();

// Copies length bytes in overlapping moves of 2, 4 or 8 bytes, a loop of
// them past 8, and calls nothing, so that the quick path and
// take_longer_name need no stack frame (netlist/short_copy.h's copy_short
// calls memcpy past 32 bytes).
[[gnu::always_inline]] inline void copy_in_words(char* to, const char* from,
                                                 std::size_t length) {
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

// Copies a name of length bytes, no more than width and below
// token_text_room, into token_text_'s buffer to in one move of width bytes,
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
enum QuickResult : int {
  GENERAL_PATH = -1,  // finish_match takes the match on
  LONGER_NAME = -2,   // a name from begin to p, longer than token_text_
  MATCHED = -3,       // the match from begin to p, accepted by state
};

}  // namespace scanning

// The quick path, for the most frequent matches: the blanks and line ends
// between tokens and the one-byte tokens, a load each with no step of the
// automaton; then names and the tokens that the byte after them ends, in
// one stay loop, where that byte leads nowhere: the match is then all the
// text read and there is nothing to back up to. Returns the token, or one
// of the codes above with begin, state and p set.
// What it keeps: it calls no function, so that the request built into a
// caller saves no registers for it; whatever needs a call goes to
// take_longer_name or to the general path. A name is copied here only when it
// is no longer than token_text_, so that setting the length only shrinks it.
// whole_moves (next()'s copy alone) copies a name of up to 8 bytes in one move;
// scan_on's copy does without, as its general-path matches would pay for
// the registers the move holds (bench/README.md has the counts).
template <bool with_places>
template <bool whole_moves>
[[gnu::always_inline]] inline int BasicScanner<with_places>::scan_quickly(
    char*& begin, Row& state, unsigned char*& p) {
  p = reinterpret_cast<unsigned char*>(scan_position_);
  const scanner_tables::lead_type* const lead = lead_row_;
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
      scan_position_ = reinterpret_cast<char*>(p + 1);
      if constexpr (with_places) {
        mark_token(reinterpret_cast<char*>(p), reinterpret_cast<char*>(p + 1));
      }
      return static_cast<int>(entry >> lead_token_shift);
    }
    if (entry > LEAD_GENERAL) break;
    if (entry == LEAD_GENERAL) {
      // A zero byte, or a byte that is a match by itself with an action.
      begin = reinterpret_cast<char*>(p);
      state = start_row_;
      return scanning::GENERAL_PATH;
    }
    ++line_number_;
    do entry = lead[*++p];
    while (entry == LEAD_SKIP);
  }
  begin = reinterpret_cast<char*>(p);
  state = entry;
  ++p;
  const unsigned stay =
      scanner_tables::rows[state + scanner_tables::stay_column];
  p += stay_run::pass(p, stay) - p;
  const unsigned bits = scanner_tables::stay_bytes[*p];
  if (!(bits & stay << scanner_tables::stay_bit_count) &&
      scanning::step(state, scanner_tables::byte_class[*p]) !=
          scanning::dead_row) {
    return scanning::GENERAL_PATH;
  }
  const unsigned info = scanning::state_info(state);
  if (info >= scanning::name_text_info) {
    scan_position_ = reinterpret_cast<char*>(p);
    const std::size_t length =
        static_cast<std::size_t>(reinterpret_cast<char*>(p) - begin);
    if constexpr (names_in_buffer) {
      text_begin_ = begin;
      text_length_ = length;
      text_in_buffer_ = true;
      return NAME;
    }
    if (length > token_text_.size()) return scanning::LONGER_NAME;
    if constexpr (with_places) mark_token(begin, reinterpret_cast<char*>(p));
    // Shrinking sets the length and the terminator, and calls nothing.
    token_text_.resize(length);
    char* const to = token_text_.data();
    if (whole_moves && token_text_room > 8 && length <= 8) {
      scanning::move_whole<8>(to, begin, length);
    } else {
      scanning::copy_in_words(to, begin, length);
    }
    return NAME;
  }
  if (info >> scanner_tables::rule_bits == TAG_RETURN) {
    scan_position_ = reinterpret_cast<char*>(p);
    if constexpr (with_places) mark_token(begin, reinterpret_cast<char*>(p));
    return scanning::rule_tokens[info & scanning::rule_mask];
  }
  return scanning::accepted_rule(state) != 0 ? scanning::MATCHED
                                             : scanning::GENERAL_PATH;
}

template <bool with_places>
[[gnu::always_inline]] inline int BasicScanner<with_places>::next() {
  char* begin;
  Row state;
  unsigned char* p;
  const int token = scan_quickly<true>(begin, state, p);
  if (token >= 0) return token;
  if (token == scanning::LONGER_NAME) return take_longer_name(begin, p);
  return scan_on(begin, state, p);
}

}  // namespace kestrane
