// The race check on every kind: the ready statement of each (with the
// names d, clk, en, set, rst, q) and an equation that makes its set or
// reset follow the clock or the enable.
#include <gtest/gtest.h>

#include <cctype>
#include <regex>
#include <utility>

#include "checker/check.h"
#include "guide.h"
#include "language/storage_kinds.h"
#include "language/storage_races.h"
#include "random_design.h"

namespace kestrane::check {
namespace {

std::size_t kind_of_cell(std::string_view cell) {
  std::size_t k = 0;
  while (storage_kinds[k].cell != cell) ++k;
  return k;
}

std::vector<Finding> races_in(const std::string& text) {
  std::vector<Finding> races;
  for (Finding& f : check_design({"in.txt", text}, PortIndex{}))
    if (f.check == "race") races.push_back(std::move(f));
  return races;
}

// The line and column of the name at body position `position` of the
// statement that opens text: its names are words of letters, digits and _.
std::pair<long long, long long> place_of(const std::string& text,
                                         int position) {
  long long line = 2, column = 1;
  int names = 0;
  bool in_name = false;
  for (std::size_t at = text.find('\n') + 1; at < text.size(); ++at, ++column) {
    const char c = text[at];
    const bool name_byte =
        std::isalnum(static_cast<unsigned char>(c)) || c == '_';
    if (name_byte && !in_name && ++names == position) return {line, column};
    in_name = name_byte;
    if (c == '\n') ++line, column = 0;
  }
  return {0, 0};
}

// The body position of the marked name of pin in kind k.
int pin_position(std::size_t k, std::string_view pin) {
  const PinLayout& layout = pin_layouts[k];
  int p = 0;
  while (layout.names[static_cast<std::size_t>(p)] != pin) ++p;
  return layout.positions[static_cast<std::size_t>(p)];
}

TEST(Race, NotesThePinAndWhatTheCellsDoThere) {
  struct Case {
    const char* cell;
    const char* added;  // an equation after the statement
    const char* note;   // empty: none
  } cases[] = {
      {"FF_fe_R_S", "rst = clk & por;",
       "'rst' at the r pin and 'clk' at the c pin both follow 'clk': r = 1 "
       "races the falling edge of c in this '--flip-flop(C_low,R,S,D)'; the "
       "cells let r have no effect there, the gates may clear q"},
      {"FF_re_R_S", "set = !clk;",
       "'set' at the s pin and 'clk' at the c pin both follow 'clk': s = 1 "
       "with d = 0 races the rising edge of c in this "
       "'--flip-flop(C_high,R,S,D)'; the cells give q = 1 there, the gates "
       "may give 0"},
      {"FF_CE_fe_R_S", "rst = en & por;",
       "'rst' at the r pin and 'en' at the ce pin both follow 'en': r = 1 "
       "races the falling edge of c & ce in this "
       "'--flip-flop(CE,C_low,R,S,D)'; the cells let r have no effect there, "
       "the gates may clear q"},
      {"FF_CE_re_R_S", "set = en | por;",
       "'set' at the s pin and 'en' at the ce pin both follow 'en': s = 1 "
       "with d = 0 races the rising edge of c & ce in this "
       "'--flip-flop(CE,C_high,R,S,D)'; the cells give q = 1 there, the "
       "gates may give 0"},
      {"FF_R_re_S", "set = clk & por;",
       "'set' at the s pin and 'clk' at the c pin both follow 'clk': s = 1 "
       "with d = 0 races the rising edge of c in this "
       "'--flip-flop(R,C_high,S,D)'; the cells give q = 1 there, the gates "
       "may give 0"},
      // The reset acts at once: only the set races.
      {"FF_R_re_S", "rst = clk & por;", ""},
      {"FF_CE_R_fe_S", "set = clk & por;",
       "'set' at the s pin and 'clk' at the c pin both follow 'clk': s = 1 "
       "while ce = 1 races either edge of c in this "
       "'--flip-flop(CE,R,C_low,S,D)'; the cells give q = 1 after the "
       "falling edge and 0 after the other, the gates may give the other "
       "value"},
      // The set reaches the master on the ungated c: ce makes no edge of it.
      {"FF_CE_R_re_S", "set = en & por;", ""},
      {"FF_S_re_R", "rst = clk & por;",
       "'rst' at the r pin and 'clk' at the c pin both follow 'clk': r = 1 "
       "races the rising edge of c in this '--flip-flop(S,C_high,R,D)'; the "
       "cells let r have no effect there, the gates may clear q"},
      {"FF_CE_S_fe_R", "rst = en & por;",
       "'rst' at the r pin and 'en' at the ce pin both follow 'en': r = 1 "
       "races the falling edge of c & ce in this "
       "'--flip-flop(CE,S,C_low,R,D)'; the cells let r have no effect there, "
       "the gates may clear q"},
      // A source shared two equations up on either side.
      {"FF_CE_S_re_R", "rst = a & por; a = !b; b = en | x;",
       "'rst' at the r pin and 'en' at the ce pin both follow 'en': r = 1 "
       "races the rising edge of c & ce in this "
       "'--flip-flop(CE,S,C_high,R,D)'; the cells let r have no effect "
       "there, the gates may clear q"},
      // Through a flip-flop's output the reset follows the edge, not the
      // clock.
      {"FF_S_re_R",
       "--flip-flop(C_high,D)\n"
       "p_n1 = p_n17 & clk;\np_n4 = clk & !p_n17;\np = p_n1 | (!p_n4 & p);\n"
       "p_n11 = clk & !clk;\np_n14 = !clk & !clk;\n"
       "p_n17 = p_n11 | (!p_n14 & p_n17);\nrst = p;",
       ""},
  };
  for (const Case& c : cases) {
    const std::size_t k = kind_of_cell(c.cell);
    const std::string text =
        cells::ready_statement(k) + c.added + std::string("\n");
    const std::vector<Finding> found = races_in(text);
    if (*c.note == '\0') {
      EXPECT_TRUE(found.empty()) << c.cell << " with " << c.added << ": "
                                 << format_text(found.front());
      continue;
    }
    ASSERT_EQ(1u, found.size()) << c.cell << " with " << c.added;
    EXPECT_EQ(c.note, found[0].message) << c.cell;
    EXPECT_EQ(Severity::note, found[0].severity) << c.cell;
    // At the marked name of the racing pin.
    const std::string_view pin = c.note[1] == 'r' ? "r" : "s";
    EXPECT_EQ(place_of(text, pin_position(k, pin)),
              std::make_pair(found[0].line, found[0].column))
        << c.cell;
  }
}

TEST(Race, OneNameAtTheRacingPinAndTheClock) {
  const std::size_t k = kind_of_cell("FF_re_R_S");
  const std::string text = std::regex_replace(cells::ready_statement(k),
                                              std::regex("\\brst\\b"), "clk");
  const std::vector<Finding> found = races_in(text);
  ASSERT_EQ(1u, found.size()) << text;
  EXPECT_EQ(
      "'clk' is at both the r pin and the c pin: r = 1 races the rising edge "
      "of c in this '--flip-flop(C_high,R,S,D)'; the cells let r have no "
      "effect there, the gates may clear q",
      found[0].message);
}

// Each kind with its set and reset made of its clock or its enable: a note
// for each race of the kind between that pin and that clock pin, and none
// for the kinds that race nothing.
TEST(Race, EveryKindNotesItsOwnRacesAlone) {
  struct Drive {
    const char* equation;
    std::string_view pin, clock_pin;
  } drives[] = {{"rst = clk & por;", "r", "c"},
                {"set = clk & por;", "s", "c"},
                {"rst = en & por;", "r", "ce"},
                {"set = en & por;", "s", "ce"}};
  for (std::size_t k = 0; k < storage_kind_count; ++k) {
    for (const Drive& d : drives) {
      std::size_t expected = 0;
      for (const PinRace& race : storage_races[k])
        for (const std::string_view clock : race.clock_pins())
          expected += race.pin == d.pin && clock == d.clock_pin;
      EXPECT_EQ(expected,
                races_in(cells::ready_statement(k) + d.equation + "\n").size())
          << storage_kinds[k].cell << " with " << d.equation;
    }
    EXPECT_TRUE(races_in(cells::ready_statement(k)).empty())
        << storage_kinds[k].cell;
  }
}

// A cone of 100,000 equations is walked without recursion, and a loop in
// one ends the walk.
TEST(Race, DeepConesAndLoopsAreWalked) {
  const std::string statement =
      cells::ready_statement(kind_of_cell("FF_S_re_R"));
  std::string chain = statement + "t0 = clk & por;\n";
  for (int i = 1; i < 100000; ++i)
    chain += "t" + std::to_string(i) + " = t" + std::to_string(i - 1) + " | x" +
             std::to_string(i % 7) + ";\n";
  chain += "rst = t99999;\n";
  EXPECT_EQ(1u, races_in(chain).size());
  EXPECT_EQ(
      1u, races_in(statement + "rst = a & por; a = b | clk; b = a;\n").size());
  EXPECT_TRUE(
      races_in(statement + "rst = a & por; a = b; b = a & x;\n").empty());
}

// The random sequential designs of the interop tests keep the pins of one
// statement on inputs of their own: nothing races.
TEST(Race, RandomSequentialDesignsGiveNone) {
  for (std::size_t kind = 0; kind < storage_kind_count; ++kind)
    for (std::uint32_t seed = 1; seed <= 40; ++seed) {
      const interop::GeneratedDesign g =
          interop::random_sequential_design(seed, kind);
      for (const Finding& f : races_in(g.source))
        ADD_FAILURE() << storage_kinds[kind].cell << " seed " << seed << ": "
                      << format_text(f);
    }
}

}  // namespace
}  // namespace kestrane::check
