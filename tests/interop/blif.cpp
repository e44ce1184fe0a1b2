/*
 * Reads BLIF text strictly into a Blif, works out the logic of designs and netlists as truth
 * tables, and edits netlist text. Both evaluate functions hand an Evaluator a way to define a
 * signal by name, and it computes tables on demand, starting from the given inputs. Bit m of a
 * table is the signal's value when input i equals bit i of m, so two tables can be compared only
 * if they were built from the same inputs in the same order. The editing functions work line by
 * line on the text and never build a Blif. Malformed text and unresolvable signals raise
 * std::runtime_error.
 */
#include "blif.h"

#include <functional>
#include <set>
#include <sstream>
#include <stdexcept>

namespace kestrane::interop {

namespace {

// Splits at any run of white space, so a carriage return at the end of a line vanishes and a blank
// line gives no words.
std::vector<std::string> split_words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// Empty lines inside the text are kept, so index i is line i + 1 of the file. A final newline adds
// no line: "a" and "a\n" both give one, which is why callers that rebuild the text look at its
// last character.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      if (start < text.size()) lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Takes the index from split_lines and reports it counted from 1.
[[noreturn]] void fail(std::size_t line, const std::string& what) {
  throw std::runtime_error("BLIF line " + std::to_string(line + 1) + ": " +
                           what);
}

}  // namespace

// One pass over the lines, stopping at .end; what follows it is not looked at. Anything outside
// the few directives handled here is an error, not skipped.
Blif read_blif(const std::string& text) {
  Blif blif;
  std::vector<std::string> lines = split_lines(text);
  // The cover that rows are added to, or null when no row may come. It points into blif.covers,
  // which may move when it grows, so it is cleared at each directive and taken again after the
  // push.
  Cover* cover = nullptr;
  bool in_model = false, ended = false;
  for (std::size_t i = 0; i < lines.size() && !ended; ++i) {
    const std::string& line = lines[i];
    // Only a '#' in the first column starts a comment; an indented one is read as a row and
    // refused. Comments and blank lines do not end a cover.
    if (!line.empty() && line[0] == '#') {
      blif.comments.push_back(line);
      continue;
    }
    std::vector<std::string> w = split_words(line);
    if (w.empty()) continue;
    const std::string& head = w[0];
    if (head[0] != '.') {
      if (!cover) fail(i, "a row outside a cover");
      Cover::Row row;
      // A cover without inputs is a constant, and its row is the output value alone.
      if (cover->inputs.empty() && w.size() == 1) {
        row.value = w[0][0];
        if (w[0].size() != 1) fail(i, "bad row");
      } else if (w.size() == 2 && w[0].size() == cover->inputs.size() &&
                 w[1].size() == 1) {
        // With three inputs, "1-0 1" gives the cube "1-0" and the value '1'.
        row.cube = w[0];
        row.value = w[1][0];
      } else {
        fail(i, "row does not fit its cover");
      }
      for (char c : row.cube)
        if (c != '0' && c != '1' && c != '-') fail(i, "bad cube");
      if (row.value != '0' && row.value != '1') fail(i, "bad output value");
      // Mixed values must be refused here, because evaluate looks at the first row alone to tell
      // whether the rows list ones or zeros.
      if (!cover->rows.empty() && cover->rows[0].value != row.value)
        fail(i, "rows with both output values");
      cover->rows.push_back(row);
      continue;
    }
    cover = nullptr;
    std::vector<std::string> rest(w.begin() + 1, w.end());
    if (head == ".search") {
      if (in_model || rest != std::vector<std::string>{"latch.inc"})
        fail(i, "unexpected .search");
      blif.search_line = true;
    } else if (head == ".model") {
      if (in_model) fail(i, "second model");
      in_model = true;
      // A .model line without a name is accepted and gives an empty one.
      blif.model = rest.empty() ? "" : rest[0];
    } else if (!in_model) {
      fail(i, head + " before .model");
    } else if (head == ".inputs") {
      blif.inputs.insert(blif.inputs.end(), rest.begin(), rest.end());
    } else if (head == ".outputs") {
      blif.outputs.insert(blif.outputs.end(), rest.begin(), rest.end());
    } else if (head == ".clock") {
      blif.clocks.insert(blif.clocks.end(), rest.begin(), rest.end());
    } else if (head == ".names") {
      if (rest.empty()) fail(i, ".names without output");
      blif.covers.push_back({});
      cover = &blif.covers.back();
      // The last word is the output and those before it the inputs: ".names a b y" has inputs a
      // and b, ".names y" has none.
      cover->output = rest.back();
      cover->inputs.assign(rest.begin(), rest.end() - 1);
    } else if (head == ".subckt") {
      if (rest.empty()) fail(i, ".subckt without cell");
      // The line is kept whole, with its newline, beside the cell's name.
      blif.subckts.push_back({line + "\n", rest[0]});
    } else if (head == ".end") {
      ended = true;
    } else {
      fail(i, "unknown directive " + head);
    }
  }
  if (!ended) throw std::runtime_error("BLIF without .end");
  return blif;
}

// One bit for each of the 2^inputs assignments, 64 to a word: up to 6 inputs take one word, 8
// inputs take 4.
TruthTable::TruthTable(int inputs, bool value)
    : inputs_(inputs),
      words_(inputs <= 6 ? 1 : std::size_t{1} << (inputs - 6),
             value ? ~std::uint64_t{0} : 0) {
  trim();
}

TruthTable TruthTable::input(int inputs, int index) {
  TruthTable t(inputs);
  for (std::size_t w = 0; w < t.words_.size(); ++w)
    for (int b = 0; b < 64; ++b) {
      // m is the assignment's number. For index 1 of 2 inputs, bits 2 and 3 are set, so the word
      // is binary 1100 once trimmed.
      std::uint64_t m = w * 64 + static_cast<std::uint64_t>(b);
      if ((m >> index) & 1) t.words_[w] |= std::uint64_t{1} << b;
    }
  t.trim();
  return t;
}

// Clears the bits beyond 2^inputs, so that equal functions have equal words. With 2 inputs the
// mask is 15; from 6 inputs on words are full, and a shift by 64 would be undefined.
void TruthTable::trim() {
  if (inputs_ < 6) words_[0] &= (std::uint64_t{1} << (1 << inputs_)) - 1;
}

// Both tables must have the same number of inputs, since the loop indexes other by this table's
// size. Trimmed operands give a trimmed result, here and in operator|.
TruthTable TruthTable::operator&(const TruthTable& other) const {
  TruthTable t = *this;
  for (std::size_t w = 0; w < words_.size(); ++w)
    t.words_[w] &= other.words_[w];
  return t;
}

TruthTable TruthTable::operator|(const TruthTable& other) const {
  TruthTable t = *this;
  for (std::size_t w = 0; w < words_.size(); ++w)
    t.words_[w] |= other.words_[w];
  return t;
}

TruthTable TruthTable::operator~() const {
  TruthTable t = *this;
  for (auto& word : t.words_) word = ~word;
  // The inversion has set the unused bits, so they are cleared again.
  t.trim();
  return t;
}

// Returns the lowest assignment at which the tables differ, or -1 if they agree. A result of 67 =
// 64 + 2 + 1 means that inputs 0, 1 and 6 are 1 and the others 0.
std::int64_t TruthTable::first_difference(const TruthTable& other) const {
  for (std::size_t w = 0; w < words_.size(); ++w) {
    std::uint64_t d = words_[w] ^ other.words_[w];
    if (d) return static_cast<std::int64_t>(w * 64 + __builtin_ctzll(d));
  }
  return -1;
}

namespace {

std::map<std::string, TruthTable> input_tables(
    const std::vector<std::string>& inputs) {
  // At 20 inputs a table already takes 128 KiB, and each doubling comes with one more input.
  if (inputs.size() > 20) throw std::runtime_error("too many inputs");
  std::map<std::string, TruthTable> tables;
  int n = static_cast<int>(inputs.size());
  for (int i = 0; i < n; ++i)
    tables.emplace(inputs[i], TruthTable::input(n, i));
  return tables;
}

// Evaluates signals by name on first use, so that the order of definitions
// does not matter; a signal met again while it is being evaluated is a loop.
class Evaluator {
 public:
  using Define = std::function<TruthTable(const std::string&)>;

