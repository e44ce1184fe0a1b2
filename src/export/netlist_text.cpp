/*
 * Splits netlist text into lines and blank-separated words, either to turn a whole body into a
 * list of items or to cut one named cell out of a library. The body reader and the BLIF lookup
 * share the same line and word splitters, while the Verilog lookup searches the raw text. Items
 * own copies of their strings, but a found cell is made of views into the library text, which must
 * outlive it.
 */
#include "export/netlist_text.h"

#include <optional>

namespace kestrane::exporter {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::vector<std::string_view> words_of(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && is_blank(line[i])) ++i;
    const std::size_t start = i;
    while (i < line.size() && !is_blank(line[i])) ++i;
    // Trailing blanks leave start at the end of the line, so without this test they would add an
    // empty word.
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

// The lines of text, without their line ends.
class Lines {
 public:
  explicit Lines(std::string_view text) : text_(text) {}
  bool next(std::string_view& line) {
    if (at_ >= text_.size()) return false;
    std::size_t end = text_.find('\n', at_);
    if (end == std::string_view::npos) end = text_.size();
    line = text_.substr(at_, end - at_);
    // Steps over the line end. After a last line without one, at_ is size + 1: for "a\n\nb" it
    // goes 2, 3, 5. A final line end yields no extra empty line.
    at_ = end + 1;
    return true;
  }
  std::size_t at() const { return at_; }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
};

bool starts_with_word(std::string_view line, std::string_view word) {
  // substr clamps on a short line, so the comparison fails before line[word.size()] could be read
  // out of range.
  return line.substr(0, word.size()) == word &&
         (line.size() == word.size() || is_blank(line[word.size()]));
}

}  // namespace

std::vector<Item> read_body(std::string_view body) {
  std::vector<Item> items;
  Lines lines(body);
  std::string_view line;
  bool in_cover = false;
  while (lines.next(line)) {
    if (in_cover) {
      // A cover's rows run up to the blank line after it.
      if (words_of(line).empty()) {
        in_cover = false;
        continue;
      }
      // The cover was pushed in the same pass that set in_cover, so items is not empty here.
      Cover& cover = items.back().cover;
      const std::vector<std::string_view> w = words_of(line);
      // A lone value is a row of a cover without inputs; "11 1" gives inputs "11" and value '1'.
      // Lines of other shapes are dropped.
      if (w.size() == 1 && w[0].size() == 1)
        cover.rows.emplace_back(std::string(), w[0][0]);
      else if (w.size() == 2 && w[1].size() == 1)
        cover.rows.emplace_back(std::string(w[0]), w[1][0]);
      continue;
    }
    Item item;
    if (!line.empty() && line[0] == '#') {
      item.kind = Item::Kind::comment;
      item.text = std::string(line.substr(1));
    } else if (starts_with_word(line, ".names")) {
      const std::vector<std::string_view> w = words_of(line);
      item.kind = Item::Kind::cover;
      // The last word is the output: ".names a b y" gives inputs a and b, output y.
      for (std::size_t i = 1; i + 1 < w.size(); ++i)
        item.cover.inputs.emplace_back(w[i]);
      if (w.size() > 1) item.cover.output = std::string(w.back());
      in_cover = true;
    } else if (starts_with_word(line, ".subckt")) {
      const std::vector<std::string_view> w = words_of(line);
      item.kind = Item::Kind::instance;
      if (w.size() > 1) item.instance.cell = std::string(w[1]);
      for (std::size_t i = 2; i < w.size(); ++i) {
        const std::size_t eq = w[i].find('=');
        if (eq == std::string_view::npos) continue;
        const std::string pin(w[i].substr(0, eq));
        bool seen = false;
        for (const auto& [p, net] : item.instance.pins) seen |= p == pin;
        if (!seen) item.instance.pins.emplace_back(pin, w[i].substr(eq + 1));
      }
    } else if (words_of(line).empty()) {
      continue;
    } else {
      // The kind stays other, and the line keeps its indentation. An indented '#' or directive
      // also lands here, as those are matched only at column 0.
      item.text = std::string(line);
    }
    items.push_back(std::move(item));
  }
  return items;
}

std::optional<CellModel> find_blif_cell(std::string_view library,
                                        std::string_view name) {
  Lines lines(library);
  std::string_view line;
  std::size_t start = 0;
  bool inside = false;
  CellModel model;
  while (true) {
    // Taken before next() moves on, so that the model's text can begin at its .model line.
    const std::size_t line_start = lines.at();
    if (!lines.next(line)) break;
    const std::vector<std::string_view> w = words_of(line);
    if (w.empty()) continue;
    if (w[0] == ".model") {
      inside = w.size() == 2 && w[1] == name;
      start = line_start;
    } else if (!inside) {
      continue;
    } else if (w[0] == ".inputs") {
      // Appends, so a model may spread its pins over several .inputs lines.
      model.inputs.insert(model.inputs.end(), w.begin() + 1, w.end());
    } else if (w[0] == ".outputs") {
      model.outputs.insert(model.outputs.end(), w.begin() + 1, w.end());
    } else if (w[0] == ".end") {
      // at() may be one past the library's end here; substr clamps the length.
      model.text = library.substr(start, lines.at() - start);
      return model;
    }
  }
  return std::nullopt;
}

std::string_view find_verilog_cell(std::string_view library,
                                   std::string_view name) {
  // The "(" keeps a name from matching a longer one that begins with it.
  const std::string head = "module " + std::string(name) + "(";
  std::size_t at = library.find(head);
  while (at != std::string_view::npos && at != 0 && library[at - 1] != '\n')
    at = library.find(head, at + 1);
  if (at == std::string_view::npos) return {};
  const std::size_t end_word = library.find("endmodule", at);
  if (end_word == std::string_view::npos) return {};
  std::size_t end = library.find('\n', end_word);
  end = end == std::string_view::npos ? library.size() : end + 1;
  // The comment lines just above the module say which pragma it is.
  std::size_t start = at;
  // Here start is a line's beginning and start - 1 the line end before it, so the search from
  // start - 2 finds where the previous line begins. With "//p\nmodule", start goes from 4 to 0.
  while (start >= 2) {
    const std::size_t prev = library.rfind('\n', start - 2);
    const std::size_t line = prev == std::string_view::npos ? 0 : prev + 1;
    if (library.substr(line, 2) != "//") break;
    start = line;
  }
  return library.substr(start, end - start);
}

}  // namespace kestrane::exporter
