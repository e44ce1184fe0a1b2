/*
 * Counts the boxes of a netlist in two ways, so that a drawing can be held against the netlist it
 * shows. One way scans the SVG text with regular expressions and takes the cell type from each
 * cell node's label; the other walks the covers and subcircuits of a parsed netlist. A type
 * without boxes has no entry in either map, so the two can be compared directly.
 */
#include "drawing.h"

#include <regex>
#include <stdexcept>
#include <vector>

namespace kestrane::interop {

namespace {

std::string unescape(std::string text) {
  // "&amp;" comes last: were it first, "&amp;lt;" would end as "<" instead of "&lt;".
  static const std::vector<std::pair<std::string, std::string>> entities = {
      {"&#45;", "-"},
      {"&lt;", "<"},
      {"&gt;", ">"},
      {"&quot;", "\""},
      {"&amp;", "&"}};
  for (const auto& [entity, plain] : entities)
    for (std::size_t at; (at = text.find(entity)) != std::string::npos;)
      text.replace(at, entity.size(), plain);
  return text;
}

}  // namespace

std::map<std::string, int> boxes_by_type(const std::string& svg) {
  // Yosys names the node of a cell c<number>; its label holds the port
  // names, then the cell's own name ($<number> for an unnamed cell) and
  // the cell type, then more port names.
  static const std::regex node(
      R"(<g id="[^"]*" class="node">\s*<title>(c\d+)</title>([\s\S]*?)</g>)");
  static const std::regex text(R"(<text[^>]*>([^<]*)</text>)");
  static const std::regex cell_name(R"(\$\d+)");
  std::map<std::string, int> boxes;
  for (std::sregex_iterator n(svg.begin(), svg.end(), node), end; n != end;
       ++n) {
    std::string body = (*n)[2];
    std::vector<std::string> texts;
    for (std::sregex_iterator t(body.begin(), body.end(), text); t != end; ++t)
      texts.push_back(unescape((*t)[1]));
    std::size_t k = 0;
    while (k < texts.size() && !std::regex_match(texts[k], cell_name)) ++k;
    // True both when no text is a cell name and when the name is the last text.
    if (k + 1 >= texts.size())
      throw std::runtime_error("box " + std::string((*n)[1]) +
                               " has no cell type");
    ++boxes[texts[k + 1]];
  }
  return boxes;
}

std::map<std::string, int> expected_boxes(const Blif& blif) {
  std::map<std::string, int> boxes;
  for (const Cover& cover : blif.covers) {
    // The row "0 1" is an inverter, not a copy, and counts as a $lut.
    bool copy = cover.inputs.size() == 1 && cover.rows.size() == 1 &&
                cover.rows[0].cube == "1" && cover.rows[0].value == '1';
    if (!cover.inputs.empty() && !copy) ++boxes["$lut"];
  }
  for (const Subckt& s : blif.subckts) ++boxes[s.cell];
  return boxes;
}

}  // namespace kestrane::interop
