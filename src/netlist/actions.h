// The netlist actions, one for each action point: what each writes to a
// body and keeps in a translation's records. The parse runs them as its
// action points are reached (parser/netlist_sink.h); the queue's record
// loop runs the same ones (netlist.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "language/storage_kinds.h"
#include "netlist/equations.h"
#include "netlist/netlist.h"
#include "netlist/output_stream.h"
#include "netlist/short_copy.h"

namespace kestrane {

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

// Rows are mostly a few columns wide: with 16 bytes of room, two word
// stores fill any row of up to 16 columns without a library call.
inline void fill_dashes(char* to, std::size_t n) {
  static_assert(left_out == 0x2D);
  constexpr std::uint64_t dashes = 0x2D2D2D2D2D2D2D2Dull;
  if (n <= 16) {
    std::memcpy(to, &dashes, 8);
    std::memcpy(to + 8, &dashes, 8);
  } else {
    std::memset(to, left_out, n);
  }
}

}  // namespace cover_format

// The actions over one translation's records and the body they write.
class NetlistActions {
 public:
  NetlistActions(NetlistRecords& records, OutputStream& body)
      : n_(records), body_(body) {}

  void write_comment_line(std::string_view text) {
    body_.write(text);
    body_.put('\n');
  }

  void mark_library_used() { n_.latch_library_used = 1; }

  void write_state_marker() { body_.write("# .subckt state\n"); }

  void write_equations_marker() { body_.write("# .subckt equations\n"); }

  // Once per equation: inlined as add_literal is.
  [[gnu::always_inline]] inline void set_output_name(std::string_view name) {
    n_.context_stack.clear();
    EquationContext& e = n_.context_stack.push_context();
    e.output_name = name;
    e.output = e.output_name.view();
    e.output_temp = -1;
  }

  void start_expression() {
    EquationContext& e = n_.context_stack.top();
    e.variables.clear();
    e.cubes.clear();
    e.temp_columns.clear();
  }

  void start_product() { n_.context_stack.top().cubes.make_cube(); }

  void end_product() { n_.context_stack.top().cubes.append(); }

  // The action of most records: inlined in run_actions, which then keeps
  // its registers across it.
  [[gnu::always_inline]] inline void add_literal(std::string_view name,
                                                 int code) {
    if (n_.records_temp_uses && !name.empty() && name[0] == '_') [[unlikely]]
      note_temp_like(name);
    EquationContext& e = n_.context_stack.top();
    bool small_and_new;
    const int variable = e.variables.find_or_add(name, small_and_new);
    if (small_and_new)
      e.cubes.set_new_small_code(variable, code);
    else
      e.cubes.set_code(variable, code);
  }

  void add_constant(int value) {
    const std::int64_t number = n_.temp_counter;
    const std::string_view name = n_.temp_names.take(n_.temp_counter);
    if (n_.records_temp_uses) [[unlikely]]
      n_.temp_uses.push_back({body_.position() + names_keyword.size(), number});
    body_.write(names_keyword);
    body_.write(name);
    body_.write(value == 1 ? "\n1\n\n" : "\n\n");
    EquationContext& e = n_.context_stack.top();
    const int column = e.variables.find_or_add(name);
    if (n_.records_temp_uses) [[unlikely]]
      e.temp_columns.push_back({column, number});
    e.cubes.set_code(column, code_plain);
  }

  // F4 and F7 both run it: inlined at each, as the other actions are. The
  // outer expression takes its column for the signal now rather than at the
  // close: it gains no other name in between, so the order is the same.
  [[gnu::always_inline]] inline void open_subexpression() {
    EquationContext& around = n_.context_stack.top();
    NameTable& outer = around.variables;
    const std::int64_t number = n_.temp_counter;
    const int column = outer.find_or_add(n_.temp_names.take(n_.temp_counter));
    if (n_.records_temp_uses) [[unlikely]]
      around.temp_columns.push_back({column, number});
    EquationContext& inner = n_.context_stack.push_context();
    inner.output = outer.name(column);
    inner.outer_variable = column;
    inner.output_temp = number;
  }

  // Once per parenthesis: inlined as add_literal is.
  [[gnu::always_inline]] inline void close_subexpression(int code) {
    const int column = n_.context_stack.top().outer_variable;
    n_.context_stack.pop_to_outer().cubes.set_code(column, code);
  }

