// The 28 kinds of latch and flip-flop: the one table from which the scanner's
// pragma rules, the grammar's storage-element bodies and the .subckt writers
// are all derived. Read it line by line against the cell library.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace kestrane {

struct StorageKind {
  std::string_view pragma;  // text after "--" and optional blanks/tabs
  std::string_view token;   // token name; the token number is 260 + index
  std::string_view cell;    // library cell written on the .subckt line
  std::string_view pins;    // pin names in line order, one per '*' of body
  int clock;                // body name position iN whose name is the clock
  // The equations that must follow the pragma, token by token. iN is the
  // N-th NAME of the body; a '*' after it marks a pin connection.
  std::string_view body;
};

inline constexpr int first_storage_token = 260;

// Laid out by hand, one kind to an entry, to be read against the library.
// clang-format off
inline constexpr std::array<StorageKind, 28> storage_kinds = {{
    {"latch(C_low,D)", "LATCH_C_LOW_D", "L_al", "d c q", 3,
     "i1 = i2* & !i3* ; i4 = !i5 & !i6 ; i7* = i8 | (!i9 & i10) ;"},
    {"latch(C_high,D)", "LATCH_C_HIGH_D", "L_ah", "d c q", 3,
     "i1 = i2* & i3* ; i4 = i5 & !i6 ; i7* = i8 | (!i9 & i10) ;"},
    {"latch(CE,C_low,D)", "LATCH_CE_C_LOW_D", "L_CE_al", "c ce d c q", 2,
     "i1 = i2* | i3* ; i4 = i5* & !i6* ; i7 = !i8 & !i9 ; i10* = i11 | (!i12 & i13) ;"},
    {"latch(CE,C_high,D)", "LATCH_CE_C_HIGH_D", "L_CE_ah", "c ce d c q", 2,
     "i1 = i2* | i3* ; i4 = i5* & i6* ; i7 = i8 & !i9 ; i10* = i11 | (!i12 & i13) ;"},
    {"latch(R,S,C_low,D)", "LATCH_R_S_C_LOW_D", "L_R_S_al", "s d c r q", 4,
     "i1 = i2* | (i3* & !i4*) ; i5 = i6* | (!i7 & !i8) ; i9* = i10 | (!i11 & i12) ;"},
    {"latch(R,S,C_high,D)", "LATCH_R_S_C_HIGH_D", "L_R_S_ah", "s d c r q", 4,
     "i1 = i2* | (i3* & i4*) ; i5 = i6* | (i7 & !i8) ; i9* = i10 | (!i11 & i12) ;"},
    {"latch(R,S,CE,C_low,D)", "LATCH_R_S_CE_C_LOW_D", "L_R_S_CE_al", "c ce s d r q", 2,
     "i1 = i2* & i3* ; i4 = i5* | (i6* & !i7) ; i8 = i9* | (!i10 & !i11) ; i12* = i13 | (!i14 & i15) ;"},
    {"latch(R,S,CE,C_high,D)", "LATCH_R_S_CE_C_HIGH_D", "L_R_S_CE_ah", "c ce s d r q", 2,
     "i1 = i2* & i3* ; i4 = i5* | (i6* & i7) ; i8 = i9* | (i10 & !i11) ; i12* = i13 | (!i14 & i15) ;"},
    {"flip-flop(C_low,D)", "FLIP_FLOP_C_LOW_D", "FF_fe", "q d c", 15,
     "i1 = !i2 & i3 ; i4 = !i5 & !i6 ; i7* = i8 | (!i9 & i10) ; i11 = i12* & i13 ; i14 = i15* & !i16 ; i17 = i18 | (!i19 & i20) ;"},
    {"flip-flop(C_high,D)", "FLIP_FLOP_C_HIGH_D", "FF_re", "q d c", 15,
     "i1 = i2 & i3 ; i4 = i5 & !i6 ; i7* = i8 | (!i9 & i10) ; i11 = i12* & !i13 ; i14 = !i15* & !i16 ; i17 = i18 | (!i19 & i20) ;"},
    {"flip-flop(CE,C_low,D)", "FLIP_FLOP_CE_C_LOW_D", "FF_CE_fe", "c ce q d", 2,
     "i1 = i2* & i3* ; i4 = !i5 & i6 ; i7 = !i8 & !i9 ; i10* = i11 | (!i12 & i13) ; i14 = i15* & i16 ; i17 = i18 & !i19 ; i20 = i21 | (!i22 & i23) ;"},
    {"flip-flop(CE,C_high,D)", "FLIP_FLOP_CE_C_HIGH_D", "FF_CE_re", "c ce q d", 2,
     "i1 = i2* & i3* ; i4 = i5 & i6 ; i7 = i8 & !i9 ; i10* = i11 | (!i12 & i13) ; i14 = i15* & !i16 ; i17 = !i18 & !i19 ; i20 = i21 | (!i22 & i23) ;"},
    {"flip-flop(C_low,R,S,D)", "FLIP_FLOP_C_LOW_R_S_D", "FF_fe_R_S", "q s d r c", 20,
     "i1 = !i2 & i3 ; i4 = !i5 & !i6 ; i7* = i8 | (!i9 & i10) ; i11 = (i12* & i13) | (i14* & i15) ; i16 = (i17* & i18) | (!i19 & i20*) ; i21 = i22 | (!i23 & i24) ;"},
    {"flip-flop(C_high,R,S,D)", "FLIP_FLOP_C_HIGH_R_S_D", "FF_re_R_S", "q s d r c", 20,
     "i1 = i2 & i3 ; i4 = i5 & !i6 ; i7* = i8 | (!i9 & i10) ; i11 = (i12* & !i13) | (i14* & !i15) ; i16 = (i17* & !i18) | (!i19 & !i20*) ; i21 = i22 | (!i23 & i24) ;"},
    {"flip-flop(CE,C_low,R,S,D)", "FLIP_FLOP_CE_C_LOW_R_S_D", "FF_CE_fe_R_S", "c ce q s r d", 2,
     "i1 = i2* & i3* ; i4 = !i5 & i6 ; i7 = !i8 & !i9 ; i10* = i11 | (!i12 & i13) ; i14 = (i15* & i16) | (i17 & i18) ; i19 = (i20* & i21) | (!i22* & i23) ; i24 = i25 | (!i26 & i27) ;"},
    {"flip-flop(CE,C_high,R,S,D)", "FLIP_FLOP_CE_C_HIGH_R_S_D", "FF_CE_re_R_S", "c ce q s r d", 2,
     "i1 = i2* & i3* ; i4 = i5 & i6 ; i7 = i8 & !i9 ; i10* = i11 | (!i12 & i13) ; i14 = (i15* & !i16) | (i17 & !i18) ; i19 = (i20* & !i21) | (!i22* & !i23) ; i24 = i25 | (!i26 & i27) ;"},
    {"flip-flop(R,C_low,S,D)", "FLIP_FLOP_R_C_LOW_S_D", "FF_R_fe_S", "q s d r c", 20,
     "i1 = !i2 & i3 ; i4 = i5 | (!i6 & !i7) ; i8* = i9 | (!i10 & i11) ; i12 = (i13* & i14) | (i15* & i16) ; i17 = i18* | (!i19 & i20*) ; i21 = i22 | (!i23 & i24) ;"},
    {"flip-flop(R,C_high,S,D)", "FLIP_FLOP_R_C_HIGH_S_D", "FF_R_re_S", "q s d r c", 20,
     "i1 = i2 & i3 ; i4 = i5 | (i6 & !i7) ; i8* = i9 | (!i10 & i11) ; i12 = (i13* & !i14) | (i15* & !i16) ; i17 = i18* | (!i19 & !i20*) ; i21 = i22 | (!i23 & i24) ;"},
    {"flip-flop(CE,R,C_low,S,D)", "FLIP_FLOP_CE_R_C_LOW_S_D", "FF_CE_R_fe_S", "ce q s c r d", 17,
     "i1 = i2 & i3* ; i4 = !i5 & i6 ; i7 = i8 | (!i9 & !i10) ; i11* = i12 | (!i13 & i14) ; i15 = (i16* & i17*) | (i18 & i19) ; i20 = i21* | (!i22* & i23) ; i24 = i25 | (!i26 & i27) ;"},
    {"flip-flop(CE,R,C_high,S,D)", "FLIP_FLOP_CE_R_C_HIGH_S_D", "FF_CE_R_re_S", "ce q s c r d", 17,
     "i1 = i2 & i3* ; i4 = i5 & i6 ; i7 = i8 | (i9 & !i10) ; i11* = i12 | (!i13 & i14) ; i15 = (i16* & !i17*) | (i18 & !i19) ; i20 = i21* | (!i22* & !i23) ; i24 = i25 | (!i26 & i27) ;"},
    {"flip-flop(R,S,C_low,D)", "FLIP_FLOP_R_S_C_LOW_D", "FF_R_S_fe", "q s d r c", 20,
     "i1 = i2 | (!i3 & i4) ; i5 = i6 | (!i7 & !i8) ; i9* = i10 | (!i11 & i12) ; i13 = i14* | (i15* & i16) ; i17 = i18* | (!i19 & i20*) ; i21 = i22 | (!i23 & i24) ;"},
    {"flip-flop(R,S,C_high,D)", "FLIP_FLOP_R_S_C_HIGH_D", "FF_R_S_re", "q s d r c", 20,
     "i1 = i2 | (i3 & i4) ; i5 = i6 | (i7 & !i8) ; i9* = i10 | (!i11 & i12) ; i13 = i14* | (i15* & !i16) ; i17 = i18* | (!i19 & !i20*) ; i21 = i22 | (!i23 & i24) ;"},
    {"flip-flop(CE,R,S,C_low,D)", "FLIP_FLOP_CE_R_S_C_LOW_D", "FF_CE_R_S_fe", "c ce q s d r", 2,
     "i1 = i2* & i3* ; i4 = i5 | (!i6 & i7) ; i8 = i9 | (!i10 & !i11) ; i12* = i13 | (!i14 & i15) ; i16 = i17* | (i18* & i19) ; i20 = i21* | (!i22 & i23) ; i24 = i25 | (!i26 & i27) ;"},
    {"flip-flop(CE,R,S,C_high,D)", "FLIP_FLOP_CE_R_S_C_HIGH_D", "FF_CE_R_S_re", "c ce q s d r", 2,
     "i1 = i2* & i3* ; i4 = i5 | (i6 & i7) ; i8 = i9 | (i10 & !i11) ; i12* = i13 | (!i14 & i15) ; i16 = i17* | (i18* & !i19) ; i20 = i21* | (!i22 & !i23) ; i24 = i25 | (!i26 & i27) ;"},
    {"flip-flop(S,C_low,R,D)", "FLIP_FLOP_S_C_LOW_R_D", "FF_S_fe_R", "q s d c r", 17,
     "i1 = i2 | (!i3 & i4) ; i5 = !i6 & !i7 ; i8* = i9 | (!i10 & i11) ; i12 = i13* | (i14* & i15) ; i16 = (i17* & i18*) | (!i19 & i20) ; i21 = i22 | (!i23 & i24) ;"},
    {"flip-flop(S,C_high,R,D)", "FLIP_FLOP_S_C_HIGH_R_D", "FF_S_re_R", "q s d c r", 17,
     "i1 = i2 | (i3 & i4) ; i5 = i6 & !i7 ; i8* = i9 | (!i10 & i11) ; i12 = i13* | (i14* & !i15) ; i16 = (!i17* & i18*) | (!i19 & !i20) ; i21 = i22 | (!i23 & i24) ;"},
    {"flip-flop(CE,S,C_low,R,D)", "FLIP_FLOP_CE_S_C_LOW_R_D", "FF_CE_S_fe_R", "c ce q s d r", 2,
     "i1 = i2* & i3* ; i4 = i5 | (!i6 & i7) ; i8 = !i9 & !i10 ; i11* = i12 | (!i13 & i14) ; i15 = i16* | (i17* & i18) ; i19 = (i20 & i21*) | (!i22 & i23) ; i24 = i25 | (!i26 & i27) ;"},
    {"flip-flop(CE,S,C_high,R,D)", "FLIP_FLOP_CE_S_C_HIGH_R_D", "FF_CE_S_re_R", "c ce q s d r", 2,
     "i1 = i2* & i3* ; i4 = i5 | (i6 & i7) ; i8 = i9 & !i10 ; i11* = i12 | (!i13 & i14) ; i15 = i16* | (i17* & !i18) ; i19 = (!i20 & i21*) | (!i22 & !i23) ; i24 = i25 | (!i26 & i27) ;"},
}};
// clang-format on

