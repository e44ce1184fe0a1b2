/*
 * Builds the text blocks that docgen puts into the README and the man page, mostly from the table
 * of kinds and the readings of their bodies. Roles become signal names, equations are laid out
 * token by token, and the roff functions escape and wrap the result. The synthesis functions form
 * a chain: a script for one cell and flow, a phrase drawn from the log of its run, and a table of
 * those phrases. Apart from constant tables, nothing is kept between calls.
 */
#include "guide.h"

#include <algorithm>
#include <map>
#include <regex>
#include <sstream>

#include "cells.h"
#include "language/storage_kinds.h"
#include "language/storage_readings.h"

namespace kestrane::cells {
namespace {

// roff takes '-' for a hyphen and '\' for its escapes.
std::string roff_escaped(std::string_view text) {
  std::string out;
  // Meant for one pass over plain text: a second pass would turn `\-` into `\e\-`. Requests and
  // `\&` are therefore joined on after escaping.
  for (char c : text)
    out += c == '-'    ? std::string("\\-")
           : c == '\\' ? "\\e"
                       : std::string(1, c);
  return out;
}

std::string padded(std::string text, std::size_t width) {
  // Only ever lengthens: text at or over the width comes back whole, with no blank before what
  // follows it.
  if (text.size() < width) text.resize(width, ' ');
  return text;
}

// How a .latch line names the clocking of kind k.
std::string latch_type(std::size_t k) {
  // Latches are named by level and any other element by edge, where StorageLevel::high stands for
  // the rising edge.
  const StorageReading& r = storage_readings[k];
  const bool high = r.level == StorageLevel::high;
  if (r.element == StorageElement::latch) return high ? "ah" : "al";
  return high ? "re" : "fe";
}

}  // namespace

std::string ready_name(const std::string& role) {
  static const std::map<std::string, std::string> pins = {
      {"d", "d"},   {"c", "clk"}, {"ce", "en"},
      {"s", "set"}, {"r", "rst"}, {"q", "q"}};
  // A role outside the map is treated as an internal node: n5 becomes q_n5.
  auto at = pins.find(role);
  return at != pins.end() ? at->second : "q_" + role;
}

std::string ready_statement(std::size_t k, const std::string& tied) {
  const StorageReading& reading = storage_readings[k];
  std::string text = "--" + std::string(storage_kinds[k].pragma) + "\n";
  std::string line;
  for_each_body_item(static_cast<int>(k), [&](const BodyItem& item) {
    const std::string role =
        item.token == NAME ? std::string(reading_role(reading, item.position))
                           : "";
    // Tokens that are no names are settled first, so their empty role never meets the default
    // empty `tied`. The tie compares roles, not ready names: it takes "s", not "set".
    const std::string word = item.token != NAME ? std::string(item.text)
                             : role == tied     ? "zero"
                                                : ready_name(role);
    // Blanks around the operators and '=', none inside '!' and brackets.
    const bool tight_before = word == ")" || word == ";";
    const bool tight_after =
        !line.empty() && (line.back() == '!' || line.back() == '(');
    // The tokens q, =, !, (, d, ) and ; come out as `q = !(d);`.
    if (!line.empty() && !tight_before && !tight_after) line += ' ';
    line += word;
    // Clearing the line lets the next equation start without a blank. Only a line closed by ';'
    // reaches the text.
    if (word == ";") text += line + "\n", line.clear();
  });
  return text;
}

std::string ready_connections(std::size_t k) {
  const PinLayout& layout = pin_layouts[k];
  const StorageReading& reading = storage_readings[k];
  std::string text;
  for (int p = 0; p < layout.count; ++p) {
    // The pin's position in the body leads to its role, and the role to the signal, so the names
    // agree with those in ready_statement.
    const std::size_t at = static_cast<std::size_t>(p);
    text +=
        (text.empty() ? "" : " ") + std::string(layout.names[at]) + "=" +
        ready_name(std::string(reading_role(reading, layout.positions[at])));
  }
  return text;
}

std::string pin_table_markdown() {
  std::string text =
      "| Pragma | Cell | Pins on the `.subckt` line | `.inputs` | `.latch` "
      "type |\n| --- | --- | --- | --- | --- |\n";
  for (std::size_t k = 0; k < storage_kinds.size(); ++k) {
    std::string inputs;
    for (const std::string& in : cell_inputs(k))
      inputs += (inputs.empty() ? "" : " ") + in;
    text += "| `--" + std::string(storage_kinds[k].pragma) + "` | `" +
            std::string(storage_kinds[k].cell) + "` | `" +
            std::string(storage_kinds[k].pins) + "` | `" + inputs + "` | `" +
            latch_type(k) + "` |\n";
  }
  return text;
}

std::string pragma_list_roff() {
  // Padding comes before escaping because an escaped '-' takes two bytes but prints as one
  // character; the other order would shift the second column.
  std::string text;
  for (const StorageKind& kind : storage_kinds)
    text += roff_escaped(padded(std::string(kind.pragma), 29)) +
            std::string(kind.cell) + "\n";
  return text;
}

std::string cell_pin_list_roff() {
  std::string text;
  for (std::size_t k = 0; k < storage_kinds.size(); ++k)
    text += padded(std::string(storage_kinds[k].cell), 14) +
            padded(latch_type(k), 4) + std::string(storage_kinds[k].pins) +
            "\n";
  return text;
}

std::string cell_model_roff(const std::string& cell) {
  for (std::size_t k = 0; k < storage_kinds.size(); ++k) {
    if (storage_kinds[k].cell != cell) continue;
    std::istringstream lines(blif_model(k));
    // An empty line is fine here: line[0] then reads the string's terminating null, which is no
    // point.
    std::string text;
    // A line that starts with a point would be a request to roff.
    for (std::string line; std::getline(lines, line);)
      text += (line[0] == '.' ? "\\&" : "") + roff_escaped(line) + "\n";
    return text;
  }
  return {};
}

std::string ready_statements_roff() {
  std::string text;
  for (std::size_t k = 0; k < storage_kinds.size(); ++k)
    text += ".TP\n.B " + std::string(storage_kinds[k].cell) + "\n.nf\n" +
            roff_escaped(ready_statement(k)) + ".fi\n";
  return text;
}

std::size_t tie_off_kind() {
  // Found by token, so reordering the table does no harm; without a match the result is kind 0.
  for (std::size_t k = 0; k < storage_kinds.size(); ++k)
    if (storage_kinds[k].token == "FLIP_FLOP_R_S_C_HIGH_D") return k;
  return 0;
}

std::string tie_off_example() {
  return "zero = 0;\n" + ready_statement(tie_off_kind(), "s");
}

std::string tie_off_example_roff() {
  return ".nf\n" + roff_escaped(tie_off_example()) + ".fi\n";
}

const std::vector<std::string>& synthesis_flows() {
  // The order fixes the table's columns, and docgen collects each row's summaries in the same
  // order.
  static const std::vector<std::string> flows = {"synth", "synth_xilinx",
                                                 "synth_ice40"};
  return flows;
}

std::string synthesis_script(std::size_t k, const std::string& flow) {
  // The file name is relative, so Yosys must run in the directory that holds cells.v. docgen
  // passes -q, and tee still brings the statistics to its log. The script stands in single quotes
  // there and so must contain none.
  return "read_verilog cells.v; " + flow + " -top " +
         std::string(storage_kinds[k].cell) + "; tee -o /dev/stdout stat";
}

std::string synthesis_summary(const std::string& log) {
  static const std::regex refused(R"(cannot be legalized: (.*\S))");
  static const std::regex cell(R"(^\s+(\S+)\s+(\d+)$)");
  // Yosys' generic flip-flops and latches, and the storage of the two
  // families.
  static const std::regex storage(
      R"(^(\$_(S?DFF|ALDFF|DLATCH|SR_)|FD|LD|SB_DFF))");
  std::smatch m;
  // A refusal wins over any cells the log may list.
  if (std::regex_search(log, m, refused)) return "refused: " + m[1].str();
  // Lines of a name and a count, `LDCE 2` and `FDRE 1`, give "2 LDCE, FDRE": a count of 1 is left
  // out.
  std::vector<std::string> found;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);)
    if (std::regex_match(line, m, cell) &&
        std::regex_search(m[1].str(), storage))
      found.push_back((m[2] == "1" ? "" : m[2].str() + " ") + m[1].str());
  std::string text;
  for (const std::string& f : found) text += (text.empty() ? "" : ", ") + f;
  return text.empty() ? "no storage" : text;
}

