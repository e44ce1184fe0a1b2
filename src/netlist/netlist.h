// Netlist generation: the actions that write the BLIF body during the parse,
// and the run-wide records they keep.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "netlist/action_queue.h"
#include "netlist/name_table.h"
#include "netlist/output_stream.h"
#include "netlist/short_copy.h"
#include "scanner/scanner.h"

namespace kestrane {

// Receives every line of the netlist body.
extern OutputStream body_file;

// Distinct clock names of all storage elements, in order of first use.
extern NameTable clock_table;

// Set once the design holds a storage element: the output then names the
// cell library.
extern int latch_library_used;

// The number of the next intermediate signal; never reset within a run.
extern std::int64_t temp_counter;

// Drops the actions not yet run, releases every record of a run and puts
// the run-wide state back as at program start.
void reset_netlist();

// The records the queued actions are kept in, one after another.
namespace queued {

enum Op : unsigned char {
  COMMENT_LINE,  // with text
  LIBRARY_USED,
  STATE_MARKER,
  EQUATIONS_MARKER,
  OUTPUT_NAME,  // with text
  START_EXPRESSION,
  WRITE_COVER,
  START_PRODUCT,
  END_PRODUCT,
  LITERAL_PLAIN,         // with text
  LITERAL_COMPLEMENTED,  // with text
  CONSTANT_0,
  CONSTANT_1,
  OPEN_SUBEXPRESSION,
  CLOSE_PLAIN,
  CLOSE_COMPLEMENTED,
  PIN,  // kind and pin bytes, then text
};

extern ActionQueue queue;

inline void add(Op op) {
  *queue.reserve(1) = static_cast<char>(op);
  queue.commit(1);
}

// The op (for PIN its kind and pin bytes), the text's length, then the
// text.
inline void add(Op op, std::string_view text, unsigned char kind = 0,
                unsigned char pin = 0) {
  const std::size_t head = op == PIN ? 3 : 1;
  const std::size_t size = text.size();
  const std::size_t n = head + sizeof size + size;
  char* p = queue.reserve(n);
  p[0] = static_cast<char>(op);
  if (op == PIN) {
    p[1] = static_cast<char>(kind);
    p[2] = static_cast<char>(pin);
  }
  std::memcpy(p + head, &size, sizeof size);
  copy_short(p + head + sizeof size, text.data(), size);
  queue.commit(n);
}

}  // namespace queued

// The actions of the parse, on the name just read (token_text) where they
// take one. They are queued and run in order beside the parse:
// finish_actions() returns once every one of them has run.

// Comment lines, section markers and the library flag: S1 to S4.
inline void write_comment_line() {
  queued::add(queued::COMMENT_LINE, token_text);
}
inline void mark_library_used() { queued::add(queued::LIBRARY_USED); }
inline void write_state_marker() { queued::add(queued::STATE_MARKER); }
inline void write_equations_marker() { queued::add(queued::EQUATIONS_MARKER); }
// Combinational equations: E1 to E5, then F1 (code 1) and F6 (code 2),
// F2 (value 0) and F3 (1), F4 and F7, F5 (code 1) and F8 (code 2).
inline void set_output_name() { queued::add(queued::OUTPUT_NAME, token_text); }
inline void start_expression() { queued::add(queued::START_EXPRESSION); }
inline void write_cover() { queued::add(queued::WRITE_COVER); }
inline void start_product() { queued::add(queued::START_PRODUCT); }
inline void end_product() { queued::add(queued::END_PRODUCT); }
inline void add_literal(int code) {
  queued::add(code == 1 ? queued::LITERAL_PLAIN : queued::LITERAL_COMPLEMENTED,
              token_text);
}
inline void add_constant(int value) {
  queued::add(value == 1 ? queued::CONSTANT_1 : queued::CONSTANT_0);
}
inline void open_subexpression() { queued::add(queued::OPEN_SUBEXPRESSION); }
inline void close_subexpression(int code) {
  queued::add(code == 1 ? queued::CLOSE_PLAIN : queued::CLOSE_COMPLEMENTED);
}
// Storage elements: the name just read is the pin-th marked name of the body
// of storage_kinds[kind].
inline void connect_pin(int kind, int pin) {
  queued::add(queued::PIN, token_text, static_cast<unsigned char>(kind),
              static_cast<unsigned char>(pin));
}
inline void finish_actions() { queued::queue.finish(); }

}  // namespace kestrane
