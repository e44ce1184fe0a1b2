// The storage-body check on every kind, from statements written with real
// names: the right statement, a one-letter typo at each position, a wrong
// name at each marked one, the operands that may stand in either order and
// those that may not; the expected body of a syntax error; and the designs
// that are right, the bundled examples and the random ones.
#include "checker/body_check.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <set>

#include "checker/check.h"
#include "index_text.h"
#include "language/storage_kinds.h"
#include "random_design.h"

namespace kestrane::check {
namespace {

int kind_index(std::string_view token) {
  for (std::size_t k = 0; k < storage_kinds.size(); ++k)
    if (storage_kinds[k].token == token) return static_cast<int>(k);
  ADD_FAILURE() << "no kind " << token;
  return 0;
}

std::string pragma_of(int kind) {
  return "--" +
         std::string(storage_kinds[static_cast<std::size_t>(kind)].pragma);
}

// The roles of a kind, straight from its reading.
std::vector<std::string_view> roles_of(int kind) {
  std::vector<std::string_view> roles;
  const StorageReading& reading =
      storage_readings[static_cast<std::size_t>(kind)];
  for (int p = 1; !reading_role(reading, p).empty(); ++p)
    roles.push_back(reading_role(reading, p));
  return roles;
}

// The names a designer would write: clk, en, din, set, rst and q for the
// pins, x1, x2, ... for the nodes in the order they first appear.
std::vector<std::string> real_names(int kind) {
  static const std::map<std::string_view, std::string> pin_names = {
      {"c", "clk"}, {"ce", "en"}, {"d", "din"},
      {"s", "set"}, {"r", "rst"}, {"q", "q"}};
  std::map<std::string_view, std::string> nodes;
  std::vector<std::string> names;
  for (const std::string_view role : roles_of(kind)) {
    if (role_node(role) == 0) {
      names.push_back(pin_names.at(role));
    } else {
      if (!nodes.count(role))
        nodes[role] = "x" + std::to_string(nodes.size() + 1);
      names.push_back(nodes[role]);
    }
  }
  return names;
}

// real_names with the names at some positions (counted from 1) changed.
template <class Changes>
std::vector<std::string> real_names_with(int kind, const Changes& changes) {
  std::vector<std::string> names = real_names(kind);
  for (const auto& [position, name] : changes)
    names[static_cast<std::size_t>(position - 1)] = name;
  return names;
}

// A statement as a designer lays it out: the pragma, then one equation a
// line; and each name with its line and column.
struct Place {
  std::string name;
  long long line;
  long long column;
};
struct Statement {
  std::string text;
  std::vector<Place> places;
};

Statement write_statement(int kind, const std::vector<std::string>& names) {
  Statement s;
  s.text = pragma_of(kind) + "\n";
  long long line = 2;
  std::size_t line_start = s.text.size();
  bool space = false;  // before the next token
  for_each_body_item(kind, [&](const BodyItem& item) {
    if (item.token == ';') {
      s.text += ";\n";
      ++line;
      line_start = s.text.size();
      space = false;
      return;
    }
    if (space && item.token != ')') s.text += ' ';
    if (item.token == NAME) {
      const std::string& name =
          names[static_cast<std::size_t>(item.position - 1)];
      s.places.push_back(
          {name, line, static_cast<long long>(s.text.size() - line_start) + 1});
      s.text += name;
    } else {
      s.text += item.text;
    }
    space = item.token != '!' && item.token != '(';
  });
  return s;
}

// The storage-body findings of a design, as the checker reports them.
std::vector<Finding> body_findings(const std::string& text) {
  std::vector<Finding> found;
  for (Finding& f : check_design({"in.txt", text}, PortIndex{}))
    if (f.check == "storage-body") found.push_back(std::move(f));
  return found;
}

std::string listed(const std::vector<Finding>& findings) {
  std::string text;
  for (const Finding& f : findings) text += format_text(f);
  return text;
}

// The places of each role, and the reference of each: a pin's marked
// place, a node's defining output.
struct Role {
  std::vector<int> places;
  int reference = 0;
};

std::map<std::string_view, Role> roles_and_places(int kind) {
  std::map<std::string_view, Role> roles;
  const std::vector<std::string_view> role = roles_of(kind);
  std::vector<bool> marked;
  for_each_body_item(kind, [&](const BodyItem& item) {
    if (item.token == NAME) marked.push_back(item.pin >= 0);
  });
  for (std::size_t p = 0; p < role.size(); ++p) {
    Role& r = roles[role[p]];
    const int position = static_cast<int>(p) + 1;
    r.places.push_back(position);
    const int node = role_node(role[p]);
    if (node ? position == node : marked[p] && r.reference == 0)
      r.reference = position;
  }
  return roles;
}

TEST(BodySweep, RealNamesGiveNoFinding) {
  for (int kind = 0; kind < storage_kind_count; ++kind) {
    const Statement s = write_statement(kind, real_names(kind));
    EXPECT_EQ("", listed(body_findings(s.text))) << s.text;
  }
}

// In a body alone, a wrong name at one position gives one finding: at that
// position, naming it first. Where the role has one other place only,
// nothing outside the body tells the two apart and the reference holds, so
// the other place is named, with the wrong name as the one it should
// repeat. A role at one place has nothing to compare with.
void expect_one_finding_for(int kind, int position, const std::string& wrong,
                            const std::string& why) {
  std::vector<std::string> names = real_names(kind);
  names[static_cast<std::size_t>(position - 1)] = wrong;
  const Statement s = write_statement(kind, names);
  const std::vector<Finding> found = body_findings(s.text);
  const Role role = roles_and_places(kind).at(
      roles_of(kind)[static_cast<std::size_t>(position - 1)]);
  const std::string context = why + " at i" + std::to_string(position) +
                              " of " + pragma_of(kind) + "\n" + s.text;
  if (role.places.size() == 1) {
    EXPECT_EQ("", listed(found)) << context;
    return;
  }
  ASSERT_EQ(1u, found.size()) << context << listed(found);
  int reported = position;
  if (position == role.reference && role.places.size() == 2)
    reported = role.places[0] == position ? role.places[1] : role.places[0];
  const Place& at = s.places[static_cast<std::size_t>(reported - 1)];
  EXPECT_EQ(at.line, found[0].line) << context << listed(found);
  EXPECT_EQ(at.column, found[0].column) << context << listed(found);
  const std::string head = "'" + at.name + "' at i" + std::to_string(reported) +
                           " of this '" + pragma_of(kind) + "' body is not '";
  EXPECT_EQ(head, found[0].message.substr(0, head.size())) << context;
  if (reported != position) {
    EXPECT_NE(std::string::npos,
              found[0].message.find("is not '" + wrong + "'"))
        << context << listed(found);
  }
}

TEST(BodySweep, AOneLetterTypoIsReportedOnceWhereItIs) {
  for (int kind = 0; kind < storage_kind_count; ++kind) {
    const std::vector<std::string> names = real_names(kind);
    for (std::size_t p = 0; p < names.size(); ++p) {
      // The first letter doubled: "cclk", "xx4".
      const std::string typo = names[p].substr(0, 1) + names[p];
      expect_one_finding_for(kind, static_cast<int>(p) + 1, typo, "typo");
    }
  }
}

// The statement in a design as a designer writes it: the index lists its
// pins, and an equation uses its output. The findings of the checks that
// speak of a body's names.
std::vector<Finding> design_findings(const std::string& statement) {
  static const PortIndex index =
      index_from("entity in\ninput clk, en, din, set, rst\noutput q, y\n");
  std::vector<Finding> found;
  for (Finding& f : check_design({"in.txt", statement + "y = !q;\n"}, index))
    if (f.check == "storage-body" || f.check == "undriven")
      found.push_back(std::move(f));
  return found;
}

TEST(BodySweepInADesign, RealNamesGiveNoFinding) {
  for (int kind = 0; kind < storage_kind_count; ++kind) {
    const Statement s = write_statement(kind, real_names(kind));
    EXPECT_EQ("", listed(design_findings(s.text))) << s.text;
  }
}

// There the rest of the design tells a pin's name from a slip, so a typo
// is reported where it stands and named first: by the body check, and as
// undriven where it stands at a pin (a pin of one place has nothing else).
// One case is left that nothing can tell: the definition of a node used
// at one place only. The body gives the two names the same weight and the
// design knows neither, as it knows no node, so the reference holds and
// the use is reported, naming the typo as the name it should repeat.
TEST(BodySweepInADesign, ATypoIsReportedOnItsOwnLine) {
  int ties = 0;
  for (int kind = 0; kind < storage_kind_count; ++kind) {
    const std::vector<std::string> names = real_names(kind);
    const auto roles = roles_and_places(kind);
    for (std::size_t p = 0; p < names.size(); ++p) {
      const int position = static_cast<int>(p) + 1;
      std::vector<std::string> typoed = names;
      const std::string typo = names[p].substr(0, 1) + names[p];
      typoed[p] = typo;
      const Statement s = write_statement(kind, typoed);
      const std::vector<Finding> found = design_findings(s.text);
      const std::string context = "i" + std::to_string(position) + " of " +
                                  pragma_of(kind) + "\n" + s.text +
                                  listed(found);
      const std::string_view role = roles_of(kind)[p];
      const Role& r = roles.at(role);
      const bool tie = role_node(role) != 0 && r.places.size() == 2 &&
                       position == r.reference;
      if (tie) {
        ++ties;
        ASSERT_EQ(1u, found.size()) << context;
        const int use = r.places[0] == position ? r.places[1] : r.places[0];
        const Place& at = s.places[static_cast<std::size_t>(use - 1)];
        EXPECT_EQ(at.line, found[0].line) << context;
        EXPECT_EQ(at.column, found[0].column) << context;
        EXPECT_NE(std::string::npos,
                  found[0].message.find("is not '" + typo + "'"))
            << context;
        continue;
      }
      // The output's typo leaves the output undriven where it is used: a
      // true finding, and the only one elsewhere.
      const Place& at = s.places[p];
      int here = 0, in_body = 0;
      for (const Finding& f : found) {
        if (f.line != at.line || f.column != at.column) {
          EXPECT_EQ("undriven", f.check) << context;
          EXPECT_EQ("'" + names[p] + "'",
                    f.message.substr(0, names[p].size() + 2))
              << context;
          continue;
        }
        ++here;
        EXPECT_EQ("'" + typo + "'", f.message.substr(0, typo.size() + 2))
            << context;
        in_body += f.check == "storage-body";
      }
      EXPECT_LT(0, here) << context;
      EXPECT_EQ(r.places.size() == 1 ? 0 : 1, in_body) << context;
    }
  }
  // Of the language's 594 typos: two nodes of each plain latch and four of
  // each plain flip-flop, 96 in all; a kind added to the table adds its own.
  if (storage_kind_count == 28) {
    EXPECT_EQ(96, ties);
  }
}

// Where a role's places stand one against one, whether the rest of the
// design knows each name decides: a pin's signal is known there, a node's
// name never.
TEST(BodyReferences, AreToldApartByTheRestOfTheDesign) {
  struct Case {
    const char* kind;
    std::map<int, std::string> names;  // position, the name written there
    std::set<std::string> known;       // outside the body
    std::vector<int> reported;
  } cases[] = {
      // The c pin at i3, marked, and i6.
      {"LATCH_C_LOW_D", {{3, "ck"}}, {"clk"}, {3}},
      {"LATCH_C_LOW_D", {{3, "ck"}}, {"ck"}, {6}},
      {"LATCH_C_LOW_D", {{6, "ck"}}, {"clk"}, {6}},
      // Known both or neither: the marked place holds.
      {"LATCH_C_LOW_D", {{3, "ck"}}, {}, {6}},
      {"LATCH_C_LOW_D", {{3, "ck"}}, {"ck", "clk"}, {6}},
      // The node defined at i1 and used at i8: the name known is odd.
      {"LATCH_C_LOW_D", {{1, "din"}}, {"din"}, {1}},
      {"LATCH_C_LOW_D", {{8, "din"}}, {"din"}, {8}},
      {"LATCH_C_LOW_D", {{1, "xx1"}}, {}, {8}},
      // Three places against one are not overruled by what is known.
      {"FLIP_FLOP_C_HIGH_D", {{3, "ck"}}, {"ck"}, {3}},
      {"FLIP_FLOP_C_HIGH_D", {{15, "le"}}, {"le"}, {15}},
  };
  for (const Case& c : cases) {
    const int kind = kind_index(c.kind);
    const std::vector<std::string> names = real_names_with(kind, c.names);
    const std::vector<std::string_view> views(names.begin(), names.end());
    const std::unique_ptr<bool[]> known(new bool[names.size()]);
    for (std::size_t p = 0; p < names.size(); ++p)
      known[p] = c.known.count(names[p]) > 0;
    std::vector<int> reported;
    for (const BodyMismatch& m : check_body_names(BodyReading::of(kind), views,
                                                  {known.get(), names.size()}))
      reported.push_back(m.position);
    EXPECT_EQ(c.reported, reported) << c.kind << " " << c.names.begin()->second
                                    << " at i" << c.names.begin()->first;
  }
}

// The translator reads these names, so a wrong one is compared like any
// other and the message says what the translator connects.
TEST(BodySweep, AWrongNameAtAMarkedPositionIsCompared) {
  for (int kind = 0; kind < storage_kind_count; ++kind) {
    const auto k = static_cast<std::size_t>(kind);
    for (int pin = 0; pin < pin_layouts[k].count; ++pin) {
      const int position =
          pin_layouts[k].positions[static_cast<std::size_t>(pin)];
      expect_one_finding_for(kind, position, "le", "a wrong name");
      std::vector<std::string> names = real_names(kind);
      names[static_cast<std::size_t>(position - 1)] = "le";
      const std::vector<Finding> found =
          body_findings(write_statement(kind, names).text);
      const Role role = roles_and_places(kind).at(
          roles_of(kind)[static_cast<std::size_t>(position - 1)]);
      if (found.empty() || role.places.size() == 2) continue;
      std::string connects =
          "the translator connects '" +
          std::string(pin_layouts[k].names[static_cast<std::size_t>(pin)]) +
          "=le'";
      if (position == storage_kinds[k].clock)
        connects += " and puts 'le' on the .clock line";
      EXPECT_NE(std::string::npos, found[0].message.find(connects + ", so"))
          << pragma_of(kind) << " i" << position << ": " << found[0].message;
    }
  }
}

// Which places a role's names leave odd: the reference holds against fewer
// places, and against as many; more places overrule it, three or more
// against a marked one, two against a node's equation.
TEST(BodyReferences, HoldUnlessEnoughPlacesAgreeAgainstThem) {
  struct Case {
    const char* kind;
    std::map<int, std::string> names;  // position, the name written there
    std::vector<int> reported;
  } cases[] = {
      // The clock at i2, i5, i13, i15, i18 and i20, marked at i20.
      {"FLIP_FLOP_C_LOW_R_S_D", {{20, "le"}}, {20}},
      {"FLIP_FLOP_C_LOW_R_S_D", {{2, "ck"}, {5, "ck"}, {13, "ck"}}, {2, 5, 13}},
      {"FLIP_FLOP_C_LOW_R_S_D",
       {{2, "ck"}, {5, "ck"}, {13, "ck"}, {15, "ck"}},
       {18, 20}},
      // The clock at i3, i5, i13 and i15, marked at i15.
      {"FLIP_FLOP_C_HIGH_D", {{3, "ck"}, {5, "ck"}}, {3, 5}},
      {"FLIP_FLOP_C_HIGH_D", {{3, "ck"}, {5, "ck"}, {13, "ck"}}, {15}},
      // The gated clock defined at i1, used at i6, i8, i16 and i18.
      {"FLIP_FLOP_CE_C_HIGH_D", {{1, "kk"}}, {1}},
      {"FLIP_FLOP_CE_C_HIGH_D", {{6, "kk"}}, {6}},
      {"FLIP_FLOP_CE_C_HIGH_D", {{1, "kk"}, {6, "kk"}}, {1, 6}},
      {"FLIP_FLOP_CE_C_HIGH_D", {{6, "kk"}, {8, "kk"}}, {6, 8}},
      // Defined at i1, connected at the marked i6, used at i9.
      {"LATCH_CE_C_LOW_D", {{1, "kk"}}, {1}},
      {"LATCH_CE_C_LOW_D", {{6, "kk"}}, {6}},
      // A pin at two places: the marked one holds.
      {"LATCH_C_LOW_D", {{3, "ck"}}, {6}},
      {"LATCH_C_LOW_D", {{6, "ck"}}, {6}},
  };
  for (const Case& c : cases) {
    const int kind = kind_index(c.kind);
    const std::vector<std::string> names = real_names_with(kind, c.names);
    const std::vector<std::string_view> views(names.begin(), names.end());
    std::vector<int> reported;
    for (const BodyMismatch& m : check_body_names(BodyReading::of(kind), views))
      reported.push_back(m.position);
    EXPECT_EQ(c.reported, reported) << c.kind << " " << c.names.begin()->second
                                    << " at i" << c.names.begin()->first;
  }
}

// The operands of one '&' or '|' whose tokens are the same, so that the
// grammar takes their names in either order, and which hold no marked
// name: the same circuit written another way. In the four latches with a
// low level and in half of the flip-flops, this is also the order of the
// kind's pair.
struct AcceptedSwap {
  const char* kind;
  std::vector<std::pair<int, int>> swaps;
};
const AcceptedSwap accepted_swaps[] = {
    {"LATCH_C_LOW_D", {{5, 6}}},
    {"LATCH_C_HIGH_D", {}},
    {"LATCH_CE_C_LOW_D", {{8, 9}}},
    {"LATCH_CE_C_HIGH_D", {}},
    {"LATCH_R_S_C_LOW_D", {{7, 8}}},
    {"LATCH_R_S_C_HIGH_D", {}},
    {"LATCH_R_S_CE_C_LOW_D", {{10, 11}}},
    {"LATCH_R_S_CE_C_HIGH_D", {}},
    {"FLIP_FLOP_C_LOW_D", {{5, 6}}},
    {"FLIP_FLOP_C_HIGH_D", {{2, 3}}},
    {"FLIP_FLOP_CE_C_LOW_D", {{8, 9}}},
    {"FLIP_FLOP_CE_C_HIGH_D", {{5, 6}, {18, 19}}},
    {"FLIP_FLOP_C_LOW_R_S_D", {{5, 6}}},
    {"FLIP_FLOP_C_HIGH_R_S_D", {{2, 3}}},
    {"FLIP_FLOP_CE_C_LOW_R_S_D", {{8, 9}, {17, 18}}},
    {"FLIP_FLOP_CE_C_HIGH_R_S_D", {{5, 6}}},
    {"FLIP_FLOP_R_C_LOW_S_D", {{6, 7}}},
    {"FLIP_FLOP_R_C_HIGH_S_D", {{2, 3}}},
    {"FLIP_FLOP_CE_R_C_LOW_S_D", {{9, 10}, {18, 19}}},
    {"FLIP_FLOP_CE_R_C_HIGH_S_D", {{5, 6}}},
    {"FLIP_FLOP_R_S_C_LOW_D", {{7, 8}}},
    {"FLIP_FLOP_R_S_C_HIGH_D", {{3, 4}}},
    {"FLIP_FLOP_CE_R_S_C_LOW_D", {{10, 11}}},
    {"FLIP_FLOP_CE_R_S_C_HIGH_D", {{6, 7}, {22, 23}}},
    {"FLIP_FLOP_S_C_LOW_R_D", {{6, 7}}},
    {"FLIP_FLOP_S_C_HIGH_R_D", {{3, 4}, {19, 20}}},
    {"FLIP_FLOP_CE_S_C_LOW_R_D", {{9, 10}}},
    {"FLIP_FLOP_CE_S_C_HIGH_R_D", {{6, 7}, {22, 23}}},
};

// The table, found by translating each swapped body, covers the
// language's kinds; a kind added to the table of kinds is read as these
// are.
TEST(BodySwaps, AreTheOperandsThatKeepTheCircuit) {
  ASSERT_EQ(28u, std::size(accepted_swaps));
  for (const AcceptedSwap& a : accepted_swaps) {
    std::vector<std::pair<int, int>> found;
    for (const BodyReading::Swap& s :
         BodyReading::of(kind_index(a.kind)).swaps()) {
      ASSERT_EQ(1u, s.positions.size()) << a.kind;
      found.push_back(s.positions[0]);
    }
    EXPECT_EQ(a.swaps, found) << a.kind;
  }
}

std::vector<std::string> swapped(std::vector<std::string> names, int a, int b) {
  std::swap(names[static_cast<std::size_t>(a - 1)],
            names[static_cast<std::size_t>(b - 1)]);
  return names;
}

TEST(BodySwaps, GiveNoFindingAloneOrTogether) {
  for (const AcceptedSwap& a : accepted_swaps) {
    const int kind = kind_index(a.kind);
    std::vector<std::string> all = real_names(kind);
    for (const auto& [x, y] : a.swaps) {
      const Statement s =
          write_statement(kind, swapped(real_names(kind), x, y));
      EXPECT_EQ("", listed(body_findings(s.text))) << s.text;
      all = swapped(all, x, y);
    }
    const Statement s = write_statement(kind, all);
    EXPECT_EQ("", listed(body_findings(s.text))) << s.text;
  }
}

// A typo in a body written in another order is still found where it is.
TEST(BodySwaps, KeepATypoWhereItIs) {
  const int kind = kind_index("LATCH_C_LOW_D");
  std::vector<std::string> names = swapped(real_names(kind), 5, 6);
  names[5] = "ddin";  // i6, now the data
  const Statement s = write_statement(kind, names);
  EXPECT_EQ(
      "in.txt:3:14: warning: 'ddin' at i6 of this '--latch(C_low,D)' body is "
      "not 'din', the d pin named at i2 (2:6): the translator does not read "
      "this position, so the element is not the circuit written here "
      "[storage-body]\n",
      listed(body_findings(s.text)))
      << s.text;
}

// Any other exchange of two names of different roles is another circuit,
// or another netlist, and is found, unless both roles stand at one place
// only, where there is nothing to compare. In two latches the exchange of
// the marked d and c, read with the accepted swap, renames the two
// throughout: a body whose data is called clk and whose clock din, right
// as it stands and connected so.
TEST(BodySwaps, EveryOtherExchangeIsFound) {
  const std::set<std::pair<std::string_view, std::pair<int, int>>> renaming = {
      {"LATCH_C_LOW_D", {2, 3}}, {"LATCH_R_S_C_LOW_D", {3, 4}}};
  for (const AcceptedSwap& a : accepted_swaps) {
    const int kind = kind_index(a.kind);
    const std::vector<std::string_view> role = roles_of(kind);
    const auto places = roles_and_places(kind);
    std::set<std::pair<int, int>> allowed(a.swaps.begin(), a.swaps.end());
    for (const auto& [k, pair] : renaming)
      if (k == a.kind) allowed.insert(pair);
    const std::vector<std::string> names = real_names(kind);
    const int n = static_cast<int>(names.size());
    for (int x = 1; x <= n; ++x) {
      for (int y = x + 1; y <= n; ++y) {
        const auto rx = role[static_cast<std::size_t>(x - 1)];
        const auto ry = role[static_cast<std::size_t>(y - 1)];
        if (rx == ry || allowed.count({x, y})) continue;
        if (places.at(rx).places.size() == 1 &&
            places.at(ry).places.size() == 1)
          continue;
        const std::vector<std::string> exchanged = swapped(names, x, y);
        std::vector<std::string_view> views(exchanged.begin(), exchanged.end());
        EXPECT_FALSE(check_body_names(BodyReading::of(kind), views).empty())
            << a.kind << " i" << x << " <-> i" << y;
      }
    }
  }
}

// The operands with the same tokens that hold a marked name of another
// role: the grammar takes them in either order, and the translator then
// connects the pins to other names.
struct PinSwaps {
  const char* kind;
  std::vector<std::vector<std::pair<int, int>>> swaps;
};
const PinSwaps pin_swaps[] = {
    {"LATCH_C_LOW_D", {}},
    {"LATCH_C_HIGH_D", {{{2, 3}}}},
    {"LATCH_CE_C_LOW_D", {{{2, 3}}}},
    {"LATCH_CE_C_HIGH_D", {{{2, 3}}, {{5, 6}}}},
    {"LATCH_R_S_C_LOW_D", {}},
    {"LATCH_R_S_C_HIGH_D", {{{3, 4}}}},
    {"LATCH_R_S_CE_C_LOW_D", {{{2, 3}}}},
    {"LATCH_R_S_CE_C_HIGH_D", {{{2, 3}}, {{6, 7}}}},
    {"FLIP_FLOP_C_LOW_D", {{{12, 13}}}},
    {"FLIP_FLOP_C_HIGH_D", {{{15, 16}}}},
    {"FLIP_FLOP_CE_C_LOW_D", {{{2, 3}}, {{15, 16}}}},
    {"FLIP_FLOP_CE_C_HIGH_D", {{{2, 3}}}},
    {"FLIP_FLOP_C_LOW_R_S_D",
     {{{12, 13}}, {{14, 15}}, {{12, 14}, {13, 15}}, {{17, 18}}}},
    {"FLIP_FLOP_C_HIGH_R_S_D", {{{12, 14}, {13, 15}}, {{19, 20}}}},
    {"FLIP_FLOP_CE_C_LOW_R_S_D",
     {{{2, 3}}, {{15, 16}}, {{15, 17}, {16, 18}}, {{20, 21}}}},
    {"FLIP_FLOP_CE_C_HIGH_R_S_D", {{{2, 3}}, {{15, 17}, {16, 18}}, {{22, 23}}}},
    {"FLIP_FLOP_R_C_LOW_S_D", {{{13, 14}}, {{15, 16}}, {{13, 15}, {14, 16}}}},
    {"FLIP_FLOP_R_C_HIGH_S_D", {{{13, 15}, {14, 16}}, {{19, 20}}}},
    {"FLIP_FLOP_CE_R_C_LOW_S_D", {{{2, 3}}, {{16, 17}}, {{16, 18}, {17, 19}}}},
    {"FLIP_FLOP_CE_R_C_HIGH_S_D", {{{2, 3}}, {{16, 18}, {17, 19}}, {{22, 23}}}},
    {"FLIP_FLOP_R_S_C_LOW_D", {{{15, 16}}}},
    {"FLIP_FLOP_R_S_C_HIGH_D", {{{19, 20}}}},
    {"FLIP_FLOP_CE_R_S_C_LOW_D", {{{2, 3}}, {{18, 19}}}},
    {"FLIP_FLOP_CE_R_S_C_HIGH_D", {{{2, 3}}}},
    {"FLIP_FLOP_S_C_LOW_R_D", {{{14, 15}}, {{17, 18}}}},
    {"FLIP_FLOP_S_C_HIGH_R_D", {}},
    {"FLIP_FLOP_CE_S_C_LOW_R_D", {{{2, 3}}, {{17, 18}}, {{20, 21}}}},
    {"FLIP_FLOP_CE_S_C_HIGH_R_D", {{{2, 3}}}},
};

TEST(PinSwaps, AreTheOperandsThatMoveAMarkedName) {
  ASSERT_EQ(28u, std::size(pin_swaps));
  for (const PinSwaps& a : pin_swaps) {
    std::vector<std::vector<std::pair<int, int>>> found;
    for (const BodyReading::Swap& s :
         BodyReading::of(kind_index(a.kind)).pin_swaps())
      found.push_back(s.positions);
    EXPECT_EQ(a.swaps, found) << a.kind;
  }
}

// Written so, the body is the same circuit with two pins exchanged: a
// finding for each pair of names moved, where the first stands, which says
// what the translator connects.
// Where both roles stand at one place only (the c and ce of a gate), the
// body cannot tell.
TEST(PinSwaps, AreReportedWhereTheyStand) {
  for (const PinSwaps& a : pin_swaps) {
    const int kind = kind_index(a.kind);
    const std::vector<std::string_view> role = roles_of(kind);
    const auto places = roles_and_places(kind);
    for (const auto& swap : a.swaps) {
      std::vector<std::string> names = real_names(kind);
      std::vector<std::pair<int, int>> moved;
      for (const auto& [x, y] : swap) {
        names = swapped(names, x, y);
        if (role[static_cast<std::size_t>(x - 1)] !=
            role[static_cast<std::size_t>(y - 1)])
          moved.push_back({x, y});
      }
      const Statement s = write_statement(kind, names);
      const std::vector<Finding> found = body_findings(s.text);
      auto single = [&](int p) {
        return places.at(role[static_cast<std::size_t>(p - 1)]).places.size() ==
               1;
      };
      if (std::all_of(moved.begin(), moved.end(), [&](const auto& m) {
            return single(m.first) && single(m.second);
          })) {
        EXPECT_EQ("", listed(found)) << s.text;
        continue;
      }
      ASSERT_EQ(moved.size(), found.size()) << s.text << listed(found);
      for (std::size_t i = 0; i < moved.size(); ++i) {
        const auto [x, y] = moved[i];
        const Place& at = s.places[static_cast<std::size_t>(x - 1)];
        EXPECT_EQ(at.line, found[i].line) << listed(found);
        EXPECT_EQ(at.column, found[i].column) << listed(found);
        const std::string head =
            "'" + at.name + "' at i" + std::to_string(x) + " and '" +
            s.places[static_cast<std::size_t>(y - 1)].name + "' at i" +
            std::to_string(y) + " of this '" + pragma_of(kind) +
            "' body stand in each other's place";
        EXPECT_EQ(head, found[i].message.substr(0, head.size()))
            << listed(found);
      }
    }
  }
}

TEST(ExpectedBody, ShowsTheNamesFoundSoFarAndTheRolesAfterThem) {
  struct Case {
    const char* kind;
    std::vector<std::string_view> names;
    const char* body;
  } cases[] = {
      {"LATCH_C_LOW_D",
       {},
       "n1 = d & !c ; n4 = !d & !c ; q = n1 | (!n4 & q) ;"},
      // The names of a role read so far stand at its places after them.
      {"FLIP_FLOP_C_HIGH_D",
       {"m1", "w1", "clk"},
       "m1 = w1 & clk ; n4 = clk & !w1 ; q = m1 | (!n4 & q) ; "
       "n11 = d & !clk ; n14 = !clk & !d ; w1 = n11 | (!n14 & w1) ;"},
      // A name read at a place is shown as read, even where it differs
      // from its role's; later places take the reference's, here the
      // marked clock.
      {"FLIP_FLOP_C_HIGH_D",
       {"m1", "w1", "clkk", "t1", "clk", "w1", "q", "m1", "t1", "q", "s1", "d",
        "clk", "u1", "le"},
       "m1 = w1 & clkk ; t1 = clk & !w1 ; q = m1 | (!t1 & q) ; "
       "s1 = d & !clk ; u1 = !le & !d ; w1 = s1 | (!u1 & w1) ;"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.body, expected_body(kind_index(c.kind), c.names)) << c.kind;
}

// A syntax error inside a body names the kind and the body expected; one
// outside a body says nothing of bodies.
TEST(ExpectedBody, IsPartOfASyntaxErrorInsideABody) {
  const std::string text =
      "y = a;\n--latch(C_low,D)\nx1 = d & !clk;\nx2 = !d | !clk;\n";
  const std::vector<Finding> found =
      check_design({"in.txt", text}, PortIndex{});
  std::string syntax;
  for (const Finding& f : found)
    if (f.check == "syntax") syntax += format_text(f);
  EXPECT_EQ(
      "in.txt:4:9: error: syntax error: found '|', expected '&' in the body "
      "of '--latch(C_low,D)'; the body expected, with the names found so far: "
      "'x1 = d & !clk ; x2 = !d & !clk ; q = x1 | (!x2 & q) ;' [syntax]\n",
      syntax);
  for (const Finding& f : check_design({"in.txt",
                                        "--latch(C_low,D)\nx1 = d & !clk;\n"
                                        "x2 = !d & !clk;\nq = x1 | (!x2 & q);\n"
                                        "y = a b;\n"},
                                       PortIndex{}))
    EXPECT_EQ(std::string::npos, f.message.find("body")) << format_text(f);
}

TEST(GoodDesigns, TheExamplesGiveNoBodyFinding) {
  int checked = 0;
  for (const auto& entry :
       std::filesystem::recursive_directory_iterator(KESTRANE_EXAMPLES_DIR)) {
    if (entry.path().extension() != ".txt") continue;
    for (const Finding& f : check_file(entry.path().string(), PortIndex{}))
      EXPECT_NE("storage-body", f.check) << format_text(f);
    ++checked;
  }
  EXPECT_GE(checked, 5);
}

TEST(GoodDesigns, RandomSequentialDesignsGiveNoBodyFinding) {
  for (std::size_t kind = 0; kind < storage_kind_count; ++kind) {
    for (std::uint32_t seed = 1; seed <= 12; ++seed) {
      const interop::GeneratedDesign g =
          interop::random_sequential_design(seed, kind);
      EXPECT_EQ("", listed(body_findings(g.source)))
          << pragma_of(static_cast<int>(kind)) << " seed " << seed;
    }
  }
}

}  // namespace
}  // namespace kestrane::check