std::string synthesis_roff(const std::vector<std::vector<std::string>>& rows) {
  // The reasons for a refusal go under the table, each once, numbered.
  std::vector<std::string> reasons;
  auto entry = [&](const std::string& summary) {
    if (summary.rfind("refused: ", 0) != 0) return summary;
    // 9 is the length of "refused: ". A reason seen before keeps its number, so two cells refused
    // alike both show "refused (1)" and the next new reason gets 2.
    const std::string why = summary.substr(9);
    auto at = std::find(reasons.begin(), reasons.end(), why);
    if (at == reasons.end()) at = reasons.insert(at, why);
    return "refused (" + std::to_string(at - reasons.begin() + 1) + ")";
  };
  // Filling the table also fills `reasons`, so this must come before the notes are written.
  std::vector<std::vector<std::string>> table = {{"cell"}};
  for (const std::string& flow : synthesis_flows()) table[0].push_back(flow);
  for (std::size_t k = 0; k < rows.size() && k < storage_kinds.size(); ++k) {
    table.push_back({std::string(storage_kinds[k].cell)});
    for (const std::string& summary : rows[k])
      table.back().push_back(entry(summary));
  }
  // Each column as wide as its widest entry and two blanks.
  std::vector<std::size_t> widths;
  for (const auto& line : table)
    for (std::size_t c = 0; c < line.size(); ++c) {
      if (widths.size() <= c) widths.push_back(0);
      widths[c] = std::max(widths[c], line[c].size() + 2);
    }
  std::string text;
  for (const auto& line : table) {
    // The last column stays unpadded, which avoids trailing blanks.
    std::string out;
    for (std::size_t c = 0; c < line.size(); ++c)
      out += c + 1 < line.size() ? padded(line[c], widths[c]) : line[c];
    text += out + "\n";
  }
  std::string notes;
  for (std::size_t i = 0; i < reasons.size(); ++i)
    notes += "(" + std::to_string(i + 1) + ") " + reasons[i] + "\n";
  // Escaped only now, so that the widths count printed characters. Without a refusal the notes
  // paragraph is left out.
  return ".nf\n" + roff_escaped(text) + ".fi\n" +
         (notes.empty() ? "" : ".PP\n.nf\n" + roff_escaped(notes) + ".fi\n");
}

}  // namespace kestrane::cells
