// The token numbers other programs see, the reader of the body notation on
// rows made to show each fault, and the check of a body's reading.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "language/action_points.h"
#include "language/storage_kinds.h"
#include "language/storage_readings.h"
#include "language/tokens.h"

namespace kestrane {
namespace {

// The numbers are the parser's terminal codes, fixed for every user of the
// scanner: a token added to a list in the wrong place moves them.
TEST(Tokens, NumbersFollowTheLists) {
  EXPECT_EQ(COMMENT, 258);
  EXPECT_EQ(NAME, 259);
  EXPECT_EQ(LATCH_C_LOW_D, 260);
  EXPECT_EQ(EQUAL_FOR_STATE, first_storage_token + storage_kind_count);
  EXPECT_EQ(EQUALS_FOR_STATES, EQUAL_FOR_STATE + 1);
  EXPECT_EQ(STRAY_CHAR, EQUALS_FOR_STATES + 1);
  EXPECT_EQ(max_token_code, STRAY_CHAR);
  // The language's 28 kinds put the markers at 288 and 289; a kind added
  // to the table moves them, and every number is taken from the lists.
  if (storage_kind_count == 28) {
    EXPECT_EQ(FLIP_FLOP_CE_S_C_HIGH_R_D, 287);
    EXPECT_EQ(STRAY_CHAR, 290);
  }
  for (int k = 0; k < storage_kind_count; ++k)
    EXPECT_EQ(token_code(storage_kinds[k].token), first_storage_token + k);
  EXPECT_EQ(token_name(NAME), "NAME");
  EXPECT_EQ(token_name('='), "");
  EXPECT_EQ(token_code("NOT_A_TOKEN"), -1);
}

TEST(ActionPoints, LabelsAndRecords) {
  EXPECT_EQ(action_point_count, 18);
  EXPECT_EQ(action_point_label(ActionPoint::S1), "S1");
  EXPECT_EQ(action_point_label(ActionPoint::F8), "F8");
  EXPECT_EQ(static_cast<int>(ActionPoint::Pin), 17);
  EXPECT_EQ(carries(ActionPoint::E1), Carries::TEXT);
  EXPECT_EQ(carries(ActionPoint::F4), Carries::NOTHING);
  EXPECT_EQ(carries(ActionPoint::Pin), Carries::PIN_AND_TEXT);
}

std::string items(std::string_view body) {
  std::string out;
  decode_body(body, [&](const BodyItem& item) {
    out += out.empty() ? "" : " ";
    if (item.token == NAME) {
      out += "N" + std::to_string(item.position);
      if (item.pin >= 0) out += "/" + std::to_string(item.pin);
    } else {
      out += static_cast<char>(item.token);
    }
  });
  return out;
}

TEST(BodyNotation, ItemsInOrderWithTheirPins) {
  EXPECT_EQ(items("i1 = i2* & !i3* ;"), "N1 = N2/0 & ! N3/1 ;");
  EXPECT_EQ(items("i1=i2|(!i3&i4*);"), "N1 = N2 | ( ! N3 & N4/0 ) ;");
  EXPECT_EQ(items(storage_kinds[0].body),
            "N1 = N2/0 & ! N3/1 ; N4 = ! N5 & ! N6 ; N7/2 = N8 | ( ! N9 & N10 "
            ") ;");
}

TEST(BodyNotation, FaultsOfARow) {
  struct Case {
    std::string_view pins;
    int clock;
    std::string_view body;
    std::string fault;
  } cases[] = {
      {"d c", 3, "i1 = i2* & i3* ;", "no fault"},
      {"d c", 3, "i1 = i * ;", "'i' without a number in the body"},
      {"d c", 3, "i1 = i3* & i2* ;", "name i3 where i2 was expected"},
      {"d c", 3, "i1 = i2* & 1 ;", "unexpected '1' in the body"},
      {"d c", 3, "i1 = i2 *& i3* ;", "unexpected '*' in the body"},
      {"d c", 3, "i1 = i2* & i3 ;", "1 marked names but 2 pins"},
      {"d c", 3, "i1 = i2* & i3* & i4* ;", "3 marked names but 2 pins"},
      // The clock must be a marked name, and the one of a c pin.
      {"d c", 2, "i1 = i2* & i3* ;",
       "the clock is not a marked name of a c pin"},
      {"d c", 1, "i1 = i2* & i3* ;",
       "the clock is not a marked name of a c pin"},
      {"a b c d e f g h i", 2, "i1 ;", "more than 8 pins"},
  };
  for (const Case& c : cases) {
    const StorageKind kind{"p", "T", "cell", c.pins, c.clock, c.body};
    PinLayout layout;
    EXPECT_EQ(fault_text(decode_kind(kind, layout, [](const BodyItem&) {})),
              c.fault)
        << c.body;
  }
}

TEST(BodyNotation, LayoutOfAKind) {
  const PinLayout& l = pin_layouts[2];  // latch(CE,C_low,D)
  ASSERT_EQ(l.count, 5);
  const std::vector<int> positions(l.positions.begin(),
                                   l.positions.begin() + l.count);
  EXPECT_EQ(positions, (std::vector<int>{2, 3, 5, 6, 10}));
  EXPECT_EQ(l.names[1], "ce");
  EXPECT_EQ(l.clock_pin, 0);
  EXPECT_EQ(l.name_count, 13);
}

// The plain latch open while c is low (its row of the tables), read with
// roles made to show each fault the check knows.
TEST(StorageReadings, FaultsOfAReading) {
  const StorageKind& kind = storage_kinds[0];
  const PinLayout& layout = pin_layouts[0];
  using E = StorageElement;
  using G = StorageGate;
  using L = StorageLevel;
  using A = StorageAction;
  struct Case {
    StorageReading reading;
    const char* fault;  // null: none
  };
  const char* const good = "n1 d c n4 d c q n1 n4 q";
  const Case cases[] = {
      {{kind.token, good, E::latch, G::c, L::low, A::none, A::none}, nullptr},
      {{"LATCH_C_HIGH_D", good, E::latch, G::c, L::low, A::none, A::none},
       "not in the order of the kinds"},
      {{kind.token, "n1 d c n4 d c q n1 n4", E::latch, G::c, L::low, A::none,
        A::none},
       "role count differs from the body's name count"},
      {{kind.token, "n1 d c n4 d c q n2 n4 q", E::latch, G::c, L::low, A::none,
        A::none},
       "a node that no equation at its position defines"},
      {{kind.token, "n1 d c n4 d c q n1 n4 x", E::latch, G::c, L::low, A::none,
        A::none},
       "a role that is neither a node nor a pin of the kind"},
      {{kind.token, "n1 c c n4 d c q n1 n4 q", E::latch, G::c, L::low, A::none,
        A::none},
       "a marked name whose role is not its pin"},
      {{kind.token, good, E::latch, G::c_or_ce, L::low, A::none, A::none},
       "a gate with ce where the kind has no ce pin, or none with one"},
      {{kind.token, good, E::latch, G::c, L::low, A::at_once, A::none},
       "a set where the kind has no s pin, or none with one"},
      {{kind.token, good, E::latch, G::c, L::low, A::none, A::at_clock},
       "a reset where the kind has no r pin, or none with one"},
      {{kind.token, good, E::flip_flop, G::c, L::low, A::none, A::none},
       "the element is not the pragma's"},
      {{kind.token, good, E::latch, G::c, L::high, A::none, A::none},
       "the level is not the pragma's"},
  };
  for (const Case& c : cases) {
    const char* fault = reading_fault(kind, layout, c.reading);
    EXPECT_EQ(std::string(c.fault ? c.fault : "none"),
              std::string(fault ? fault : "none"))
        << c.reading.roles;
  }
}

// The second c of the CE latches may stand for the gated clock; the first,
// the clock, may not.
TEST(StorageReadings, OnlyASecondCStandsForANode) {
  const StorageReading& shipped = storage_readings[2];  // latch(CE,C_low,D)
  EXPECT_EQ("n1", reading_role(shipped, 6));
  StorageReading first = shipped;
  first.roles = "n1 n1 ce n4 d c n7 d n1 q n4 n7 q";
  EXPECT_EQ(std::string("a marked name whose role is not its pin"),
            reading_fault(storage_kinds[2], pin_layouts[2], first));
}

}  // namespace
}  // namespace kestrane
