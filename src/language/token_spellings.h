// How the tokens with a fixed text are written: the one-character tokens,
// the storage pragmas and the section markers. The scanner's rules match
// these texts, and the checker names tokens and finds markers by them.
#pragma once

#include <cstddef>
#include <string_view>

#include "language/storage_kinds.h"
#include "language/tokens.h"

namespace kestrane {

// Every pragma and marker line begins with it, then optional blanks and
// tabs, then its words.
inline constexpr std::string_view pragma_lead = "--";

// The words of the section markers. The first ends a line whose rest is
// free; the second opens a skipped section, with anything after it on its
// line; the third closes one, and outside a section opens one instead.
inline constexpr std::string_view equal_for_state_words = "equal for state";
inline constexpr std::string_view section_opener_words = "equals for";
inline constexpr std::string_view section_closer_words = "equals for states";

// The words of the token after the lead, for a pragma or a marker token;
// empty for every other code.
constexpr std::string_view pragma_words(int code) {
  if (code >= first_storage_token &&
      code < first_storage_token + storage_kind_count)
    return storage_kinds[static_cast<std::size_t>(code - first_storage_token)]
        .pragma;
  if (code == EQUAL_FOR_STATE) return equal_for_state_words;
  if (code == EQUALS_FOR_STATES) return section_closer_words;
  return {};
}

// Whether code is one of the one-character tokens, whose text is the
// character itself.
constexpr bool is_character_token(int code) {
  return code > 0 && code < before_named_tokens &&
         character_tokens.find(static_cast<char>(code)) !=
             std::string_view::npos;
}

}  // namespace kestrane
