// The check of a storage body's names against the reading of its kind: what
// each position stands for, so that a name that does not repeat its role is
// found.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "checker/finding.h"
#include "language/storage_readings.h"

namespace kestrane::check {

// The roles of each kind's body positions, from the readings.
inline constexpr std::array<std::string_view, storage_kind_count>
    storage_roles = [] {
      std::array<std::string_view, storage_kind_count> roles{};
      for (std::size_t k = 0; k < roles.size(); ++k)
        roles[k] = storage_readings[k].roles;
      return roles;
    }();

// A name of a storage body and where it stands in the design.
struct BodyName {
  std::string_view text;
  long long line = 1;
  long long column = 1;
};

// The storage-body findings of one statement of storage_kinds[kind] in
// file: names[N - 1] is the name at position iN, roles the reading of the
// kind.
std::vector<Finding> check_body(const std::string& file, int kind,
                                std::span<const BodyName> names,
                                std::string_view roles);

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

}  // namespace kestrane::check
