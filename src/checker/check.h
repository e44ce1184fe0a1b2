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

#include "checker/body_check.h"
#include "checker/finding.h"
#include "checker/index_check.h"
#include "language/storage_readings.h"

namespace kestrane::check {

// The entity index of the working directory, read without waiting on it
// or changing it.
PortIndex load_index(const std::string& path = "topent.idx");

// Opens a regular file to read, and nothing else, never waiting on it: a
// path that is no regular file gives a descriptor of it that reads nothing,
// for the caller's fstat; -1 with errno set when nothing is there.
int open_to_read(const std::string& path);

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

// Damerau-Levenshtein distance (edits and swaps of neighbours), for
// near-miss pragmas; the plain reference.
std::size_t edit_distance(std::string_view a, std::string_view b);

// The same where it is at most limit, else limit + 1: only the band of
// cells that can stay within limit is computed, and it stops as soon as a
// whole row exceeds it. What the checker runs on every comment.
std::size_t edit_distance_within(std::string_view a, std::string_view b,
                                 std::size_t limit);

}  // namespace kestrane::check