  // Inputs are known from the start, so define is not called for a name that is also an input.
  Evaluator(const std::vector<std::string>& inputs, Define define)
      : known_(input_tables(inputs)),
        inputs_(static_cast<int>(inputs.size())),
        define_(std::move(define)) {}

  const TruthTable& get(const std::string& name) {
    auto it = known_.find(name);
    if (it != known_.end()) return it->second;
    // insert reports false when the name is already under evaluation, which means its definition
    // leads back to itself.
    if (!busy_.insert(name).second)
      throw std::runtime_error("combinational loop through " + name);
    TruthTable t = define_(name);
    busy_.erase(name);
    // References into a std::map stay valid as it grows, so the one returned survives later
    // evaluations.
    return known_.emplace(name, t).first->second;
  }

  int inputs() const { return inputs_; }

 private:
  std::map<std::string, TruthTable> known_;
  std::set<std::string> busy_;
  int inputs_;
  Define define_;
};

TruthTable value_of(const Expr& e, Evaluator& ev) {
  switch (e.kind) {
    case Expr::Kind::name:
      return ev.get(e.name);
    case Expr::Kind::constant:
      return TruthTable(ev.inputs(), e.value);
    case Expr::Kind::negation:
      return ~value_of(e.operands[0], ev);
    case Expr::Kind::group:
      return value_of(e.operands[0], ev);
    case Expr::Kind::conjunction:
    case Expr::Kind::disjunction: {
      bool conj = e.kind == Expr::Kind::conjunction;
      // Starts from the value that changes nothing: all ones for "&", all zeros for "|".
      TruthTable t(ev.inputs(), conj);
      for (const Expr& o : e.operands)
        t = conj ? t & value_of(o, ev) : t | value_of(o, ev);
      return t;
    }
  }
  throw std::logic_error("unknown expression kind");
}

}  // namespace

std::map<std::string, TruthTable> evaluate(
    const Design& design, const std::vector<std::string>& inputs) {
  std::map<std::string, const Equation*> by_output;
  for (const Equation& e : design.equations)
    if (!by_output.emplace(e.output, &e).second)
      throw std::runtime_error("two equations for " + e.output);
  // The callback needs the evaluator that is built from it, so it goes through this pointer, which
  // must be set before the first get.
  Evaluator* self = nullptr;
  Evaluator ev(inputs, [&](const std::string& name) {
    auto it = by_output.find(name);
    if (it == by_output.end())
      throw std::runtime_error(name + " is neither an input nor defined");
    return value_of(it->second->value, *self);
  });
  self = &ev;
  std::map<std::string, TruthTable> values;
  // Every equation's output is returned, whereas the Blif overload returns just the names listed
  // in .outputs.
  for (const Equation& e : design.equations)
    values.emplace(e.output, ev.get(e.output));
  return values;
}

std::map<std::string, TruthTable> evaluate(
    const Blif& blif, const std::vector<std::string>& inputs) {
  // The logic inside a cell is not known here; cut_at_cells removes the cells first.
  if (!blif.subckts.empty())
    throw std::runtime_error("cannot evaluate a netlist with cells");
  std::map<std::string, const Cover*> by_output;
  for (const Cover& c : blif.covers)
    if (!by_output.emplace(c.output, &c).second)
      throw std::runtime_error("two covers for " + c.output);
  Evaluator* self = nullptr;
  Evaluator ev(inputs, [&](const std::string& name) {
    auto it = by_output.find(name);
    if (it == by_output.end())
      throw std::runtime_error(name + " is neither an input nor driven");
    const Cover& c = *it->second;
    TruthTable sum(self->inputs(), false);
    for (const Cover::Row& row : c.rows) {
      // Each row is a product: over inputs a b c, "1-0" becomes a & ~c, as '-' leaves the cube
      // alone. The rows are then joined by "|".
      TruthTable cube(self->inputs(), true);
      for (std::size_t i = 0; i < c.inputs.size(); ++i) {
        if (row.cube[i] == '1') cube = cube & self->get(c.inputs[i]);
        if (row.cube[i] == '0') cube = cube & ~self->get(c.inputs[i]);
      }
      sum = sum | cube;
    }
    // Rows with the value 0 list where the output is 0.
    if (!c.rows.empty() && c.rows[0].value == '0') return ~sum;
    // A cover without rows also ends here, as the constant 0.
    return sum;
  });
  self = &ev;
  std::map<std::string, TruthTable> values;
  for (const std::string& o : blif.outputs) values.emplace(o, ev.get(o));
  return values;
}

// Renames signals on .inputs, .outputs and .names lines; other lines, cells and clocks included,
// are copied as they are.
std::string rename(const std::string& text, const Aliases& aliases) {
  std::string out;
  for (const std::string& line : split_lines(text)) {
    std::vector<std::string> w = split_words(line);
    bool names_line = !w.empty() && (w[0] == ".inputs" || w[0] == ".outputs" ||
                                     w[0] == ".names");
    if (!names_line) {
      out += line + "\n";
      continue;
    }
    // Keep the blanks as they are; replace the words between them.
    std::size_t pos = 0;
    bool first = true;
    while (pos < line.size()) {
      std::size_t start = line.find_first_not_of(" \t", pos);
      // Copies the blanks before the next word, or those at the end of the line when no word is
      // left.
      out += line.substr(
          pos, start == std::string::npos ? std::string::npos : start - pos);
      if (start == std::string::npos) break;
      std::size_t end = line.find_first_of(" \t", start);
      if (end == std::string::npos) end = line.size();
      std::string word = line.substr(start, end - start);
      if (first) {
        out += word;
      } else {
        // A word for which aliases throws std::runtime_error keeps its name.
        try {
          out += aliases(word);
        } catch (const std::runtime_error&) {
          out += word;
        }
      }
      first = false;
      pos = end;
    }
    out += "\n";
  }
  // Each line was given a newline, so the last is taken off if the text had none.
  if (!text.empty() && text.back() != '\n') out.pop_back();
  return out;
}

// Returns the text with one character changed in the given row, counted from 0, of the first cover
// that drives output.
std::string flip_row(const std::string& text, const std::string& output,
                     std::size_t row) {
  std::vector<std::string> lines = split_lines(text);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::vector<std::string> w = split_words(lines[i]);
    if (w.size() < 2 || w[0] != ".names" || w.back() != output) continue;
    std::size_t at = i + 1 + row;
    // Reaching the end of the text, an empty line or a directive means that the cover has fewer
    // rows.
    if (at >= lines.size() || lines[at].empty() || lines[at][0] == '.')
      throw std::runtime_error(output + " has no row " + std::to_string(row));
    std::string& r = lines[at];
    std::size_t cube_end = r.find(' ');
    // The first 0 or 1 of the cube is flipped, so "-1 1" becomes "-0 1". An all-dash cube or a
    // constant has none, and the output value is flipped instead: "-- 1" becomes "-- 0".
    std::size_t literal = r.find_first_of("01");
    if (literal != std::string::npos && cube_end != std::string::npos &&
        literal < cube_end) {
      r[literal] = r[literal] == '0' ? '1' : '0';
    } else {
      char& value = r.back();
      value = value == '0' ? '1' : '0';
    }
    std::string out;
    for (std::size_t k = 0; k < lines.size(); ++k) {
      if (k) out += '\n';
      out += lines[k];
    }
    if (!text.empty() && text.back() == '\n') out += '\n';
    return out;
  }
  throw std::runtime_error("no cover for " + output);
}

