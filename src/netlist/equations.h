// The working records of the equation translator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "netlist/name_table.h"
#include "netlist/short_copy.h"

namespace kestrane {

// A name set again for every expression: it keeps its storage, and a short
// one is copied without a library call.
class NameText {
 public:
  NameText& operator=(std::string_view text) {
    if (text.size() > capacity_) [[unlikely]]
      grow(text.size());
    copy_short(data_.get(), text.data(), text.size());
    size_ = text.size();
    return *this;
  }
  std::string_view view() const { return std::string_view(data_.get(), size_); }

 private:
  void grow(std::size_t size) {
    capacity_ = size + size / 2 + 16;
    data_.reset(new char[capacity_]);
  }

  std::unique_ptr<char[]> data_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// An intermediate signal among the columns of a cover.
struct TempColumn {
  int column;
  std::int64_t number;
};

// One expression being translated: an equation's own, or a parenthesised
// sub-expression's, whose output is its intermediate signal.
struct EquationContext {
  NameTable variables;   // inputs in order of first use: the cover's columns
  CubeList cubes;        // its products; the last one may still be open
  NameText output_name;  // an equation's own output
  // The cover's output: output_name, or for a sub-expression its signal as
  // the expression around it holds it, which takes no name while this one
  // is open.
  std::string_view output;
  int outer_variable = 0;  // a sub-expression's column in the outer cover
  // Kept only where the numbers of intermediate signals change later
  // (NetlistRecords::records_temp_uses): those among the columns, and the
  // output's number, -1 for an equation's own.
  std::vector<TempColumn> temp_columns;
  std::int64_t output_temp = -1;
};

// The expression being translated on top, those around it below. Empty
// between equations.
class ContextStack {
 public:
  EquationContext& push_context() {
    if (depth_ == level_count_) [[unlikely]]
      add_level();
    top_ = levels_[depth_++].get();
    return *top_;
  }
  // Back to the expression around the top one, when there is one.
  EquationContext& pop_to_outer() {
    --depth_;
    top_ = levels_[depth_ - 1].get();
    return *top_;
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
  std::size_t level_count_ = 0;  // levels_.size(), kept at hand
  std::size_t depth_ = 0;
  EquationContext* top_ = nullptr;  // levels_[depth_ - 1]
};

// "_TeMp_VaR_%d_" for the run's temp_counter, kept in step with it: the
// next name costs an increment of its last digits rather than a conversion.
class TempNames {
 public:
  static constexpr std::string_view prefix = "_TeMp_VaR_";
  TempNames() { reset(); }
  void reset() {
    begin_ = digits_end - 1 - prefix.size();
    std::memcpy(text_ + begin_, prefix.data(), prefix.size());
    // The digit before '0': the first step makes it 0.
    text_[digits_end - 1] = '0' - 1;
    text_[digits_end] = '_';
  }
  // Ready to give the name of counter next.
  void start_at(std::int64_t counter) {
    reset();
    if (counter == 0) return;
    char digits[24];
    const int n = std::snprintf(digits, sizeof digits, "%lld",
                                static_cast<long long>(counter - 1));
    begin_ = digits_end - static_cast<std::size_t>(n) - prefix.size();
    std::memcpy(text_ + begin_, prefix.data(), prefix.size());
    std::memcpy(text_ + digits_end - n, digits, static_cast<std::size_t>(n));
  }
  // The name of counter, which then counts on. The text stays as it is
  // until the next call.
  std::string_view take(std::int64_t& counter) {
    step();
    ++counter;
    return std::string_view(text_ + begin_, digits_end + 1 - begin_);
  }

 private:
  void step() {
    std::size_t i = digits_end - 1;
    while (text_[i] == '9') text_[i--] = '0';
    if (text_[i] == '_') {
      // One digit more: the prefix moves left by one.
      --begin_;
      std::memmove(text_ + begin_, text_ + begin_ + 1, prefix.size());
      text_[i] = '1';
    } else {
      ++text_[i];
    }
  }

  static constexpr std::size_t digits_end = 40;  // index of the final '_'
  char text_[digits_end + 1];
  std::size_t begin_;
};

}  // namespace kestrane
