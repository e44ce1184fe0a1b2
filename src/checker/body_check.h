// The check of a storage body's names against the reading of its kind: each
// role (a pin or an internal node) is given at several places, and a place
// whose name is not the role's is reported. The translator reads only the
// marked places; the rest say which circuit the author meant.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <utility>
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

// A kind's body under a reading: the role and pin of every position, and
// the orders of operands in which the body is still the same circuit.
class BodyReading {
 public:
  // roles: one word per name of the body, as storage_readings.def writes
  // them.
  BodyReading(int kind, std::string_view roles);

  // The reading of storage_readings.def, made once.
  static const BodyReading& of(int kind);

  // Two operands of one '&' or '|' that have the same tokens, so that the
  // grammar takes their names in either order: the positions exchanged.
  struct Swap {
    std::vector<std::pair<int, int>> positions;
  };

  int kind() const { return kind_; }
  // Of position iN, N from 1.
  std::string_view role(int position) const;
  // The ordinal of the pin that position connects, or -1 when unmarked.
  int pin(int position) const;
  // The operand pairs that keep the circuit: none moves a marked name to
  // another role.
  const std::vector<Swap>& swaps() const { return swaps_; }
  // The operand pairs with the same tokens that move a marked name: the
  // grammar takes them, but the translator then connects other names.
  const std::vector<Swap>& pin_swaps() const { return pin_swaps_; }

  // The roles of the positions in one order of the operands, and the
  // places of each role.
  struct Group {
    std::string_view role;
    int reference;            // the marked place of a pin, the output of a
                              // node's equation
    std::vector<int> places;  // every place of the role, reference too
  };
  struct Order {
    std::vector<std::string_view> roles;  // of each position
    std::vector<Group> groups;
    int swaps = 0;  // how many swaps made it
  };
  // The written order first, then those of one swap, two, ...
  const std::vector<Order>& orders() const { return orders_; }
  // The written order with one pin swap, for each of them.
  const std::vector<Order>& pin_swap_orders() const { return pin_swap_orders_; }

 private:
  int kind_;
  std::vector<std::string_view> roles_;
  std::vector<int> pins_;
  std::vector<Swap> swaps_;
  std::vector<Swap> pin_swaps_;
  std::vector<Order> orders_;
  std::vector<Order> pin_swap_orders_;
};

// A place of a body whose name is not the one of its role.
struct BodyMismatch {
  int position;  // iN, from 1
  std::string_view role;
  int reference;  // the role's reference place
  // The places that give the role its name: the reference alone, or three
  // or more places (two for a node) that agree against it.
  std::vector<int> agreed;
  // Of two names in each other's place, one of them marked: the other's
  // position; agreed is then empty.
  int exchanged = 0;
  // The places stood as many against as for the reference, and the rest
  // of the design told them apart: it knows a pin's name, and no node's.
  bool told_by_design = false;
};

// names[N - 1] is the name at position iN, and known[N - 1], where given,
// whether the rest of the design knows that name: a port of the index, a
// name of an equation, a pin of another element. The order of operands
// that fits the names best is taken; no mismatch where one fits them all.
// Where none does but a pin swap fits them all, the names it moves are the
// mismatches.
std::vector<BodyMismatch> check_body_names(
    const BodyReading& reading, std::span<const std::string_view> names,
    std::span<const bool> known = {});

// A name of a storage body, where it stands in the design, and whether the
// design knows it outside this body.
struct PlacedName {
  std::string_view text;
  long long line = 1;
  long long column = 1;
  bool known = false;
};

// The storage-body findings of one statement of storage_kinds[kind] in
// file: names[N - 1] is the name at position iN; roles the reading of the
// kind, none checked when empty.
std::vector<Finding> check_body(const std::string& file, int kind,
                                std::span<const PlacedName> names,
                                std::string_view roles);

// The body of a kind as its equations read, with names_so_far at the first
// positions and, after them, the name each role was given so far or else
// the role's word: "x1 = d & !clk ; n4 = !d & !clk ; q = x1 | (!n4 & q) ;".
std::string expected_body(int kind,
                          std::span<const std::string_view> names_so_far);

// How many tokens the body of a kind has after its pragma: a parse that
// stops within that many tokens of a pragma stops inside its body.
std::size_t body_token_count(int kind);

// What a syntax error inside a body adds to its message: the kind and the
// body expected.
std::string body_syntax_note(int kind,
                             std::span<const std::string_view> names_so_far);

}  // namespace kestrane::check
