#include "netlist/netlist.h"

#include <charconv>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "netlist/equations.h"
#include "netlist/storage_kinds.h"
#include "scanner/scanner.h"

namespace kestrane {

OutputStream body_file;
NameTable clock_table;
int latch_library_used = 0;
std::int64_t temp_counter = 0;

namespace {

// A row of '-' as wide as the widest cover so far, patched per product.
std::string cover_row;

// "_TeMp_VaR_%d_" with number, in buffer.
class TempName {
 public:
  explicit TempName(std::int64_t number) {
    std::memcpy(text_, "_TeMp_VaR_", 10);
    char* end = std::to_chars(text_ + 10, text_ + sizeof text_ - 1, number).ptr;
    *end++ = '_';
    length_ = static_cast<std::size_t>(end - text_);
  }
  std::string_view view() const { return {text_, length_}; }

 private:
  char text_[40];
  std::size_t length_;
};

// Rows are mostly a few columns wide: overlapping word stores fill them
// without a library call.
void fill_dashes(char* to, std::size_t n) {
  constexpr std::uint64_t dashes = 0x2D2D2D2D2D2D2D2Dull;
  if (n >= 8 && n <= 16) {
    std::memcpy(to, &dashes, 8);
    std::memcpy(to + n - 8, &dashes, 8);
  } else if (n >= 4 && n < 8) {
    std::memcpy(to, &dashes, 4);
    std::memcpy(to + n - 4, &dashes, 4);
  } else {
    std::memset(to, '-', n);
  }
}

std::int64_t take_temp_number() { return temp_counter++; }

}  // namespace

// The expression being translated and the ones around it. Levels are kept
// after use so that steady translation allocates nothing.
ContextStack context_stack;

EquationContext& ContextStack::push_context() {
  if (depth_ == levels_.size())
    levels_.push_back(std::make_unique<EquationContext>());
  return *levels_[depth_++];
}

void ContextStack::pop_context() {
  if (depth_ > 0) --depth_;
}

void write_comment_line() {
  body_file.write(token_text);
  body_file.put('\n');
}

void mark_library_used() { latch_library_used = 1; }

void write_state_marker() { body_file.write("# .subckt state\n"); }

void write_equations_marker() { body_file.write("# .subckt equations\n"); }

void set_output_name() {
  context_stack.clear();
  context_stack.push_context().output_name = token_text;
}

void start_expression() {
  EquationContext& e = context_stack.top();
  e.variables.clear();
  e.cubes.clear();
}

void start_product() { context_stack.top().cubes.make_cube(); }

void end_product() { context_stack.top().cubes.append(); }

void add_literal(int code) {
  EquationContext& e = context_stack.top();
  e.cubes.set_code(e.variables.find_or_add(token_text), code);
}

void add_constant(int value) {
  TempName name(take_temp_number());
  body_file.write(".names ");
  body_file.write(name.view());
  body_file.write(value == 1 ? "\n1\n\n" : "\n\n");
  EquationContext& e = context_stack.top();
  e.cubes.set_code(e.variables.find_or_add(name.view()), code_plain);
}

void open_subexpression() {
  TempName name(take_temp_number());
  context_stack.push_context().output_name = name.view();
}

void close_subexpression(int code) {
  const std::string& inner_name = context_stack.top().output_name;
  context_stack.pop_context();
  EquationContext& e = context_stack.top();
  e.cubes.set_code(e.variables.find_or_add(inner_name), code);
}

void write_cover() {
  EquationContext& e = context_stack.top();
  const int inputs = e.variables.count();
  body_file.write(".names ");
  body_file.write(e.variables.names_with_blanks());
  body_file.put(' ');
  body_file.write(e.output_name);
  body_file.put('\n');

  if (cover_row.size() < static_cast<std::size_t>(inputs))
    cover_row.resize(static_cast<std::size_t>(inputs), '-');
  const auto width = static_cast<std::size_t>(inputs);
  std::string_view row(cover_row.data(), width);
  bool any_row = false;
  const CubeList& cubes = e.cubes;
  for (std::size_t c = 0; c < cubes.size(); ++c) {
    const Cube& cube = cubes.cube(c);
    if (cube.vanishes) continue;
    const Literal* lits = cubes.literals(cube);
    const std::size_t n = cube.end - cube.first;
    any_row = true;
    // The row is built in the output buffer itself; " 1\n" goes in as one
    // four-byte store, whose last byte the next write covers.
    if (char* out = body_file.reserve(width + 4)) {
      fill_dashes(out, width);
      for (std::size_t j = 0; j < n; ++j)
        out[lits[j].variable] = lits[j].code == code_plain ? '1' : '0';
      std::memcpy(out + width, " 1\n", 4);
      body_file.commit(width + 3);
      continue;
    }
    for (std::size_t j = 0; j < n; ++j)
      cover_row[static_cast<std::size_t>(lits[j].variable)] =
          lits[j].code == code_plain ? '1' : '0';
    body_file.write(row);
    body_file.write(" 1\n");
    for (std::size_t j = 0; j < n; ++j)
      cover_row[static_cast<std::size_t>(lits[j].variable)] = '-';
  }
  // Every product is constant 0: a cover without rows would have no driver
  // for tools that read it, so say 0 for every input.
  if (!any_row) {
    body_file.write(row);
    body_file.write(" 0\n");
  }
  body_file.put('\n');
  // The equation itself is done once its own cover is out.
  if (context_stack.depth() == 1) context_stack.clear();
}

void connect_pin(int kind, int pin) {
  const StorageKind& k = storage_kinds[static_cast<std::size_t>(kind)];
  const PinLayout& layout = pin_layouts[static_cast<std::size_t>(kind)];
  if (pin == 0) {
    body_file.write(".subckt ");
    body_file.write(k.cell);
    body_file.put(' ');
  }
  body_file.write(layout.names[static_cast<std::size_t>(pin)]);
  body_file.put('=');
  body_file.write(token_text);
  body_file.put(pin == layout.count - 1 ? '\n' : ' ');
  if (pin == layout.clock_pin) clock_table.find_or_add(token_text);
}

void reset_netlist() {
  clock_table.clear();
  latch_library_used = 0;
  temp_counter = 0;
  context_stack.clear();
}

}  // namespace kestrane
