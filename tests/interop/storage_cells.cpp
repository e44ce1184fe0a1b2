/*
 * Joins the storage_kinds and pin_layouts tables into one list, built on the first call and
 * unchanged afterwards. find_kind hands out pointers into that list, so they stay valid. The
 * models come from the library file as plain text, cut out by name.
 */
#include "storage_cells.h"

#include <algorithm>
#include <filesystem>

#include "e2e_runner.h"
#include "language/storage_kinds.h"

namespace kestrane::interop {

const std::vector<CellKind>& cell_kinds() {
  static const std::vector<CellKind> kinds = [] {
    std::vector<CellKind> all;
    for (std::size_t k = 0; k < storage_kinds.size(); ++k) {
      const StorageKind& kind = storage_kinds[k];
      // Row k of both tables must describe the same kind, as only the index joins them.
      const PinLayout& layout = pin_layouts[k];
      CellKind cell{kind.pragma, kind.cell, {}, kind.clock, kind.body};
      for (int p = 0; p < layout.count; ++p)
        cell.pins.push_back({layout.names[static_cast<std::size_t>(p)],
                             layout.positions[static_cast<std::size_t>(p)]});
      all.push_back(cell);
    }
    return all;
  }();
  return kinds;
}

const CellKind* find_kind(std::string_view text) {
  for (const CellKind& kind : cell_kinds())
    if (kind.pragma == text) return &kind;
  return nullptr;
}

int body_name_count(const CellKind& kind) {
  int count = 0;
  // Decoded only for the count, which comes back through the last pointer; the callback ignores
  // the items.
  decode_body(
      kind.body, [](const BodyItem&) {}, nullptr, &count);
  return count;
}

std::string_view latch_type(std::string_view pragma) {
  bool high = pragma.find("C_high") != std::string_view::npos;
  if (pragma.rfind("latch", 0) == 0) return high ? "ah" : "al";
  return high ? "re" : "fe";
}

std::string shipped_cells(const std::set<std::string>& cells) {
  const std::string library = e2e::read_file(
      (std::filesystem::path(KESTRANE_SOURCE_DIR) / "cells" / "latch.inc")
          .string());
  std::string text;
  for (std::size_t at = library.find(".model "); at != std::string::npos;
       at = library.find(".model ", at + 1)) {
    // 7 is the length of ".model ", so the name is the rest of that line and must match an entry
    // of cells exactly.
    const std::size_t name = at + 7;
    const std::string cell =
        library.substr(name, library.find('\n', name) - name);
    const std::size_t end = library.find(".end\n", at) + 5;
    if (cells.count(cell)) text += "\n" + library.substr(at, end - at);
  }
  return text;
}

}  // namespace kestrane::interop