inline constexpr int storage_kind_count =
    static_cast<int>(storage_kinds.size());

// The pins of one kind, derived from its row: pin k is the k-th word of
// `pins` and connects the name at the k-th marked position of `body`.
struct PinLayout {
  static constexpr int max_pins = 8;
  std::array<std::string_view, max_pins> names{};
  std::array<int, max_pins> positions{};
  int count = 0;
  int clock_pin = -1;  // the pin whose name is recorded as clock
  int name_count = 0;  // names in the body, marked or not
};

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Fails to compile (a throw in a constant expression) when a row is
// inconsistent: names not numbered i1, i2, ... in order, a '*' count that
// differs from the pin count, or a clock that is not a marked name.
constexpr PinLayout make_pin_layout(const StorageKind& kind) {
  PinLayout layout;
  std::string_view pins = kind.pins;
  while (!pins.empty()) {
    std::size_t blank = pins.find(' ');
    if (layout.count == PinLayout::max_pins) throw "too many pins";
    layout.names[layout.count++] = pins.substr(0, blank);
    pins = blank == std::string_view::npos ? "" : pins.substr(blank + 1);
  }
  int marked = 0;
  std::string_view body = kind.body;
  for (std::size_t i = 0; i < body.size(); ++i) {
    if (body[i] != 'i') continue;
    int number = 0;
    while (i + 1 < body.size() && is_digit(body[i + 1]))
      number = number * 10 + (body[++i] - '0');
    if (number != ++layout.name_count) throw "names out of order";
    if (i + 1 < body.size() && body[i + 1] == '*') {
      if (marked == layout.count) throw "more marks than pins";
      layout.positions[marked] = number;
      if (number == kind.clock) layout.clock_pin = marked;
      ++marked;
    }
  }
  if (marked != layout.count) throw "fewer marks than pins";
  if (layout.clock_pin < 0 || layout.names[layout.clock_pin] != "c")
    throw "clock is not a marked c pin";
  return layout;
}

inline constexpr std::array<PinLayout, storage_kinds.size()> pin_layouts = [] {
  std::array<PinLayout, storage_kinds.size()> layouts{};
  for (std::size_t k = 0; k < storage_kinds.size(); ++k)
    layouts[k] = make_pin_layout(storage_kinds[k]);
  return layouts;
}();

}  // namespace kestrane
