#include "export/export.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <system_error>
#include <thread>
#include <unordered_set>

#include "export/cell_text.h"
#include "netlist/netlist.h"
#include "parser/parser.h"

namespace kestrane::exporter {

namespace {

// The output pins of each cell, as its model says, looked up once a cell;
// the rest are inputs. A cell the library lacks drives q.
class CellOutputs {
 public:
  bool is_output(std::string_view cell, std::string_view pin) {
    auto found = outputs_.find(cell);
    if (found == outputs_.end()) {
      std::vector<std::string_view> pins = {"q"};
      if (const std::optional<CellModel> model =
              find_blif_cell(blif_cells(), cell))
        pins = model->outputs;
      found = outputs_.emplace(std::string(cell), std::move(pins)).first;
    }
    return std::find(found->second.begin(), found->second.end(), pin) !=
           found->second.end();
  }

 private:
  std::map<std::string, std::vector<std::string_view>, std::less<>> outputs_;
};

bool is_temporary(std::string_view name) {
  return name.starts_with("_TeMp_VaR_");
}

// Verilog-2005's reserved words, which an identifier must not be.
constexpr std::string_view keywords[] = {
    "always",
    "and",
    "assign",
    "automatic",
    "begin",
    "buf",
    "bufif0",
    "bufif1",
    "case",
    "casex",
    "casez",
    "cell",
    "cmos",
    "config",
    "deassign",
    "default",
    "defparam",
    "design",
    "disable",
    "edge",
    "else",
    "end",
    "endcase",
    "endconfig",
    "endfunction",
    "endgenerate",
    "endmodule",
    "endprimitive",
    "endspecify",
    "endtable",
    "endtask",
    "event",
    "for",
    "force",
    "forever",
    "fork",
    "function",
    "generate",
    "genvar",
    "highz0",
    "highz1",
    "if",
    "ifnone",
    "incdir",
    "include",
    "initial",
    "inout",
    "input",
    "instance",
    "integer",
    "join",
    "large",
    "liblist",
    "library",
    "localparam",
    "macromodule",
    "medium",
    "module",
    "nand",
    "negedge",
    "nmos",
    "nor",
    "noshowcancelled",
    "not",
    "notif0",
    "notif1",
    "or",
    "output",
    "parameter",
    "pmos",
    "posedge",
    "primitive",
    "pull0",
    "pull1",
    "pulldown",
    "pullup",
    "pulsestyle_onevent",
    "pulsestyle_ondetect",
    "rcmos",
    "real",
    "realtime",
    "reg",
    "release",
    "repeat",
    "rnmos",
    "rpmos",
    "rtran",
    "rtranif0",
    "rtranif1",
    "scalared",
    "showcancelled",
    "signed",
    "small",
    "specify",
    "specparam",
    "strong0",
    "strong1",
    "supply0",
    "supply1",
    "table",
    "task",
    "time",
    "tran",
    "tranif0",
    "tranif1",
    "tri",
    "tri0",
    "tri1",
    "triand",
    "trior",
    "trireg",
    "unsigned",
    "use",
    "uwire",
    "vectored",
    "wait",
    "wand",
    "weak0",
    "weak1",
    "while",
    "wire",
    "wor",
    "xnor",
    "xor",
};

bool is_identifier(std::string_view name) {
  if (name.empty()) return false;
  auto letter = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
  };
  if (!letter(name[0])) return false;
  for (char c : name)
    if (!letter(c) && !(c >= '0' && c <= '9') && c != '$') return false;
  return std::find(std::begin(keywords), std::end(keywords), name) ==
         std::end(keywords);
}

std::string escaped(std::string_view name) {
  if (is_identifier(name)) return std::string(name);
  return "\\" + std::string(name) + " ";
}

// base and i when name is "base(i)", i written as a bus list writes it.
bool bus_bit(std::string_view name, std::string_view& base, std::int64_t& i) {
  if (name.size() < 4 || name.back() != ')') return false;
  const std::size_t open = name.find('(');
  if (open == 0 || open == std::string_view::npos) return false;
  const std::string_view digits = name.substr(open + 1, name.size() - open - 2);
  if (digits.empty() || digits.size() > 18) return false;
  std::int64_t value = 0;
  std::size_t at = digits[0] == '-' ? 1 : 0;
  if (at == digits.size()) return false;
  for (; at < digits.size(); ++at) {
    if (digits[at] < '0' || digits[at] > '9') return false;
    value = value * 10 + (digits[at] - '0');
  }
  // Written as the index writes it: no leading zero, no "-0".
  if (std::to_string(digits[0] == '-' ? -value : value) != digits) return false;
  base = name.substr(0, open);
  i = digits[0] == '-' ? -value : value;
  return true;
}

const Port* bus_port_of(const Model& model, std::string_view base,
                        std::int64_t i) {
  for (const auto* ports : {&model.inputs, &model.outputs})
    for (const Port& p : *ports)
      if (p.bus && p.name == base && i >= p.low && i <= p.high) return &p;
  return nullptr;
}

// Whether name is a port or a bit of a bus port. A bus is never spelt out
// bit by bit: a range may be as wide as the index's numbers go.
bool is_port(const Model& model, std::string_view name) {
  std::string_view base;
  std::int64_t i = 0;
  if (bus_bit(name, base, i) && bus_port_of(model, base, i) != nullptr)
    return true;
  for (const auto* ports : {&model.inputs, &model.outputs})
    for (const Port& p : *ports)
      if (!p.bus && p.name == name) return true;
  return false;
}

// Each name the body uses, once, in the order it first comes.
std::vector<std::string_view> body_names(const Model& model) {
  std::vector<std::string_view> names;
  std::unordered_set<std::string_view> seen;
  auto add = [&](std::string_view n) {
    if (seen.insert(n).second) names.push_back(n);
  };
  for (const Item& item : model.items) {
    if (item.kind == Item::Kind::cover) {
      for (const std::string& n : item.cover.inputs) add(n);
      add(item.cover.output);
    } else if (item.kind == Item::Kind::instance) {
      for (const auto& [pin, net] : item.instance.pins) add(net);
    }
  }
  return names;
}

std::string cover_expression(const Model& model, const Cover& cover) {
  bool off_set = false;
  std::string sum;
  for (const auto& [cube, value] : cover.rows) {
    off_set = value == '0';
    std::string product;
    for (std::size_t i = 0; i < cube.size() && i < cover.inputs.size(); ++i) {
      if (cube[i] == '-') continue;
      if (!product.empty()) product += " & ";
      if (cube[i] == '0') product += '~';
      product += verilog_name(model, cover.inputs[i]);
    }
    if (product.empty()) product = "1'b1";
    if (!sum.empty()) sum += " | ";
    sum += cover.rows.size() > 1 && product.find('&') != std::string::npos
               ? "(" + product + ")"
               : product;
  }
  if (sum.empty()) return "1'b0";
  return off_set ? "~(" + sum + ")" : sum;
}

std::string port_declaration(const char* direction, const Port& p) {
  std::string line = "  ";
  line += direction;
  if (p.bus)
    line += " [" + std::to_string(p.high) + ":" + std::to_string(p.low) + "]";
  line += " " + escaped(p.name) + ";\n";
  return line;
}

// The cells of the body, once each, in the order they first come.
std::vector<std::string_view> used_cells(const Model& model) {
  std::vector<std::string_view> cells;
  for (const Item& item : model.items)
    if (item.kind == Item::Kind::instance &&
        std::find(cells.begin(), cells.end(), item.instance.cell) ==
            cells.end())
      cells.push_back(item.instance.cell);
  return cells;
}

}  // namespace