// Keeps the covers but replaces the ports with the given lists, so that signals at the cells' pins
// can serve as inputs and outputs for evaluate.
std::string cut_at_cells(const std::string& text,
                         const std::vector<std::string>& inputs,
                         const std::vector<std::string>& outputs) {
  std::string out;
  for (const std::string& line : split_lines(text)) {
    std::vector<std::string> w = split_words(line);
    std::string head = w.empty() ? "" : w[0];
    if (head == ".search" || head == ".clock" || head == ".subckt" ||
        head == ".inputs" || head == ".outputs")
      continue;
    out += line + "\n";
    // The new port lines go right after .model, since read_blif accepts them only from there on.
    if (head != ".model") continue;
    out += ".inputs";
    for (const std::string& in : inputs) out += " " + in;
    out += "\n.outputs";
    for (const std::string& o : outputs) out += " " + o;
    out += "\n";
  }
  return out;
}

std::string strip_search_and_clock(const std::string& text) {
  std::string out;
  for (const std::string& line : split_lines(text)) {
    // rfind from position 0 matches just at the start of the line.
    if (line.rfind(".search", 0) == 0 || line.rfind(".clock", 0) == 0) continue;
    out += line + "\n";
  }
  if (!text.empty() && text.back() != '\n') out.pop_back();
  return out;
}

}  // namespace kestrane::interop