  static constexpr std::string_view names_keyword = ".names ";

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
    body_.write(names_keyword);
    body_.write_long(names);
    body_.put(' ');
    body_.write(output);
    body_.put('\n');
  }

  // The row of dashes at least width long, for rows too wide for the buffer.
  std::string& dash_row(std::size_t width) {
    std::string& row = n_.cover_row;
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
                    ? body_.reserve(width + 16)
                    : nullptr;
    if (out != nullptr) {
      cover_format::fill_dashes(out, width);
      for (std::size_t j = 0; j < n; ++j)
        out[lits[j].variable] = lits[j].code == code_plain
                                    ? cover_format::plain
                                    : cover_format::complemented;
      std::memcpy(out + width, cover_format::product_end_then_cover, 4);
      body_.commit(width + cover_format::product_end.size());
      return;
    }
    std::string& row = dash_row(width);
    for (std::size_t j = 0; j < n; ++j)
      row[static_cast<std::size_t>(lits[j].variable)] =
          lits[j].code == code_plain ? cover_format::plain
                                     : cover_format::complemented;
    body_.write_long(std::string_view(row.data(), width));
    body_.write(cover_format::product_end);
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
    char* out = body_.reserve(most);
    char* const start = out;
    out = put_names_line(out, names, output);
    const char* const rows = out;
    for (const Cube& cube : cubes) {
      if (cube.vanishes) continue;
      cover_format::fill_dashes(out, width);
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
      cover_format::fill_dashes(out, width);
      std::memcpy(out + width, cover_format::vanished_end_then_cover, 4);
      out += width + cover_format::vanished_end.size();
    }
    body_.commit(static_cast<std::size_t>(out + 1 - start));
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
      body_.write(std::string_view(dash_row(width).data(), width));
      body_.write(cover_format::vanished_end);
    }
    body_.put(cover_format::cover_end);
  }

  // The way from write_cover to the cover in pieces, marked cold: the
  // in-place path then keeps nothing alive for the call and leaves its
  // registers to the rows. The pieces are marked hot, or they would be
  // taken for cold code too and built for size.
  [[gnu::cold, gnu::noinline]] void write_cover_aside() {
    const EquationContext& e = n_.context_stack.top();
    write_cover_in_pieces(e.variables.names_with_blanks(), e.output,
                          static_cast<std::size_t>(e.variables.count()),
                          e.cubes.all(), e.cubes.literals());
  }

  void note_temp_like(std::string_view name) {
    if (name.starts_with(TempNames::prefix)) n_.met_temp_like_name = true;
  }

  // Where the intermediate signals of e's cover will stand in the body, for
  // a piece whose numbers change when it is joined.
  void note_temp_uses(const EquationContext& e) {
    const std::uint64_t names_at = body_.position() + names_keyword.size();
    const char* const names = e.variables.names_with_blanks().data();
    for (const TempColumn& t : e.temp_columns)
      n_.temp_uses.push_back(
          {names_at + static_cast<std::uint64_t>(
                          e.variables.name(t.column).data() - names),
           t.number});
    if (e.output_temp >= 0)
      n_.temp_uses.push_back(
          {names_at + e.variables.names_with_blanks().size() + 1,
           e.output_temp});
  }

  void write_cover() {
    EquationContext& e = n_.context_stack.top();
    if (n_.records_temp_uses) [[unlikely]]
      note_temp_uses(e);
    const auto width = static_cast<std::size_t>(e.variables.count());
    // Taken once: the stores into rows could be to the list for all the
    // compiler knows.
    const std::span<const Cube> cubes = e.cubes.all();
    const Literal* const literals = e.cubes.literals();
    if (!write_cover_in_place(e.variables.names_with_blanks(), e.output, width,
                              cubes, literals))
      write_cover_aside();
    // The equation itself is done once its own cover is out.
    if (n_.context_stack.depth() == 1) n_.context_stack.clear();
  }

  void connect_pin(int kind, int pin, std::string_view name) {
    const StorageKind& k = storage_kinds[static_cast<std::size_t>(kind)];
    const PinLayout& layout = pin_layouts[static_cast<std::size_t>(kind)];
    if (pin == 0) {
      body_.write(".subckt ");
      body_.write(k.cell);
      body_.put(' ');
    }
    body_.write(layout.names[static_cast<std::size_t>(pin)]);
    body_.put('=');
    body_.write(name);
    body_.put(pin == layout.count - 1 ? '\n' : ' ');
    if (pin == layout.clock_pin) n_.clock_table.find_or_add(name);
  }

 private:
  NetlistRecords& n_;
  OutputStream& body_;
};

}  // namespace kestrane