bool translate_body(int fd, std::string& body) {
  int ends[2];
  if (::pipe(ends) != 0) return false;
  // The actions write the body from a thread of their own: the pipe is
  // drained beside them, so that a large body never stops them.
  auto drain = [&body, in = ends[0]] {
    constexpr std::size_t size = std::size_t{1} << 16;
    const std::unique_ptr<char[]> buffer(new char[size]);
    for (;;) {
      const ssize_t n = ::read(in, buffer.get(), size);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      body.append(buffer.get(), static_cast<std::size_t>(n));
    }
    ::close(in);
  };
  // A thread that cannot be started lacks the memory for its stack.
  std::thread reader;
  try {
    reader = std::thread(drain);
  } catch (const std::system_error&) {
    ::close(ends[0]);
    ::close(ends[1]);
    throw std::bad_alloc();
  }
  reset_netlist();
  body_file.attach(ends[1]);
  const int parsed = parse_design(fd);
  finish_actions();
  const bool written = body_file.close();
  reader.join();
  reset_netlist();
  return parsed == 0 && written;
}

void derive_ports(Model& model) {
  std::unordered_set<std::string_view> driven, read;
  CellOutputs cells;
  for (const Item& item : model.items) {
    if (item.kind == Item::Kind::cover) {
      driven.insert(item.cover.output);
      for (const std::string& n : item.cover.inputs) read.insert(n);
    } else if (item.kind == Item::Kind::instance) {
      for (const auto& [pin, net] : item.instance.pins)
        (cells.is_output(item.instance.cell, pin) ? driven : read).insert(net);
    }
  }
  for (std::string_view n : body_names(model)) {
    if (is_temporary(n)) continue;
    if (!driven.contains(n))
      model.inputs.push_back({std::string(n)});
    else if (!read.contains(n))
      model.outputs.push_back({std::string(n)});
  }
}

