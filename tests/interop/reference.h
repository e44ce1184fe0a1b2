// A plain reader of design files and entity indexes, written apart from the
// translator, that gives what the netlist must mean: the equations as
// expression trees, the storage-element statements with their names, and
// the ports. It knows only what the bundled and generated designs use.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "storage_cells.h"

namespace kestrane::interop {

struct Expr {
  enum class Kind { name, constant, negation, conjunction, disjunction, group };
  Kind kind = Kind::name;
  std::string name;            // name
  bool value = false;          // constant
  std::vector<Expr> operands;  // negation and group: one; and, or: two+
};

struct Equation {
  std::string output;
  Expr value;
};

struct StorageStatement {
  const CellKind* kind = nullptr;
  std::vector<std::string> names;  // names[0] is i1
};

struct Design {
  std::vector<Equation> equations;  // the equation statements only
  std::vector<StorageStatement> storage;
  // Every equation in the order written, those of storage bodies included.
  std::vector<Equation> in_order;
};

// Throws std::runtime_error with the line number on anything it does not
// know.
Design read_design(const std::string& text);

struct Ports {
  std::string model;
  std::vector<std::string> inputs;
  std::vector<std::string> outputs;
};

// Reads the entity, input and output constructs of an entity index, bus
// ranges expanded.
Ports read_entity_index(const std::string& text);

// The .subckt line that a storage-element statement stands for, with its
// line feed, and the name it records as clock.
std::string expected_subckt_line(const StorageStatement& statement);
std::string clock_name(const StorageStatement& statement);

// Names that ABC's equation reader takes: bus names such as a(3) become
// a_3_. Throws when two names would meet.
class Aliases {
 public:
  void add(const std::string& name);
  const std::string& operator()(const std::string& name) const;

 private:
  std::map<std::string, std::string> alias_;
  std::map<std::string, std::string> owner_;  // alias -> name
};

// The equations in ABC's equation format, with the given ports. Constants
// become nodes of their own (const0_, const1_), since the reader takes "0"
// and "1" only as a whole right-hand side.
std::string to_eqn(const Design& design, const Ports& ports,
                   const Aliases& aliases);

// Every name the equations of a design use or define, and the two names of
// the constant nodes.
std::vector<std::string> design_names(const Design& design);

}  // namespace kestrane::interop
