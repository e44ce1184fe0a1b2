// The races of each kind (language/storage_races.h) as the behaviour table
// states them.
#pragma once

#include <cstddef>
#include <string>

namespace kestrane::cells {

// The races of kind k in words; "none" when there are none.
std::string races_text(std::size_t k);

}  // namespace kestrane::cells
