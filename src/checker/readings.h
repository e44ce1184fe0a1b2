// The reading of each storage kind's body: the role of every name position,
// a pin (d, c, ce, s, r, q) or nK, the internal node whose defining
// equation's output is at position iK. From language/storage_readings.def
// where the tree has it.
#pragma once

#include <array>
#include <string_view>

#include "language/storage_kinds.h"

namespace kestrane::check {

#if __has_include("language/storage_readings.def")
inline constexpr bool have_storage_readings = true;
inline constexpr std::array<std::string_view, storage_kind_count>
    storage_reading_tokens = {{
#define STORAGE_READING(token, roles, ...) #token,
#include "language/storage_readings.def"
#ifdef STORAGE_READING
#undef STORAGE_READING
#endif
    }};
inline constexpr std::array<std::string_view, storage_kind_count>
    storage_roles = {{
#define STORAGE_READING(token, roles, ...) roles,
#include "language/storage_readings.def"
#ifdef STORAGE_READING
#undef STORAGE_READING
#endif
    }};
constexpr bool readings_follow_kinds() {
  for (std::size_t k = 0; k < storage_kinds.size(); ++k)
    if (storage_reading_tokens[k] != storage_kinds[k].token) return false;
  return true;
}
static_assert(readings_follow_kinds(),
              "storage_readings.def must list the kinds in the order of "
              "storage_kinds.def");
#else
inline constexpr bool have_storage_readings = false;
inline constexpr std::array<std::string_view, storage_kind_count>
    storage_roles{};
#endif

}  // namespace kestrane::check
