// Writes a generated file whole; false when any of it failed, so that the
// build stops instead of compiling a truncated table.
#pragma once

#include <fstream>
#include <string>

namespace kestrane {

inline bool write_output(const char* path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  return static_cast<bool>(out);
}

}  // namespace kestrane
