#include "netlist/netlist.h"

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "language/storage_kinds.h"
#include "netlist/equations.h"

namespace kestrane {

OutputStream body_file;

namespace {

// The format of a cover's rows, written here alone: a column per input of
// the .names line, the input's literal in the product or a dash where the
// product leaves it out; a blank and the output value, 1 for a product and
// 0 for the one row of a cover whose products all vanish; the line end. A
// blank line ends the cover. Constants, not helpers: the row loops are the
// netlist thread's hottest code, and a function for a literal's column
// costs it half a percent of the combinational design's instructions.
namespace cover_format {
constexpr char left_out = '-';
constexpr char plain = '1', complemented = '0';  // a literal's column
constexpr std::string_view product_end = " 1\n";
constexpr std::string_view vanished_end = " 0\n";
constexpr char cover_end = '\n';
// A row's end and the cover's end in four bytes, for one word store.
constexpr char product_end_then_cover[] = " 1\n\n";
constexpr char vanished_end_then_cover[] = " 0\n\n";
static_assert(product_end.size() == 3 && vanished_end.size() == 3);
static_assert(product_end_then_cover[3] == cover_end &&
              vanished_end_then_cover[3] == cover_end &&
              product_end == std::string_view(product_end_then_cover, 3) &&
              vanished_end == std::string_view(vanished_end_then_cover, 3));
}  // namespace cover_format

// Rows are mostly a few columns wide: with 16 bytes of room, two word
// stores fill any row of up to 16 columns without a library call.
void fill_dashes(char* to, std::size_t n) {
  static_assert(cover_format::left_out == 0x2D);
  constexpr std::uint64_t dashes = 0x2D2D2D2D2D2D2D2Dull;
  if (n <= 16) {
    std::memcpy(to, &dashes, 8);
    std::memcpy(to + 8, &dashes, 8);
  } else {
    std::memset(to, cover_format::left_out, n);
  }
}

}  // namespace

void ContextStack::add_level() {
  levels_.push_back(std::make_unique<EquationContext>());
  level_count_ = levels_.size();
}

namespace {

// The netlist actions, one for each action point, run from the queue.
namespace netlist_action {

void write_comment_line(std::string_view text) {
  body_file.write(text);
  body_file.put('\n');
}

void mark_library_used() { netlist.latch_library_used = 1; }

void write_state_marker() { body_file.write("# .subckt state\n"); }

void write_equations_marker() { body_file.write("# .subckt equations\n"); }

// Once per equation: inlined as add_literal is.
[[gnu::always_inline]] inline void set_output_name(std::string_view name) {
  netlist.context_stack.clear();
  EquationContext& e = netlist.context_stack.push_context();
  e.output_name = name;
  e.output = e.output_name.view();
}

void start_expression() {
  EquationContext& e = netlist.context_stack.top();
  e.variables.clear();
  e.cubes.clear();
}

void start_product() { netlist.context_stack.top().cubes.make_cube(); }

void end_product() { netlist.context_stack.top().cubes.append(); }

// The action of most records: inlined in run_actions, which then keeps
// its registers across it.
[[gnu::always_inline]] inline void add_literal(std::string_view name,
                                               int code) {
  EquationContext& e = netlist.context_stack.top();
  bool small_and_new;
  const int variable = e.variables.find_or_add(name, small_and_new);
  if (small_and_new)
    e.cubes.set_new_small_code(variable, code);
  else
    e.cubes.set_code(variable, code);
}

void add_constant(int value) {
  const std::string_view name = netlist.temp_names.take(netlist.temp_counter);
  body_file.write(".names ");
  body_file.write(name);
  body_file.write(value == 1 ? "\n1\n\n" : "\n\n");
  EquationContext& e = netlist.context_stack.top();
  e.cubes.set_code(e.variables.find_or_add(name), code_plain);
}

// F4 and F7 both run it: inlined at each, as the other actions are. The
// outer expression takes its column for the signal now rather than at the
// close: it gains no other name in between, so the order is the same.
[[gnu::always_inline]] inline void open_subexpression() {
  NameTable& outer = netlist.context_stack.top().variables;
  const int column =
      outer.find_or_add(netlist.temp_names.take(netlist.temp_counter));
  EquationContext& inner = netlist.context_stack.push_context();
  inner.output = outer.name(column);
  inner.outer_variable = column;
}

// Once per parenthesis: inlined as add_literal is.
[[gnu::always_inline]] inline void close_subexpression(int code) {
  const int column = netlist.context_stack.top().outer_variable;
  netlist.context_stack.pop_to_outer().cubes.set_code(column, code);
}

constexpr std::string_view names_keyword = ".names ";

// Bytes of the ".names" line of these inputs and output.
std::size_t names_line_size(std::string_view names, std::string_view output) {
  return names_keyword.size() + names.size() + output.size() + 2;
}

// ".names", the inputs each with a blank, a blank and the output, put at
// out; returns the end of the line.
[[gnu::always_inline]] inline char* put_names_line(char* out,
                                                   std::string_view names,
                                                   std::string_view output) {
  std::memcpy(out, names_keyword.data(), names_keyword.size());
  out += names_keyword.size();
  copy_short(out, names.data(), names.size());
  out += names.size();
  *out++ = ' ';
  copy_short(out, output.data(), output.size());
  out += output.size();
  *out++ = '\n';
  return out;
}

// The line of a cover too large to be built in place; a long list of names
// is written from where it is.
void write_names_line(std::string_view names, std::string_view output) {
  body_file.write(names_keyword);
  body_file.write_long(names);
  body_file.put(' ');
  body_file.write(output);
  body_file.put('\n');
}

// The row of dashes at least width long, for rows too wide for the buffer.
std::string& dash_row(std::size_t width) {
  std::string& row = netlist.cover_row;
  if (row.size() < width) row.resize(width, cover_format::left_out);
  return row;
}

// The row of one product over width inputs, then " 1", for a cover too
// large to be built in place.
void write_row(const Literal* lits, std::size_t n, std::size_t width) {
  // A short row is built in the output buffer itself; its end goes in as
  // one four-byte store, whose last byte is not committed. A long one is
  // built aside and written from there.
  char* out = width + 16 < OutputStream::direct_size
                  ? body_file.reserve(width + 16)
                  : nullptr;
  if (out != nullptr) {
    fill_dashes(out, width);
    for (std::size_t j = 0; j < n; ++j)
      out[lits[j].variable] = lits[j].code == code_plain
                                  ? cover_format::plain
                                  : cover_format::complemented;
    std::memcpy(out + width, cover_format::product_end_then_cover, 4);
    body_file.commit(width + cover_format::product_end.size());
    return;
  }
  std::string& row = dash_row(width);
  for (std::size_t j = 0; j < n; ++j)
    row[static_cast<std::size_t>(lits[j].variable)] =
        lits[j].code == code_plain ? cover_format::plain
                                   : cover_format::complemented;
  body_file.write_long(std::string_view(row.data(), width));
  body_file.write(cover_format::product_end);
  for (std::size_t j = 0; j < n; ++j)
    row[static_cast<std::size_t>(lits[j].variable)] = cover_format::left_out;
}

// The whole cover built in place in the output buffer, when it fits with
// room to spare: the buffer's position is read once and written once.
// False, with nothing written, when it does not fit.
[[gnu::always_inline]] inline bool write_cover_in_place(
    std::string_view names, std::string_view output, std::size_t width,
    std::span<const Cube> cubes, const Literal* literals) {
  // Kept small enough that the sum below cannot wrap.
  if ((width | cubes.size()) >= OutputStream::buffer_size) return false;
  // Each row and the one of a cover whose products all vanish, with 16
  // bytes past the last for its word stores.
  const std::size_t most =
      names_line_size(names, output) +
      (cubes.size() + 1) * (width + cover_format::product_end.size()) + 17;
  // A long cover is not built in place, nor its names copied.
  if (most >= OutputStream::direct_size) return false;
  char* out = body_file.reserve(most);
  char* const start = out;
  out = put_names_line(out, names, output);
  const char* const rows = out;
  for (const Cube& cube : cubes) {
    if (cube.vanishes) continue;
    fill_dashes(out, width);
    // Both ends taken first: a store into the row could be to the cube.
    const Literal* l = literals + cube.first;
    const Literal* const last = literals + cube.end;
    for (; l != last; ++l)
      out[l->variable] = l->code == code_plain ? cover_format::plain
                                               : cover_format::complemented;
    // The row's end and the cover's as one store; a later row writes over
    // the cover's end.
    std::memcpy(out + width, cover_format::product_end_then_cover, 4);
    out += width + cover_format::product_end.size();
  }
  // Every product is constant 0: a cover without rows would have no driver
  // for tools that read it, so say 0 for every input.
  if (out == rows) {
    fill_dashes(out, width);
    std::memcpy(out + width, cover_format::vanished_end_then_cover, 4);
    out += width + cover_format::vanished_end.size();
  }
  body_file.commit(static_cast<std::size_t>(out + 1 - start));
  return true;
}

// The cover written piece by piece, for one too large to be built in place.
[[gnu::hot, gnu::noinline]] void write_cover_in_pieces(
    std::string_view names, std::string_view output, std::size_t width,
    std::span<const Cube> cubes, const Literal* literals) {
  write_names_line(names, output);
  bool any_row = false;
  for (const Cube& cube : cubes) {
    if (cube.vanishes) continue;
    any_row = true;
    write_row(literals + cube.first, cube.end - cube.first, width);
  }
  if (!any_row) {
    body_file.write(std::string_view(dash_row(width).data(), width));
    body_file.write(cover_format::vanished_end);
  }
  body_file.put(cover_format::cover_end);
}

// The way from write_cover to the cover in pieces, marked cold: the
// in-place path then keeps nothing alive for the call and leaves its
// registers to the rows. The pieces are marked hot, or they would be
// taken for cold code too and built for size.
[[gnu::cold, gnu::noinline]] void write_cover_aside() {
  const EquationContext& e = netlist.context_stack.top();
  write_cover_in_pieces(e.variables.names_with_blanks(), e.output,
                        static_cast<std::size_t>(e.variables.count()),
                        e.cubes.all(), e.cubes.literals());
}

void write_cover() {
  EquationContext& e = netlist.context_stack.top();
  const auto width = static_cast<std::size_t>(e.variables.count());
  // Taken once: the stores into rows could be to the list for all the
  // compiler knows.
  const std::span<const Cube> cubes = e.cubes.all();
  const Literal* const literals = e.cubes.literals();
  if (!write_cover_in_place(e.variables.names_with_blanks(), e.output, width,
                            cubes, literals))
    write_cover_aside();
  // The equation itself is done once its own cover is out.
  if (netlist.context_stack.depth() == 1) netlist.context_stack.clear();
}

void connect_pin(int kind, int pin, std::string_view name) {
  const StorageKind& k = storage_kinds[static_cast<std::size_t>(kind)];
  const PinLayout& layout = pin_layouts[static_cast<std::size_t>(kind)];
  if (pin == 0) {
    body_file.write(".subckt ");
    body_file.write(k.cell);
    body_file.put(' ');
  }
  body_file.write(layout.names[static_cast<std::size_t>(pin)]);
  body_file.put('=');
  body_file.write(name);
  body_file.put(pin == layout.count - 1 ? '\n' : ' ');
  if (pin == layout.clock_pin) netlist.clock_table.find_or_add(name);
}

}  // namespace netlist_action

// What a record carries after its action point.
struct RecordFields {
  int kind = 0;
  int pin = 0;
  std::string_view text;
};

// Reads the fields of a record whose point carries what, from p past its
// point; p is left at the next record.
[[gnu::always_inline]] inline RecordFields read_fields(Carries what,
                                                       const char*& p) {
  RecordFields c;
  if (what == Carries::NOTHING) return c;
  if (what == Carries::PIN_AND_TEXT) {
    c.kind = static_cast<unsigned char>(p[0]);
    c.pin = static_cast<unsigned char>(p[1]);
    p += 2;
  }
  queued::TextLength n;
  std::memcpy(&n, p, sizeof n);
  c.text = std::string_view(p + sizeof n, n);
  p += sizeof n + n;
  return c;
}

// Runs the records of one block of the queue. With labels as values, each
// action ends in a jump of its own to the next record's: one indirect jump
// a record and no return to a loop head. The switch is the plain form, for
// other compilers and for the build that holds the two against each other
// (KESTRANE_RECORD_SWITCH).
#if defined(__GNUC__) && !defined(KESTRANE_RECORD_SWITCH)
void run_actions(const char* p, std::size_t size) {
  const char* const end = p + size;
  static void* const record_labels[] = {
#define ACTION_POINT(label, carries, action) &&run_##label,
#include "language/action_points.def"
  };
  static_assert(std::size(record_labels) == action_point_count);
  if (p >= end) return;
  goto* record_labels[static_cast<unsigned char>(*p++)];
#define ACTION_POINT(label, carries, action)        \
  run_##label : {                                   \
    [[maybe_unused]] const auto [kind, pin, text] = \
        read_fields(Carries::carries, p);           \
    netlist_action::action;                         \
  }                                                 \
  if (p >= end) return;                             \
  goto* record_labels[static_cast<unsigned char>(*p++)];
#include "language/action_points.def"
}
#else
void run_actions(const char* p, std::size_t size) {
  const char* const end = p + size;
  while (p < end) {
    const auto point =
        static_cast<ActionPoint>(static_cast<unsigned char>(*p++));
    switch (point) {
#define ACTION_POINT(label, carries, action)        \
  case ActionPoint::label: {                        \
    [[maybe_unused]] const auto [kind, pin, text] = \
        read_fields(Carries::carries, p);           \
    netlist_action::action;                         \
    break;                                          \
  }
#include "language/action_points.def"
      default:  // every record starts with an action point
        std::abort();
    }
  }
}
#endif

}  // namespace

void queued::run_in_place(ActionPoint point, std::string_view text, int kind,
                          int pin) {
  queue.finish();
  switch (point) {
#define ACTION_POINT(label, carries, action) \
  case ActionPoint::label:                   \
    netlist_action::action;                  \
    break;
#include "language/action_points.def"
  }
}

void reset_netlist() {
  queued::queue.discard();
  netlist = NetlistRecords{};
}

NetlistRecords netlist;

// Last, so that it is destroyed first: its thread uses all of the above.
ActionQueue queued::queue(run_actions);

}  // namespace kestrane
