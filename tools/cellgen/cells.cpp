#include "cells.h"

#include <algorithm>
#include <string_view>

#include "language/storage_kinds.h"
#include "language/storage_readings.h"
#include "races.h"

namespace kestrane::cells {
namespace {

using Action = StorageAction;
using Gate = StorageGate;

const StorageReading& reading(std::size_t k) { return storage_readings[k]; }

bool is_latch(std::size_t k) {
  return reading(k).element == StorageElement::latch;
}
bool high(std::size_t k) { return reading(k).level == StorageLevel::high; }

std::string join(const std::vector<std::string>& words,
                 const std::string& between) {
  std::string text;
  for (const std::string& w : words) text += (text.empty() ? "" : between) + w;
  return text;
}

// The gate as a Verilog expression.
std::string gate_expression(std::size_t k) {
  switch (reading(k).gate) {
    case Gate::c:
      return "c";
    case Gate::c_and_ce:
      return "c & ce";
    case Gate::c_or_ce:
      return "c | ce";
  }
  return {};
}

// What a clock enable amounts to when the element is seen at the clock
// alone: always open (""), open while ce ("ce") or while not ce ("!ce").
// A gated flip-flop's edge of c is one of c & ce only while ce is 1,
// rising or falling. A latch open while c is at its level is open while
// ce too, or while not ce, unless ce alone can open it.
std::string enable_at_clock(std::size_t k) {
  const Gate gate = reading(k).gate;
  if (gate == Gate::c) return "";
  if (!is_latch(k)) return "ce";
  const bool and_gate = gate == Gate::c_and_ce;
  if (and_gate == high(k)) return and_gate ? "ce" : "!ce";
  return "";
}

std::string verilog_flip_flop(std::size_t k) {
  const StorageReading& r = reading(k);
  const std::string edge = high(k) ? "posedge" : "negedge";
  const bool gated = r.gate != Gate::c;
  const std::string clock = gated || !high(k) ? "g" : "c";
  const std::string next =
      r.set == Action::at_clock ? "s | d" : std::string("d");
  std::string text;
  if (high(k)) {
    if (gated)
      text += "  wire g = " + gate_expression(k) + ";  // gated clock\n";
  } else {
    // The clock as a reg that starts at 0, so that the first value of a
    // net at time 0, x to 0, is no falling edge.
    text += "  reg " + clock + " = 1'b0;\n  always @* " + clock + " = " +
            gate_expression(k) + ";\n";
  }
  const bool set = r.set == Action::at_once;
  const bool reset = r.reset == Action::at_once;
  if (set && reset)
    text +=
        "  // Set wins while both are active; released, it leaves the reset.\n"
        "  wire rr = r & ~s;\n";
  std::string events = edge + " " + clock;
  if (set) events += " or posedge s";
  if (reset) events += set ? " or posedge rr" : " or posedge r";
  text += "  always @(" + events + ")\n";
  std::string indent = "    ";
  if (set) {
    text += indent + "if (s) q <= 1'b1;\n";
    text += "    else ";
    indent = "";
  }
  if (reset) {
    text += indent + "if (" + (set ? "rr" : "r") + ") q <= 1'b0;\n";
    text += "    else ";
    indent = "";
  }
  text += indent + "q <= " + next + ";\n";
  return text;
}

// The pair whose set reaches the master on the ungated c: its two latch
// stages as the equations have them. Each stage reads the pins alone, so
// that none sees a gate that has not yet followed c.
std::string verilog_stages(std::size_t k) {
  const std::string gate = gate_expression(k);
  const std::string slave_open = high(k) ? gate : "~(" + gate + ")";
  const std::string master_open = high(k) ? "~(" + gate + ")" : gate;
  const std::string set = high(k) ? "(s & ~c)" : "(s & c)";
  return "  reg m = 1'b0;  // the master latch\n"
         "  // The set reaches the master on the ungated clock.\n"
         "  always @*\n"
         "    if (" +
         master_open + ") m = d | " + set +
         ";\n"
         "    else if " +
         set +
         " m = 1'b1;\n"
         "    else if (r) m = 1'b0;\n"
         "  always @*\n"
         "    if (" +
         slave_open +
         ") q = m;\n"
         "    else if (r) q = 1'b0;\n";
}

std::string verilog_latch(std::size_t k) {
  const StorageReading& r = reading(k);
  const bool gated = r.gate != Gate::c;
  std::string text;
  if (gated) text += "  wire g = " + gate_expression(k) + ";\n";
  const std::string open =
      (high(k) ? "" : "~") + std::string(gated ? "g" : "c");
  text += "  always @*\n";
  std::string indent = "    ";
  if (r.set == Action::at_once) {
    text += indent + "if (s) q = 1'b1;\n    else ";
    indent = "";
  }
  text += indent + "if (" + open + ") q = d;\n";
  if (r.reset == Action::at_once) text += "    else if (r) q = 1'b0;\n";
  return text;
}

std::string element_text(std::size_t k) {
  if (is_latch(k))
    return std::string("latch, open while the gate is ") +
           (high(k) ? "1" : "0");
  return std::string("flip-flop, ") + (high(k) ? "rising" : "falling") +
         " edge of the gate";
}

std::string gate_text(std::size_t k) {
  switch (reading(k).gate) {
    case Gate::c:
      return "`c`";
    case Gate::c_and_ce:
      return "`c & ce`";
    case Gate::c_or_ce:
      return "`c | ce`";
  }
  return {};
}

std::string enable_text(std::size_t k) {
  const Gate gate = reading(k).gate;
  if (gate == Gate::c) return "none";
  if (!is_latch(k))
    return std::string("gates the clock: `ce` ") +
           (high(k) ? "rising" : "falling") + " while `c` is 1 is an edge";
  const bool and_gate = gate == Gate::c_and_ce;
  if (and_gate == high(k))
    return and_gate ? "`ce` = 0 keeps it closed" : "`ce` = 1 keeps it closed";
  return and_gate ? "`ce` = 0 opens it too" : "`ce` = 1 opens it too";
}

std::string set_text(std::size_t k) {
  switch (reading(k).set) {
    case Action::none:
      return "none";
    case Action::at_once:
      return "at once";
    case Action::at_clock:
      return "at the clock: `q` takes `s | d`";
    case Action::master_on_c:
      // While the slave of the falling-edge kind is open (ce = 0), the
      // set goes through it at once.
      return high(k) ? "into the master while `c` is 0, to `q` at the next "
                       "edge"
                     : "into the master while `c` is 1, to `q` at the next "
                       "edge, or at once while `ce` is 0";
  }
  return {};
}

std::string reset_text(std::size_t k) {
  switch (reading(k).reset) {
    case Action::none:
      return "none";
    case Action::at_once:
      return "at once";
    case Action::at_clock:
      return "no effect (the master lets `d` and `s` win)";
    case Action::master_on_c:
      break;
  }
  return {};
}

std::string wins_text(std::size_t k) {
  switch (wins(k)) {
    case Wins::no_pair:
      return "-";
    case Wins::latch_set_d_reset:
      return "`s`, then `d` while open, then `r`";
    case Wins::set_reset_clock:
      return "`s` over `r` over the clock";
    case Wins::set_clock:
      return "`s` over the clock";
    case Wins::reset_set_clock:
      return "`r` over `s` and the clock";
    case Wins::set_d_over_reset:
      return "`s` and `d` over `r`";
    case Wins::reset_clock_master:
      return "`r` over the clock; `s` over `r` in the master";
  }
  return {};
}

std::string both_text(std::size_t k) {
  switch (both_active(k)) {
    case BothActive::no_pair:
      return "-";
    case BothActive::one:
      return is_latch(k)
                 ? "`q` = 1; released, `s` leaves `r` to clear it (`d` while "
                   "open)"
                 : "`q` = 1; released, `s` leaves `r` to clear it";
    case BothActive::one_no_reset:
      return "`q` = 1";
    case BothActive::zero:
      return "`q` = 0";
    case BothActive::zero_but_open_slave:
      return "`q` = 0, or 1 while `c` = 1 and `ce` = 0";
    case BothActive::one_at_clock:
      return "`q` takes 1 at the clock";
  }
  return {};
}

std::string blif_text(std::size_t k) {
  const BlifChanges changes = blif_changes(k);
  if (!changes.any())
    return is_latch(k) ? "exact (ABC clocks it as a flip-flop)" : "exact";
  std::vector<std::string> ways;
  if (changes.ce_at_edge) ways.push_back("`ce` sampled at the edge of `c`");
  if (changes.ce_unused) ways.push_back("`ce` not used");
  if (changes.s_at_clock) ways.push_back("`s` at the clock");
  if (changes.s_with_d) ways.push_back("`s` with `d` at the clock");
  if (changes.r_at_clock)
    ways.push_back(is_latch(k) ? "`r` at the clock, over `d`"
                               : "`r` at the clock");
  return "differs: " + join(ways, "; ");
}

struct Row {
  std::string pragma, cell, element, gate, enable, set, reset, wins, both, blif,
      races;
};

Row row(std::size_t k) {
  const StorageKind& kind = storage_kinds[k];
  return {"`--" + std::string(kind.pragma) + "`",
          "`" + std::string(kind.cell) + "`",
          element_text(k),
          gate_text(k),
          enable_text(k),
          set_text(k),
          reset_text(k),
          wins_text(k),
          both_text(k),
          blif_text(k),
          races_text(k)};
}

// A markdown table cell: a bar inside it is escaped.
std::string table_cell(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '|' ? std::string("\\|") : std::string(1, c);
  return out;
}

// Markdown's `code` as roff bold, and the characters roff takes for its own.
std::string roff_text(const std::string& text) {
  std::string out;
  bool code = false;
  for (char c : text) {
    if (c == '`') {
      out += code ? "\\fR" : "\\fB";
      code = !code;
    } else if (c == '-') {
      out += "\\-";
    } else if (c == '\\') {
      out += "\\e";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::vector<std::string> cell_ports(std::size_t k) {
  const PinLayout& layout = pin_layouts[k];
  std::vector<std::string> ports;
  for (int p = 0; p < layout.count; ++p) {
    std::string pin(layout.names[static_cast<std::size_t>(p)]);
    if (std::find(ports.begin(), ports.end(), pin) == ports.end())
      ports.push_back(pin);
  }
  return ports;
}

std::vector<std::string> cell_inputs(std::size_t k) {
  std::vector<std::string> inputs = cell_ports(k);
  inputs.erase(std::find(inputs.begin(), inputs.end(), "q"));
  return inputs;
}

std::string verilog_module(std::size_t k) {
  const StorageKind& kind = storage_kinds[k];
  std::string text = "// --" + std::string(kind.pragma) + "\n";
  text += "module " + std::string(kind.cell) + "(" + join(cell_ports(k), ", ") +
          ");\n";
  text += "  input " + join(cell_inputs(k), ", ") + ";\n";
  text += "  output q;\n  reg q = 1'b0;\n";
  if (is_latch(k))
    text += verilog_latch(k);
  else if (reading(k).set == Action::master_on_c)
    text += verilog_stages(k);
  else
    text += verilog_flip_flop(k);
  return text + "endmodule\n";
}

std::string verilog_library() {
  std::string text =
      "// Kestrane's cell library: one module per storage-element cell, "
      "ports\n// named as its pins. Written by cellgen; do not edit.\n"
      "// q starts at 0, as a BLIF .latch does.\n";
  for (std::size_t k = 0; k < storage_kinds.size(); ++k)
    text += "\n" + verilog_module(k);
  return text;
}

BlifChanges blif_changes(std::size_t k) {
  const StorageReading& r = reading(k);
  BlifChanges changes;
  if (r.gate != Gate::c) {
    // Seen at c alone, a flip-flop's ce can no longer make an edge, and a
    // latch whose ce opens it too is open on c alone.
    changes.ce_at_edge = !is_latch(k);
    changes.ce_unused = is_latch(k) && enable_at_clock(k).empty();
  }
  changes.s_at_clock = r.set == Action::at_once;
  changes.s_with_d = r.set == Action::master_on_c;
  changes.r_at_clock = r.reset == Action::at_once;
  return changes;
}

Wins wins(std::size_t k) {
  const StorageReading& r = reading(k);
  if (r.set == Action::none) return Wins::no_pair;
  if (is_latch(k)) return Wins::latch_set_d_reset;
  if (r.set == Action::master_on_c) return Wins::reset_clock_master;
  if (r.set == Action::at_once)
    return r.reset == Action::at_once ? Wins::set_reset_clock : Wins::set_clock;
  return r.reset == Action::at_once ? Wins::reset_set_clock
                                    : Wins::set_d_over_reset;
}

BothActive both_active(std::size_t k) {
  const StorageReading& r = reading(k);
  if (r.set == Action::none) return BothActive::no_pair;
  if (r.set == Action::at_once)
    return r.reset == Action::at_once ? BothActive::one
                                      : BothActive::one_no_reset;
  if (r.reset == Action::at_clock) return BothActive::one_at_clock;
  // A reset at once over a set that reaches q only at the clock; but the
  // falling-edge pair's slave is open while ce is 0, and its master takes
  // the set over the reset while c is 1.
  if (r.set == Action::master_on_c && !high(k))
    return BothActive::zero_but_open_slave;
  return BothActive::zero;
}

bool blif_model_exact(std::size_t k) { return !blif_changes(k).any(); }

std::string blif_model(std::size_t k) {
  const StorageKind& kind = storage_kinds[k];
  const StorageReading& r = reading(k);
  std::string text = ".model " + std::string(kind.cell) + "\n.inputs " +
                     join(cell_inputs(k), " ") + "\n.outputs q\n";
  std::string data = "d";
  if (r.set == Action::at_clock || r.set == Action::master_on_c) {
    text += ".names s d sd\n1- 1\n-1 1\n";
    data = "sd";
  }
  const std::string enable = enable_at_clock(k);
  if (!enable.empty()) {
    text += ".names ce " + data + " q held\n";
    text += enable == "ce" ? "11- 1\n0-1 1\n" : "01- 1\n1-1 1\n";
    data = "held";
  }
  const bool set = r.set == Action::at_once;
  const bool reset = r.reset == Action::at_once;
  if (set && reset)
    text += ".names s r " + data + " next\n1-- 1\n-01 1\n";
  else if (set)
    text += ".names s " + data + " next\n1- 1\n-1 1\n";
  else if (reset)
    text += ".names r " + data + " next\n01 1\n";
  if (set || reset) data = "next";
  const std::string type =
      std::string(is_latch(k) ? "a" : "") +
      (is_latch(k) ? (high(k) ? "h" : "l") : (high(k) ? "re" : "fe"));
  return text + ".latch " + data + " q " + type + " c 0\n.end\n";
}

std::string blif_library() {
  std::string text =
      "# Kestrane's cell library: one model per storage-element cell.\n"
      "# Written by cellgen; do not edit.\n";
  for (std::size_t k = 0; k < storage_kinds.size(); ++k)
    text += "\n" + blif_model(k);
  return text;
}

std::string behaviour_markdown() {
  std::string text =
      "| Pragma | Cell | Element | Gate | Clock enable `ce` | Set `s` | "
      "Reset `r` | What wins | `s` and `r` both 1 | BLIF model | Races, as "
      "gates |\n"
      "| --- | --- | --- | --- | --- | --- | --- | --- | --- | --- | --- |\n";
  for (std::size_t k = 0; k < storage_kinds.size(); ++k) {
    const Row r = row(k);
    std::string cells;
    for (const std::string* cell :
         {&r.pragma, &r.cell, &r.element, &r.gate, &r.enable, &r.set, &r.reset,
          &r.wins, &r.both, &r.blif, &r.races})
      cells += " " + table_cell(*cell) + " |";
    text += "|" + cells + "\n";
  }
  return text;
}

std::string behaviour_roff() {
  std::string text;
  for (std::size_t k = 0; k < storage_kinds.size(); ++k) {
    const Row r = row(k);
    text += ".TP\n.B " + std::string(storage_kinds[k].cell) + "\n";
    text += roff_text(r.element + ", gate " + r.gate +
                      ". Clock enable: " + r.enable + ". Set: " + r.set +
                      ". Reset: " + r.reset + ".") +
            "\n";
    if (reading(k).set != Action::none)
      text += roff_text("Wins: " + r.wins + ". Both: " + r.both + ".") + "\n";
    text += roff_text("BLIF model: " + r.blif + ".") + "\n";
    text += roff_text("Races: " + r.races + ".") + "\n";
  }
  return text;
}

std::vector<std::string> body_reading(std::size_t k) {
  std::vector<std::string> equations;
  std::string equation;
  const std::string_view body = storage_kinds[k].body;
  int position = 0;
  for (std::size_t i = 0; i < body.size();) {
    if (body[i] == 'i') {
      // A name iN, maybe marked: its role stands in its place.
      std::size_t end = body.find_first_not_of("0123456789", i + 1);
      if (end == std::string_view::npos) end = body.size();
      equation += reading_role(reading(k), ++position);
      i = end + (end < body.size() && body[end] == '*');
    } else if (body.compare(i, 3, " ; ") == 0 || body.substr(i) == " ;") {
      equations.push_back(equation + ";");
      equation.clear();
      i += 3;
    } else {
      equation += body[i++];
    }
  }
  if (!equation.empty()) equations.push_back(equation);
  return equations;
}

std::string storage_bodies_roff() {
  std::string text;
  for (std::size_t k = 0; k < storage_kinds.size(); ++k) {
    const StorageKind& kind = storage_kinds[k];
    text += ".TP\n.B " + roff_text(std::string(kind.pragma)) + "\ncell " +
            std::string(kind.cell) + ", pins " + std::string(kind.pins) +
            ", clock i" + std::to_string(kind.clock) + "\n.br\n" +
            std::string(kind.body) + "\n.IP\n.nf\n";
    for (const std::string& equation : body_reading(k)) text += equation + "\n";
    text += ".fi\n";
  }
  return text;
}

}  // namespace kestrane::cells
