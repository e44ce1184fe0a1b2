// The working records of the equation translator.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "netlist/name_table.h"

namespace kestrane {

// One expression being translated: an equation's own, or a parenthesised
// sub-expression's, whose output is its intermediate signal.
struct EquationContext {
  NameTable variables;  // inputs in order of first use: the cover's columns
  CubeList cubes;       // its products; the last one may still be open
  std::string output_name;
};

// The expression being translated on top, those around it below. Empty
// between equations.
class ContextStack {
 public:
  EquationContext& push_context() {
    if (depth_ == levels_.size()) [[unlikely]]
      add_level();
    top_ = levels_[depth_++].get();
    return *top_;
  }
  void pop_context() {
    if (depth_ > 0) --depth_;
    top_ = depth_ > 0 ? levels_[depth_ - 1].get() : nullptr;
  }
  EquationContext& top() { return *top_; }
  std::size_t depth() const { return depth_; }
  void clear() {
    depth_ = 0;
    top_ = nullptr;
  }

 private:
  void add_level();

  std::vector<std::unique_ptr<EquationContext>> levels_;
  std::size_t depth_ = 0;
  EquationContext* top_ = nullptr;  // levels_[depth_ - 1]
};

extern ContextStack context_stack;

}  // namespace kestrane
