// Writes a generated file whole, and only when its bytes change, so that a
// generator edit that leaves its output as it was recompiles nothing. False
// when any of the write failed, so that the build stops instead of
// compiling a truncated table.
#pragma once

#include <fstream>
#include <iterator>
#include <string>

namespace kestrane {

inline bool same_bytes(const char* path, const std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  const std::string old((std::istreambuf_iterator<char>(in)),
                        std::istreambuf_iterator<char>());
  return !in.bad() && old == text;
}

inline bool write_output(const char* path, const std::string& text) {
  if (same_bytes(path, text)) return true;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  return static_cast<bool>(out);
}

}  // namespace kestrane
