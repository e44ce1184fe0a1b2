#include "storage_cells.h"

#include <algorithm>
#include <filesystem>

#include "e2e_runner.h"
#include "language/storage_kinds.h"

namespace kestrane::interop {

// Row order matters: storage_test.cpp pairs row k with storage_readings[k], so a row moved here
// alone would be read with another kind's roles. A pin's position must be a starred place in the
// body: in L_al, d at 2, c at 3 and q at 7 are i2*, i3* and i7*, and the clock position 3 is the c
// pin. L_CE_al and L_CE_ah list c twice, at 2 and 6, because both places are starred; their clock
// is position 2.
const std::vector<CellKind>& cell_kinds() {
  // clang-format off
  static const std::vector<CellKind> kinds = {
      {"latch(C_low,D)", "L_al", {{"d", 2}, {"c", 3}, {"q", 7}}, 3,
       "i1 = i2* & !i3* ; i4 = !i5 & !i6 ; i7* = i8 | (!i9 & i10) ;"},
      {"latch(C_high,D)", "L_ah", {{"d", 2}, {"c", 3}, {"q", 7}}, 3,
       "i1 = i2* & i3* ; i4 = i5 & !i6 ; i7* = i8 | (!i9 & i10) ;"},
      {"latch(CE,C_low,D)", "L_CE_al", {{"c", 2}, {"ce", 3}, {"d", 5}, {"c", 6}, {"q", 10}}, 2,
       "i1 = i2* | i3* ; i4 = i5* & !i6* ; i7 = !i8 & !i9 ; i10* = i11 | (!i12 & i13) ;"},
      {"latch(CE,C_high,D)", "L_CE_ah", {{"c", 2}, {"ce", 3}, {"d", 5}, {"c", 6}, {"q", 10}}, 2,
       "i1 = i2* | i3* ; i4 = i5* & i6* ; i7 = i8 & !i9 ; i10* = i11 | (!i12 & i13) ;"},
      {"latch(R,S,C_low,D)", "L_R_S_al", {{"s", 2}, {"d", 3}, {"c", 4}, {"r", 6}, {"q", 9}}, 4,
       "i1 = i2* | (i3* & !i4*) ; i5 = i6* | (!i7 & !i8) ; i9* = i10 | (!i11 & i12) ;"},
      {"latch(R,S,C_high,D)", "L_R_S_ah", {{"s", 2}, {"d", 3}, {"c", 4}, {"r", 6}, {"q", 9}}, 4,
       "i1 = i2* | (i3* & i4*) ; i5 = i6* | (i7 & !i8) ; i9* = i10 | (!i11 & i12) ;"},
      {"latch(R,S,CE,C_low,D)", "L_R_S_CE_al", {{"c", 2}, {"ce", 3}, {"s", 5}, {"d", 6}, {"r", 9}, {"q", 12}}, 2,
       "i1 = i2* & i3* ; i4 = i5* | (i6* & !i7) ; i8 = i9* | (!i10 & !i11) ; i12* = i13 | (!i14 & i15) ;"},
      {"latch(R,S,CE,C_high,D)", "L_R_S_CE_ah", {{"c", 2}, {"ce", 3}, {"s", 5}, {"d", 6}, {"r", 9}, {"q", 12}}, 2,
       "i1 = i2* & i3* ; i4 = i5* | (i6* & i7) ; i8 = i9* | (i10 & !i11) ; i12* = i13 | (!i14 & i15) ;"},
      {"flip-flop(C_low,D)", "FF_fe", {{"q", 7}, {"d", 12}, {"c", 15}}, 15,
       "i1 = !i2 & i3 ; i4 = !i5 & !i6 ; i7* = i8 | (!i9 & i10) ; i11 = i12* & i13 ; i14 = i15* & !i16 ; i17 = i18 | (!i19 & i20) ;"},
      {"flip-flop(C_high,D)", "FF_re", {{"q", 7}, {"d", 12}, {"c", 15}}, 15,
       "i1 = i2 & i3 ; i4 = i5 & !i6 ; i7* = i8 | (!i9 & i10) ; i11 = i12* & !i13 ; i14 = !i15* & !i16 ; i17 = i18 | (!i19 & i20) ;"},
      {"flip-flop(CE,C_low,D)", "FF_CE_fe", {{"c", 2}, {"ce", 3}, {"q", 10}, {"d", 15}}, 2,
       "i1 = i2* & i3* ; i4 = !i5 & i6 ; i7 = !i8 & !i9 ; i10* = i11 | (!i12 & i13) ; i14 = i15* & i16 ; i17 = i18 & !i19 ; i20 = i21 | (!i22 & i23) ;"},
      {"flip-flop(CE,C_high,D)", "FF_CE_re", {{"c", 2}, {"ce", 3}, {"q", 10}, {"d", 15}}, 2,
       "i1 = i2* & i3* ; i4 = i5 & i6 ; i7 = i8 & !i9 ; i10* = i11 | (!i12 & i13) ; i14 = i15* & !i16 ; i17 = !i18 & !i19 ; i20 = i21 | (!i22 & i23) ;"},
      {"flip-flop(C_low,R,S,D)", "FF_fe_R_S", {{"q", 7}, {"s", 12}, {"d", 14}, {"r", 17}, {"c", 20}}, 20,
       "i1 = !i2 & i3 ; i4 = !i5 & !i6 ; i7* = i8 | (!i9 & i10) ; i11 = (i12* & i13) | (i14* & i15) ; i16 = (i17* & i18) | (!i19 & i20*) ; i21 = i22 | (!i23 & i24) ;"},
      {"flip-flop(C_high,R,S,D)", "FF_re_R_S", {{"q", 7}, {"s", 12}, {"d", 14}, {"r", 17}, {"c", 20}}, 20,
       "i1 = i2 & i3 ; i4 = i5 & !i6 ; i7* = i8 | (!i9 & i10) ; i11 = (i12* & !i13) | (i14* & !i15) ; i16 = (i17* & !i18) | (!i19 & !i20*) ; i21 = i22 | (!i23 & i24) ;"},
      {"flip-flop(CE,C_low,R,S,D)", "FF_CE_fe_R_S", {{"c", 2}, {"ce", 3}, {"q", 10}, {"s", 15}, {"r", 20}, {"d", 22}}, 2,
       "i1 = i2* & i3* ; i4 = !i5 & i6 ; i7 = !i8 & !i9 ; i10* = i11 | (!i12 & i13) ; i14 = (i15* & i16) | (i17 & i18) ; i19 = (i20* & i21) | (!i22* & i23) ; i24 = i25 | (!i26 & i27) ;"},
      {"flip-flop(CE,C_high,R,S,D)", "FF_CE_re_R_S", {{"c", 2}, {"ce", 3}, {"q", 10}, {"s", 15}, {"r", 20}, {"d", 22}}, 2,
       "i1 = i2* & i3* ; i4 = i5 & i6 ; i7 = i8 & !i9 ; i10* = i11 | (!i12 & i13) ; i14 = (i15* & !i16) | (i17 & !i18) ; i19 = (i20* & !i21) | (!i22* & !i23) ; i24 = i25 | (!i26 & i27) ;"},
      {"flip-flop(R,C_low,S,D)", "FF_R_fe_S", {{"q", 8}, {"s", 13}, {"d", 15}, {"r", 18}, {"c", 20}}, 20,
       "i1 = !i2 & i3 ; i4 = i5 | (!i6 & !i7) ; i8* = i9 | (!i10 & i11) ; i12 = (i13* & i14) | (i15* & i16) ; i17 = i18* | (!i19 & i20*) ; i21 = i22 | (!i23 & i24) ;"},
      {"flip-flop(R,C_high,S,D)", "FF_R_re_S", {{"q", 8}, {"s", 13}, {"d", 15}, {"r", 18}, {"c", 20}}, 20,
       "i1 = i2 & i3 ; i4 = i5 | (i6 & !i7) ; i8* = i9 | (!i10 & i11) ; i12 = (i13* & !i14) | (i15* & !i16) ; i17 = i18* | (!i19 & !i20*) ; i21 = i22 | (!i23 & i24) ;"},
      {"flip-flop(CE,R,C_low,S,D)", "FF_CE_R_fe_S", {{"ce", 3}, {"q", 11}, {"s", 16}, {"c", 17}, {"r", 21}, {"d", 22}}, 17,
       "i1 = i2 & i3* ; i4 = !i5 & i6 ; i7 = i8 | (!i9 & !i10) ; i11* = i12 | (!i13 & i14) ; i15 = (i16* & i17*) | (i18 & i19) ; i20 = i21* | (!i22* & i23) ; i24 = i25 | (!i26 & i27) ;"},
      {"flip-flop(CE,R,C_high,S,D)", "FF_CE_R_re_S", {{"ce", 3}, {"q", 11}, {"s", 16}, {"c", 17}, {"r", 21}, {"d", 22}}, 17,
       "i1 = i2 & i3* ; i4 = i5 & i6 ; i7 = i8 | (i9 & !i10) ; i11* = i12 | (!i13 & i14) ; i15 = (i16* & !i17*) | (i18 & !i19) ; i20 = i21* | (!i22* & !i23) ; i24 = i25 | (!i26 & i27) ;"},
      {"flip-flop(R,S,C_low,D)", "FF_R_S_fe", {{"q", 9}, {"s", 14}, {"d", 15}, {"r", 18}, {"c", 20}}, 20,
       "i1 = i2 | (!i3 & i4) ; i5 = i6 | (!i7 & !i8) ; i9* = i10 | (!i11 & i12) ; i13 = i14* | (i15* & i16) ; i17 = i18* | (!i19 & i20*) ; i21 = i22 | (!i23 & i24) ;"},
      {"flip-flop(R,S,C_high,D)", "FF_R_S_re", {{"q", 9}, {"s", 14}, {"d", 15}, {"r", 18}, {"c", 20}}, 20,
       "i1 = i2 | (i3 & i4) ; i5 = i6 | (i7 & !i8) ; i9* = i10 | (!i11 & i12) ; i13 = i14* | (i15* & !i16) ; i17 = i18* | (!i19 & !i20*) ; i21 = i22 | (!i23 & i24) ;"},
      {"flip-flop(CE,R,S,C_low,D)", "FF_CE_R_S_fe", {{"c", 2}, {"ce", 3}, {"q", 12}, {"s", 17}, {"d", 18}, {"r", 21}}, 2,
       "i1 = i2* & i3* ; i4 = i5 | (!i6 & i7) ; i8 = i9 | (!i10 & !i11) ; i12* = i13 | (!i14 & i15) ; i16 = i17* | (i18* & i19) ; i20 = i21* | (!i22 & i23) ; i24 = i25 | (!i26 & i27) ;"},
      {"flip-flop(CE,R,S,C_high,D)", "FF_CE_R_S_re", {{"c", 2}, {"ce", 3}, {"q", 12}, {"s", 17}, {"d", 18}, {"r", 21}}, 2,
       "i1 = i2* & i3* ; i4 = i5 | (i6 & i7) ; i8 = i9 | (i10 & !i11) ; i12* = i13 | (!i14 & i15) ; i16 = i17* | (i18* & !i19) ; i20 = i21* | (!i22 & !i23) ; i24 = i25 | (!i26 & i27) ;"},
      {"flip-flop(S,C_low,R,D)", "FF_S_fe_R", {{"q", 8}, {"s", 13}, {"d", 14}, {"c", 17}, {"r", 18}}, 17,
       "i1 = i2 | (!i3 & i4) ; i5 = !i6 & !i7 ; i8* = i9 | (!i10 & i11) ; i12 = i13* | (i14* & i15) ; i16 = (i17* & i18*) | (!i19 & i20) ; i21 = i22 | (!i23 & i24) ;"},
      {"flip-flop(S,C_high,R,D)", "FF_S_re_R", {{"q", 8}, {"s", 13}, {"d", 14}, {"c", 17}, {"r", 18}}, 17,
       "i1 = i2 | (i3 & i4) ; i5 = i6 & !i7 ; i8* = i9 | (!i10 & i11) ; i12 = i13* | (i14* & !i15) ; i16 = (!i17* & i18*) | (!i19 & !i20) ; i21 = i22 | (!i23 & i24) ;"},
      {"flip-flop(CE,S,C_low,R,D)", "FF_CE_S_fe_R", {{"c", 2}, {"ce", 3}, {"q", 11}, {"s", 16}, {"d", 17}, {"r", 21}}, 2,
       "i1 = i2* & i3* ; i4 = i5 | (!i6 & i7) ; i8 = !i9 & !i10 ; i11* = i12 | (!i13 & i14) ; i15 = i16* | (i17* & i18) ; i19 = (i20 & i21*) | (!i22 & i23) ; i24 = i25 | (!i26 & i27) ;"},
      {"flip-flop(CE,S,C_high,R,D)", "FF_CE_S_re_R", {{"c", 2}, {"ce", 3}, {"q", 11}, {"s", 16}, {"d", 17}, {"r", 21}}, 2,
       "i1 = i2* & i3* ; i4 = i5 | (i6 & i7) ; i8 = i9 & !i10 ; i11* = i12 | (!i13 & i14) ; i15 = i16* | (i17* & !i18) ; i19 = (!i20 & i21*) | (!i22 & !i23) ; i24 = i25 | (!i26 & i27) ;"},
  };
  // clang-format on
  return kinds;
}

// The whole text is compared, so another letter case, an extra space or another pin order finds
// nothing: "flip-flop(C_low,R,S,D)" and "flip-flop(R,S,C_low,D)" are two different kinds. The
// caller does not own the result, which points into the static table.
const CellKind* find_kind(std::string_view text) {
  // The loop variable has to be a reference: the address of a copy would dangle once the function
  // returned.
  for (const CellKind& kind : cell_kinds())
    if (kind.pragma == text) return &kind;
  return nullptr;
}

// The count comes from decode_body through its last argument; the callback is empty because the
// items themselves are not needed here. For L_al the names run from i1 to i10, so the result is
// 10, and callers may use 1 to 10 as positions.
int body_name_count(const CellKind& kind) {
  int count = 0;
  decode_body(
      kind.body, [](const BodyItem&) {}, nullptr, &count);
  return count;
}

std::string_view latch_type(std::string_view pragma) {
  bool high = pragma.find("C_high") != std::string_view::npos;
  // With a start limit of 0, rfind can match only at the beginning, which makes this a prefix
  // test.
  if (pragma.rfind("latch", 0) == 0) return high ? "ah" : "al";
  return high ? "re" : "fe";
}

// Models come out in the order of the library, not of the set. A requested cell that the library
// lacks adds nothing and raises no error here, so it shows only when ABC reads the netlist.
std::string shipped_cells(const std::set<std::string>& cells) {
  const std::string library = e2e::read_file(
      (std::filesystem::path(KESTRANE_SOURCE_DIR) / "cells" / "latch.inc")
          .string());
  std::string text;
  // The search resumes one character past the last match, so models that were not asked for are
  // stepped over in the same way as copied ones.
  for (std::size_t at = library.find(".model "); at != std::string::npos;
       at = library.find(".model ", at + 1)) {
    // ".model " is seven characters long. The name is everything from there to the line feed, so a
    // trailing blank in the library would become part of it and the lookup would miss.
    const std::size_t name = at + 7;
    const std::string cell =
        library.substr(name, library.find('\n', name) - name);
    // The 5 takes in ".end" and its line feed, so a copied model is complete and the next text
    // starts on a fresh line. This relies on each model being closed by such a line.
    const std::size_t end = library.find(".end\n", at) + 5;
    if (cells.count(cell)) text += "\n" + library.substr(at, end - at);
  }
  return text;
}

}  // namespace kestrane::interop
