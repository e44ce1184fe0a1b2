// The checks of one design: what the translator would do with it that its
// author most likely did not mean.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "checker/finding.h"
#include "checker/index_check.h"
#include "language/storage_readings.h"

namespace kestrane::check {

// The entity index of the working directory, read without waiting on it
// or changing it.
PortIndex load_index(const std::string& path = "topent.idx");

// The roles of each kind's body positions, from the readings.
inline constexpr std::array<std::string_view, storage_kind_count>
    storage_roles = [] {
      std::array<std::string_view, storage_kind_count> roles{};
      for (std::size_t k = 0; k < roles.size(); ++k)
        roles[k] = storage_readings[k].roles;
      return roles;
    }();

struct Design {
  std::string path;   // as the translator would be given it
  std::string bytes;  // the file's contents
};

// Every finding for the design, in the order of the text.
std::vector<Finding> check_design(
    const Design& design, const PortIndex& index,
    std::span<const std::string_view> roles = storage_roles);

// Reads the file and checks it; a file that cannot be read is an error.
std::vector<Finding> check_file(const std::string& path,
                                const PortIndex& index);

// A name position of a storage body whose name differs from the one its
// reading gives its role.
struct BodyMismatch {
  int position;   // iN, from 1
  int reference;  // the position whose name the role takes
  std::string_view role;
};

// names[N - 1] is the name at position iN of a body of kind; roles its
// reading. Each unmarked position must repeat the name at the first
// position of its role; a marked one holds whatever it connects.
std::vector<BodyMismatch> check_body_names(
    int kind, const std::vector<std::string_view>& names,
    std::string_view roles);

// Damerau-Levenshtein distance (edits and swaps of neighbours), for
// near-miss pragmas; the plain reference.
std::size_t edit_distance(std::string_view a, std::string_view b);

// The same where it is at most limit, else limit + 1: only the band of
// cells that can stay within limit is computed, and it stops as soon as a
// whole row exceeds it. What the checker runs on every comment.
std::size_t edit_distance_within(std::string_view a, std::string_view b,
                                 std::size_t limit);

}  // namespace kestrane::check