std::string verilog_name(const Model& model, std::string_view name) {
  std::string_view base;
  std::int64_t i = 0;
  if (bus_bit(name, base, i) && bus_port_of(model, base, i) != nullptr)
    return escaped(base) + "[" + std::to_string(i) + "]";
  return escaped(name);
}

// What a linter says of the design's own choices, which the export keeps
// as the design makes them: names that are words of C++, a net that one
// cell takes at once and another at the clock, ports that the index
// declares and the design leaves unused.
constexpr std::string_view design_warnings[] = {"SYMRSVDWORD", "SYNCASYNCNET",
                                                "UNUSED"};

std::string write_verilog(const Model& model, bool cells) {
  std::string out;
  for (std::string_view w : design_warnings)
    out += "// verilator lint_off " + std::string(w) + "\n";
  out += "module " + escaped(model.name) + "(";
  bool first = true;
  for (const auto* ports : {&model.inputs, &model.outputs})
    for (const Port& p : *ports) {
      out += first ? "" : ", ";
      out += escaped(p.name);
      first = false;
    }
  out += ");\n";
  for (const Port& p : model.inputs) out += port_declaration("input", p);
  for (const Port& p : model.outputs) out += port_declaration("output", p);
  for (std::string_view n : body_names(model))
    if (!is_port(model, n)) out += "  wire " + verilog_name(model, n) + ";\n";
  std::size_t instances = 0;
  for (const Item& item : model.items) {
    switch (item.kind) {
      case Item::Kind::comment:
        out += "  //" + item.text + "\n";
        break;
      case Item::Kind::cover:
        out += "  assign " + verilog_name(model, item.cover.output) + " = " +
               cover_expression(model, item.cover) + ";\n";
        break;
      case Item::Kind::instance: {
        out += "  " + item.instance.cell + " _CeLl_" +
               std::to_string(instances++) + "_(";
        bool first_pin = true;
        for (const auto& [pin, net] : item.instance.pins) {
          out += first_pin ? "" : ", ";
          out += "." + pin + "(" + verilog_name(model, net) + ")";
          first_pin = false;
        }
        out += ");\n";
        break;
      }
      case Item::Kind::other:
        break;
    }
  }
  out += "endmodule\n";
  for (std::size_t i = std::size(design_warnings); i-- > 0;)
    out += "// verilator lint_on " + std::string(design_warnings[i]) + "\n";
  const std::vector<std::string_view> used = used_cells(model);
  if (!cells || used.empty()) return out;
  // The latch cells are latches by design, a flip-flop's master is a loop
  // of gates, and a reset taken at the clock has no effect on some
  // flip-flops: a linter's warnings for these say nothing about the
  // design, nor does a cell's module in the design's file.
  out +=
      "\n// verilator lint_off LATCH\n// verilator lint_off UNUSED\n"
      "// verilator lint_off DECLFILENAME\n// verilator lint_off UNOPTFLAT\n";
  for (std::string_view cell : used) {
    out += "\n";
    out += find_verilog_cell(verilog_cells(), cell);
  }
  out +=
      "\n// verilator lint_on UNOPTFLAT\n// verilator lint_on DECLFILENAME\n"
      "// verilator lint_on UNUSED\n"
      "// verilator lint_on LATCH\n";
  return out;
}

std::string write_blif(const Model& model) {
  std::string out = ".model " + model.name + "\n";
  for (const auto& [directive, ports] :
       {std::pair{".inputs", &model.inputs},
        std::pair{".outputs", &model.outputs}}) {
    if (ports->empty()) continue;
    out += directive;
    for (const Port& p : *ports) {
      if (!p.bus) {
        out += " " + p.name;
        continue;
      }
      for (std::int64_t i = p.low; i <= p.high; ++i)
        out += " " + p.name + "(" + std::to_string(i) + ")";
    }
    out += "\n";
  }
  // The body as the translator wrote it, but for the pins of each cell,
  // which are connected once.
  out += "\n";
  std::size_t at = 0;
  std::size_t instance = 0;
  while (at < model.body.size()) {
    std::size_t end = model.body.find('\n', at);
    end = end == std::string::npos ? model.body.size() : end + 1;
    const std::string_view line(model.body.data() + at, end - at);
    at = end;
    if (!line.starts_with(".subckt ")) {
      out += line;
      continue;
    }
    while (instance < model.items.size() &&
           model.items[instance].kind != Item::Kind::instance)
      ++instance;
    if (instance == model.items.size()) {
      out += line;
      continue;
    }
    const Instance& cell = model.items[instance++].instance;
    out += ".subckt " + cell.cell;
    for (const auto& [pin, net] : cell.pins) out += " " + pin + "=" + net;
    out += "\n";
  }
  out += "\n.end\n";
  for (std::string_view cell : used_cells(model)) {
    const std::optional<CellModel> found = find_blif_cell(blif_cells(), cell);
    if (found) out += "\n" + std::string(found->text);
  }
  return out;
}

}  // namespace kestrane::exporter
