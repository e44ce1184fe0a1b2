#include "checker/check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <new>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "checker/source_scan.h"
#include "language/storage_kinds.h"

namespace kestrane::check {

namespace {

bool is_pragma(int code) {
  return code >= first_storage_token &&
         code < first_storage_token + storage_kind_count;
}

// Text in a message: in quotes, with control bytes written as \xHH so that
// a finding stays one line.
std::string shown(std::string_view text) {
  std::string out = "'";
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F) {
      static const char hex[] = "0123456789abcdef";
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += ch;
    }
  }
  return out + "'";
}

// One byte of the text, in quotes, as \xHH where it is no printable
// ASCII.
std::string shown_byte(char ch) {
  const auto c = static_cast<unsigned char>(ch);
  if (c >= 0x20 && c < 0x7F) return shown(std::string_view(&ch, 1));
  static const char hex[] = "0123456789abcdef";
  return std::string("'\\x") + hex[c >> 4] + hex[c & 15] + "'";
}

// Line and byte column, from 1, of offsets into a text.
class Places {
 public:
  explicit Places(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i)
      if (text[i] == '\n') line_ends_.push_back(i);
  }
  std::pair<long long, long long> at(std::size_t offset) const {
    const auto line = static_cast<std::size_t>(
        std::lower_bound(line_ends_.begin(), line_ends_.end(), offset) -
        line_ends_.begin());
    const std::size_t start = line == 0 ? 0 : line_ends_[line - 1] + 1;
    return {static_cast<long long>(line) + 1,
            static_cast<long long>(offset - start) + 1};
  }
  std::string where(std::size_t offset) const {
    const auto [line, column] = at(offset);
    return std::to_string(line) + ":" + std::to_string(column);
  }

 private:
  std::vector<std::size_t> line_ends_;
};

struct Equation {
  std::size_t output;               // token index of its output name
  std::vector<std::size_t> inputs;  // of each name in its expression
};

struct Element {
  int code;                        // the pragma's token
  std::size_t pragma;              // its token index
  std::vector<std::size_t> names;  // token index of each position iN
  std::vector<int> pins;           // pin ordinal of each position, or -1
};

struct Statements {
  std::vector<Equation> equations;
  std::vector<Element> elements;
};

// The statements of a token list that the grammar accepts.
Statements statements_of(const std::vector<Token>& tokens) {
  Statements found;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const int code = tokens[i].code;
    if (is_pragma(code)) {
      Element element{code, i, {}, {}};
      for_each_body_item(code - first_storage_token, [&](const BodyItem& item) {
        ++i;
        if (item.token == NAME) {
          element.names.push_back(i);
          element.pins.push_back(item.pin);
        }
      });
      found.elements.push_back(std::move(element));
    } else if (code == NAME) {
      Equation equation{i, {}};
      for (++i; i < tokens.size() && tokens[i].code != ';'; ++i)
        if (tokens[i].code == NAME) equation.inputs.push_back(i);
      found.equations.push_back(std::move(equation));
    }
  }
  return found;
}

// The pragma text compared without case and blanks.
std::string folded_pragma(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == ' ' || c == '\t') continue;
    out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return out;
}

constexpr std::size_t near_miss_distance = 2;

class Checker {
 public:
  Checker(const Design& design, const PortIndex& index,
          std::span<const std::string_view> roles)
      : design_(design),
        index_(index),
        roles_(roles),
        scanned_(scan_design(design.bytes)),
        text_(scanned_.text),
        places_(text_) {}

  std::vector<Finding> run() {
    check_edges();
    check_tail();
    check_comments();
    check_echoes();
    const std::vector<Finding>& in_index = index_findings(index_, design_.path);
    findings_.insert(findings_.end(), in_index.begin(), in_index.end());
    const ParseOutcome parse = parse_tokens(scanned_.tokens);
    check_sections();
    if (parse.result != ParseOutcome::accepted) {
      report_parse(parse);
    } else {
      const Statements statements = statements_of(scanned_.tokens);
      check_header();
      check_netlist(statements);
      check_bodies(statements);
    }
    // The design's findings in the order of its text, then the index's.
    std::vector<Finding> here, elsewhere;
    for (Finding& f : findings_)
      (f.file == design_.path ? here : elsewhere).push_back(std::move(f));
    auto by_place = [](const Finding& a, const Finding& b) {
      return a.line != b.line ? a.line < b.line : a.column < b.column;
    };
    std::stable_sort(here.begin(), here.end(), by_place);
    std::stable_sort(elsewhere.begin(), elsewhere.end(), by_place);
    here.insert(here.end(), elsewhere.begin(), elsewhere.end());
    return here;
  }

 private:
  void add(std::size_t offset, Severity severity, const char* check,
           std::string message) {
    const auto [line, column] = places_.at(offset);
    findings_.push_back(
        {design_.path, line, column, severity, std::move(message), check});
  }
  const Token& token(std::size_t i) const { return scanned_.tokens[i]; }
  std::string_view source_of(const Token& t) const {
    return std::string_view(text_).substr(t.begin, t.end - t.begin);
  }
  std::string name_of(std::size_t i) const { return token(i).text; }
  std::string where(std::size_t i) const {
    return places_.where(token(i).begin);
  }

  // The bytes of the file itself: those the reads fold or stop at.
  void check_edges() {
    const std::string_view bytes = design_.bytes;
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF")
      add(0, Severity::error, "byte-order-mark",
          "the file begins with a UTF-8 byte-order mark, which the "
          "translator reads as three stray characters (\"Error in line "
          "1!!!\"); save the file without it");
    if (const std::size_t stop = bytes.find('\x1A');
        stop != std::string_view::npos) {
      const std::string_view after = bytes.substr(stop + 1);
      if (after.find_first_not_of(std::string_view(" \t\r\n\x1A", 5)) !=
          std::string_view::npos)
        add_raw(stop, Severity::warning, "after-end-of-text",
                "a byte 26 ends the text here: the " +
                    std::to_string(after.size()) +
                    " bytes after it are not read");
    }
    const std::string_view text = text_;
    long long last_line = 0;
    for (std::size_t at = text.find('\0'); at != std::string_view::npos;
         at = text.find('\0', at + 1)) {
      const long long line = places_.at(at).first;
      if (line == last_line) continue;
      last_line = line;
      add(at, Severity::warning, "nul-byte",
          "a NUL byte: the text of a name or comment ends at it, and "
          "elsewhere it is a stray character");
    }
    std::size_t returns = 0;
    for (const char c : text) returns += c == '\r';
    if (returns > 0)
      add(text.find('\r'), Severity::warning, "carriage-return",
          "a carriage return without a line feed (" + std::to_string(returns) +
              " in the file): the translator ends no line there, so a file "
              "with such line ends is one line, and a comment takes all of it");
  }

  // An offset into the file's own bytes, for what comes after the text.
  void add_raw(std::size_t offset, Severity severity, const char* check,
               std::string message) {
    const std::string_view bytes = design_.bytes;
    long long line = 1;
    std::size_t start = 0;
    for (std::size_t i = 0; i < offset; ++i)
      if (bytes[i] == '\n') ++line, start = i + 1;
    findings_.push_back({design_.path, line,
                         static_cast<long long>(offset - start) + 1, severity,
                         std::move(message), check});
  }

  // Text at the end that the scanner took but gave no token for.
  void check_tail() {
    const std::string_view text = text_;
    const std::size_t tail = scanned_.dropped_tail;
    if (scanned_.tokens.empty() && tail == text.size()) {
      add(0, Severity::warning, "empty-design",
          "the design holds no statement: the translator writes a model "
          "with no logic");
      return;
    }
    if (tail < text.size() && !opens_section(tail)) {
      if (text.substr(tail, 2) == "--")
        add(tail, Severity::warning, "no-line-end",
            "the last line has no line end, so the translator drops this "
            "comment");
      else
        add(tail, Severity::warning, "no-line-end",
            "the file ends inside this name, which the translator drops");
    } else if (!text.empty() && text.back() != '\n' &&
               text.find_first_not_of(" \t") != std::string_view::npos) {
      add(text.size(), Severity::note, "no-line-end",
          "the last line has no line end");
    }
  }

  bool opens_section(std::size_t at) const {
    const std::string_view text = text_;
    if (text.substr(at, 2) != "--") return false;
    const std::size_t word = text.find_first_not_of(" \t", at + 2);
    return word != std::string_view::npos &&
           text.substr(word, 10) == "equals for";
  }

  // Comments that were meant as pragmas.
  void check_comments() {
    std::vector<std::string> pragmas;
    for (const StorageKind& kind : storage_kinds)
      pragmas.push_back(folded_pragma(kind.pragma));
    for (const Token& t : scanned_.tokens) {
      if (t.code != COMMENT || source_of(t).substr(0, 2) != "--") continue;
      const std::string candidate = folded_pragma(t.text.substr(1));
      std::size_t best = near_miss_distance + 1;
      std::size_t best_kind = 0;
      for (std::size_t k = 0; k < pragmas.size(); ++k) {
        const std::size_t a = candidate.size(), b = pragmas[k].size();
        if ((a > b ? a - b : b - a) > near_miss_distance) continue;
        const std::size_t d =
            edit_distance_within(candidate, pragmas[k], near_miss_distance);
        if (d < best) best = d, best_kind = k;
      }
      if (best > near_miss_distance) continue;
      add(t.begin, Severity::warning, "near-miss-pragma",
          "this comment resembles the pragma " +
              shown("--" + std::string(storage_kinds[best_kind].pragma)) +
              " but is no pragma: the equations after it will be translated "
              "as logic, not as a storage element");
    }
  }

  void check_echoes() {
    for (const Echo& echo : scanned_.echoes) {
      const Token& t = token(echo.token);
      add(t.begin, Severity::warning, "echoed-characters",
          "the characters " + shown(echo.bytes) + " in the index list of " +
              shown(source_of(t)) +
              " are written to standard output and dropped: the name is " +
              shown(t.text));
    }
  }

  // Sections from a "--equals for" comment to "--equals for states".
  void check_sections() {
    struct Section {
      std::size_t open;
      std::size_t close;  // the closing token's begin, or the text's end
      bool closed;
    };
    std::vector<Section> sections;
    std::size_t previous_end = 0;
    for (const Token& t : scanned_.tokens) {
      if (t.code == EQUALS_FOR_STATES) {
        const std::size_t open = skip_between_tokens(text_, previous_end);
        if (open < t.begin) sections.push_back({open, t.begin, true});
      }
      previous_end = t.end;
    }
    if (scanned_.dropped_tail < text_.size() &&
        opens_section(scanned_.dropped_tail))
      sections.push_back({scanned_.dropped_tail, text_.size(), false});

    for (const Section& s : sections) {
      const std::size_t line_end = text_.find('\n', s.open);
      const std::size_t from =
          line_end == std::string::npos ? s.close : line_end + 1;
      const std::string_view opener =
          std::string_view(text_).substr(s.open, from - s.open);
      const std::string_view inside = std::string_view(text_).substr(
          from, s.close - std::min(from, s.close));
      const ScannedText content = scan_design(inside);
      std::size_t statements = 0;
      for (const Token& t : content.tokens)
        statements += t.code == ';' || t.code == COMMENT || is_pragma(t.code) ||
                      t.code == EQUAL_FOR_STATE;
      const bool design_text =
          statements > 0 &&
          parse_tokens(content.tokens).result == ParseOutcome::accepted;
      const bool closing_text =
          opener.find("equals for states") != std::string_view::npos;
      if (s.closed && !design_text && !closing_text) continue;
      std::string message =
          "this comment opens a skipped section (\"--equals for\"): the "
          "translator drops " +
          std::to_string(statements) +
          (statements == 1 ? " statement" : " statements") + " after it, ";
      message += s.closed ? "up to the \"--equals for states\" at " +
                                places_.where(s.close)
                          : "up to the end of the file";
      if (closing_text)
        message +=
            "; outside a section \"--equals for states\" opens one instead "
            "of closing it";
      add(s.open, Severity::warning, "skipped-section", message);
    }
  }

  void report_parse(const ParseOutcome& parse) {
    const bool at_end = parse.token == scanned_.tokens.size();
    std::string found = "end of file";
    if (!at_end) {
      const Token& t = token(parse.token);
      found = describe_token(t.code);
      if (t.code == STRAY_CHAR)
        found += " " + shown_byte(source_of(t)[0]);
      else if (t.code == NAME)
        found += " " + shown(source_of(t).substr(0, 40));
    }
    // The 28 pragmas, where all of them would do, are named as one.
    std::vector<std::string> words;
    bool semicolon = false;
    const auto pragmas = static_cast<std::size_t>(
        std::count_if(parse.expected.begin(), parse.expected.end(), is_pragma));
    for (const int code : parse.expected) {
      semicolon = semicolon || code == ';';
      if (is_pragma(code) && pragmas == storage_kinds.size()) {
        if (code == first_storage_token) words.push_back("a storage pragma");
        continue;
      }
      words.push_back(describe_token(code));
    }
    std::string expected;
    for (std::size_t i = 0; i < words.size(); ++i) {
      if (i > 0) expected += i + 1 == words.size() ? " or " : ", ";
      expected += words[i];
    }
    const std::size_t at = at_end ? text_.size() : token(parse.token).begin;
    const std::string in_body = body_note(parse.token);
    if (parse.result == ParseOutcome::too_deep) {
      add(at, Severity::error, "syntax",
          "the statement nests too deeply here: the translator's parse stack "
          "is full (\"Error in line N!!!\")");
      return;
    }
    if (semicolon && parse.token > 0) {
      // Missing where the statement should have ended: after its last token.
      add(token(parse.token - 1).end, Severity::error, "syntax",
          "expected ';' here, found " + found + " at " + places_.where(at) +
              " (the parse expected " + expected + ")" + in_body);
      return;
    }
    add(at, Severity::error, "syntax",
        "syntax error: found " + found + ", expected " + expected + in_body);
  }

  // A parse that stopped inside a storage body: its kind and the body
  // expected, with the names read so far.
  std::string body_note(std::size_t stop) const {
    for (std::size_t i = stop; i-- > 0;) {
      if (!is_pragma(token(i).code)) continue;
      const int kind = token(i).code - first_storage_token;
      if (stop - i > body_token_count(kind)) return {};
      std::vector<std::string_view> names;
      for (std::size_t j = i + 1; j < stop; ++j)
        if (token(j).code == NAME) names.push_back(token(j).text);
      return body_syntax_note(kind, names);
    }
    return {};
  }

  // The model header the index or the path gives.
  void check_header() {
    for (Finding& f : kestrane::check::check_header(index_, design_.path))
      findings_.push_back(std::move(f));
  }

  // What a position of a storage body does in the netlist: an unmarked
  // one, and a marked one that its reading makes a node of the element,
  // nothing outside it.
  enum class PinUse { none, drives, clock, data };
  PinUse pin_use(const Element& e, std::size_t p) const {
    if (e.pins[p] < 0) return PinUse::none;
    const auto k = static_cast<std::size_t>(e.code - first_storage_token);
    StorageReading reading{};
    reading.roles = roles_[k];
    if (role_node(reading_role(reading, static_cast<int>(p) + 1)) != 0)
      return PinUse::none;
    const std::string_view pin =
        pin_layouts[k].names[static_cast<std::size_t>(e.pins[p])];
    if (pin == "q") return PinUse::drives;
    return pin == "c" || pin == "ce" ? PinUse::clock : PinUse::data;
  }

  // A use of a signal: in an equation's expression or at a pin.
  struct Use {
    std::string name;
    std::size_t token;
    int equation;  // its index, or -1 at a pin
    bool clock_pin;
  };

  void check_netlist(const Statements& s) {
    std::unordered_map<std::string, std::size_t> driver;
    std::vector<std::size_t> drivers;
    std::vector<Use> uses;
    for (std::size_t q = 0; q < s.equations.size(); ++q) {
      const Equation& e = s.equations[q];
      drivers.push_back(e.output);
      for (std::size_t i : e.inputs)
        uses.push_back({name_of(i), i, static_cast<int>(q), false});
    }
    for (const Element& e : s.elements) {
      for (std::size_t p = 0; p < e.names.size(); ++p) {
        const PinUse use = pin_use(e, p);
        if (use == PinUse::drives)
          drivers.push_back(e.names[p]);
        else if (use != PinUse::none)
          uses.push_back(
              {name_of(e.names[p]), e.names[p], -1, use == PinUse::clock});
      }
    }
    // In the order of the text, so that the second driver is the one named.
    std::sort(drivers.begin(), drivers.end());
    std::sort(uses.begin(), uses.end(),
              [](const Use& a, const Use& b) { return a.token < b.token; });
    for (const std::size_t i : drivers) {
      const auto [at, fresh] = driver.emplace(name_of(i), i);
      if (!fresh)
        add(token(i).begin, Severity::warning, "driven-twice",
            shown(name_of(i)) +
                " is driven a second time; its first driver is at " +
                where(at->second));
    }

    if (gives_ports(index_, design_.path)) {
      std::unordered_set<std::string> reported;
      for (const Use& use : uses) {
        const std::string& name = use.name;
        const std::size_t i = use.token;
        if (driver.count(name) || names_input(index_, name)) continue;
        if (!reported.insert(name).second) continue;
        add(token(i).begin, Severity::warning, "undriven",
            shown(name) +
                " is used but nothing drives it, and it is no "
                "input of " +
                index_.path);
      }
      std::vector<std::string_view> driven, used;
      for (const auto& [name, i] : driver) driven.push_back(name);
      for (const Use& use : uses) used.push_back(use.name);
      for (Finding& f : check_ports(index_, design_.path, driven, used))
        findings_.push_back(std::move(f));
    }
    check_loops(s);
    check_clocks_as_data(s, uses);
  }

  // Loops through equations alone: the storage elements break them.
  void check_loops(const Statements& s) {
    std::unordered_map<std::string, int> node;
    std::vector<std::size_t> first_token;
    for (const Equation& e : s.equations)
      if (node.emplace(name_of(e.output), static_cast<int>(node.size())).second)
        first_token.push_back(e.output);
    std::vector<std::vector<int>> edges(node.size());
    for (const Equation& e : s.equations) {
      const int from = node[name_of(e.output)];
      for (std::size_t i : e.inputs) {
        const auto to = node.find(name_of(i));
        if (to != node.end())
          edges[static_cast<std::size_t>(from)].push_back(to->second);
      }
    }
    // Tarjan's strongly connected components, without recursion.
    const int n = static_cast<int>(node.size());
    std::vector<int> index(static_cast<std::size_t>(n), -1), low(index.size()),
        stack;
    std::vector<bool> on_stack(index.size());
    int counter = 0;
    std::vector<std::vector<int>> loops;
    for (int root = 0; root < n; ++root) {
      if (index[static_cast<std::size_t>(root)] >= 0) continue;
      std::vector<std::pair<int, std::size_t>> path{{root, 0}};
      while (!path.empty()) {
        auto& [v, next] = path.back();
        const auto vs = static_cast<std::size_t>(v);
        if (next == 0) {
          index[vs] = low[vs] = counter++;
          stack.push_back(v);
          on_stack[vs] = true;
        }
        if (next < edges[vs].size()) {
          const int w = edges[vs][next++];
          const auto ws = static_cast<std::size_t>(w);
          if (index[ws] < 0)
            path.push_back({w, 0});
          else if (on_stack[ws])
            low[vs] = std::min(low[vs], index[ws]);
          continue;
        }
        if (low[vs] == index[vs]) {
          std::vector<int> component;
          int w;
          do {
            w = stack.back();
            stack.pop_back();
            on_stack[static_cast<std::size_t>(w)] = false;
            component.push_back(w);
          } while (w != v);
          const bool self = std::find(edges[vs].begin(), edges[vs].end(), v) !=
                            edges[vs].end();
          if (component.size() > 1 || self) loops.push_back(component);
        }
        const int done = v;
        path.pop_back();
        if (!path.empty()) {
          const auto up = static_cast<std::size_t>(path.back().first);
          low[up] = std::min(low[up], low[static_cast<std::size_t>(done)]);
        }
      }
    }
    for (std::vector<int>& loop : loops) {
      std::sort(loop.begin(), loop.end());
      std::string names;
      for (const int v : loop) {
        if (!names.empty()) names += ", ";
        names += shown(name_of(first_token[static_cast<std::size_t>(v)]));
      }
      add(token(first_token[static_cast<std::size_t>(loop[0])]).begin,
          Severity::warning, "loop",
          "a combinational loop outside any storage body, through " + names);
    }
  }

  // A clock that reaches anything but clock and enable pins. A signal made
  // of it for those pins alone (an inverted or gated clock) is no data.
  void check_clocks_as_data(const Statements& s, const std::vector<Use>& uses) {
    std::unordered_map<std::string, std::size_t> clock;  // name, element
    for (const Element& e : s.elements) {
      const std::size_t k =
          static_cast<std::size_t>(e.code - first_storage_token);
      const std::size_t at =
          e.names[static_cast<std::size_t>(storage_kinds[k].clock - 1)];
      clock.emplace(name_of(at), e.pragma);
    }
    if (clock.empty()) return;
    // The signals all of whose uses are clock pins or equations of such
    // signals: every signal with a use, less those that reach data, found
    // from the data uses back through the equations that make them.
    std::unordered_map<std::string, std::vector<const Use*>> uses_of;
    for (const Use& use : uses) uses_of[use.name].push_back(&use);
    std::unordered_map<std::string, std::vector<std::size_t>> made_by;
    for (std::size_t q = 0; q < s.equations.size(); ++q)
      made_by[name_of(s.equations[q].output)].push_back(q);
    std::unordered_set<std::string> reaches_data;
    std::vector<std::string> work;
    auto mark = [&](const std::string& name) {
      if (reaches_data.insert(name).second) work.push_back(name);
    };
    for (const Use& use : uses)
      if (use.equation < 0 && !use.clock_pin) mark(use.name);
    for (const Equation& e : s.equations)
      if (!uses_of.count(name_of(e.output))) mark(name_of(e.output));
    while (!work.empty()) {
      const std::string name = work.back();
      work.pop_back();
      const auto made = made_by.find(name);
      if (made == made_by.end()) continue;
      for (const std::size_t q : made->second)
        for (const std::size_t i : s.equations[q].inputs) mark(name_of(i));
    }
    std::unordered_set<std::string> reported;
    for (const Use& use : uses) {
      const auto c = clock.find(use.name);
      if (c == clock.end() || use.clock_pin) continue;
      if (use.equation >= 0 &&
          !reaches_data.count(name_of(
              s.equations[static_cast<std::size_t>(use.equation)].output)))
        continue;
      if (!reported.insert(use.name).second) continue;
      add(token(use.token).begin, Severity::note, "clock-as-data",
          shown(use.name) + " is the clock of the storage element at " +
              where(c->second) + " and is used here as data");
    }
  }

  void check_bodies(const Statements& s) {
    for (const Element& e : s.elements) {
      const int kind = e.code - first_storage_token;
      std::vector<BodyName> names;
      for (const std::size_t i : e.names) {
        const auto [line, column] = places_.at(token(i).begin);
        names.push_back({token(i).text, line, column});
      }
      for (Finding& f : check_body(design_.path, kind, names,
                                   roles_[static_cast<std::size_t>(kind)]))
        findings_.push_back(std::move(f));
    }
  }

  const Design& design_;
  const PortIndex& index_;
  std::span<const std::string_view> roles_;
  ScannedText scanned_;
  const std::string& text_;
  Places places_;
  std::vector<Finding> findings_;
};

// Opens a regular file to read, and nothing else. The path is first taken
// with O_PATH, which opens nothing: a FIFO's blocked writer is not released
// into a closed pipe, a terminal does not become the controlling one, a
// device is not started. Only a regular file is then opened, through that
// same descriptor where /proc allows, so that what is put at the path
// meanwhile is not opened instead. Anything else gives the O_PATH
// descriptor, whose type the caller reads with fstat.
int open_to_read(const std::string& path) {
  int looked;
  do looked = ::open(path.c_str(), O_PATH | O_CLOEXEC);
  while (looked < 0 && errno == EINTR);
  if (looked < 0) return -1;
  struct stat st {};
  if (::fstat(looked, &st) != 0 || !S_ISREG(st.st_mode)) return looked;
  constexpr int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  char self[32];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", looked);
  int fd;
  do fd = ::open(self, flags);
  while (fd < 0 && errno == EINTR);
  // Without /proc the path again: never waiting, never taking a terminal,
  // and whatever stands there now is judged by the caller's fstat.
  if (fd < 0 && errno == ENOENT) {
    do fd = ::open(path.c_str(), flags);
    while (fd < 0 && errno == EINTR);
  }
  const int error = errno;
  ::close(looked);
  errno = error;
  return fd;
}

}  // namespace

std::size_t edit_distance(std::string_view a, std::string_view b) {
  const std::size_t n = a.size(), m = b.size();
  std::vector<std::vector<std::size_t>> d(n + 1,
                                          std::vector<std::size_t>(m + 1));
  for (std::size_t i = 0; i <= n; ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= m; ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= n; ++i) {
    for (std::size_t j = 1; j <= m; ++j) {
      const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] =
          std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[n][m];
}

std::size_t edit_distance_within(std::string_view a, std::string_view b,
                                 std::size_t limit) {
  const std::size_t n = a.size(), m = b.size();
  const std::size_t over = limit + 1;
  if ((n > m ? n - m : m - n) > limit) return over;
  // Three rows, i - 2 to i; cells outside the band count as over.
  std::vector<std::size_t> rows(3 * (m + 1), over);
  auto row = [&](std::size_t i) { return rows.data() + (i % 3) * (m + 1); };
  for (std::size_t j = 0; j <= std::min(m, limit); ++j) row(0)[j] = j;
  for (std::size_t i = 1; i <= n; ++i) {
    std::size_t* const d = row(i);
    const std::size_t* const up = row(i - 1);
    const std::size_t* const up2 = row(i + 1);  // i - 2
    std::fill(d, d + m + 1, over);
    const std::size_t from = i > limit ? i - limit : 0;
    const std::size_t to = std::min(m, i + limit);
    std::size_t best = over;
    if (from == 0) best = d[0] = std::min(i, over);
    for (std::size_t j = std::max<std::size_t>(from, 1); j <= to; ++j) {
      const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      std::size_t v = std::min({up[j] + 1, d[j - 1] + 1, up[j - 1] + cost});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        v = std::min(v, up2[j - 2] + 1);
      d[j] = std::min(v, over);
      best = std::min(best, d[j]);
    }
    if (best > limit) return over;
  }
  return row(n)[m];
}

PortIndex load_index(const std::string& path) {
  return load_index(path, open_to_read);
}

std::vector<Finding> check_design(const Design& design, const PortIndex& index,
                                  std::span<const std::string_view> roles) {
  return Checker(design, index, roles).run();
}

std::vector<Finding> check_file(const std::string& path,
                                const PortIndex& index) {
  auto unreadable = [&](const std::string& why) {
    return std::vector<Finding>{
        {path, 1, 1, Severity::error, why, "unreadable"}};
  };
  const int fd = open_to_read(path);
  if (fd < 0)
    return unreadable("cannot open the file: " +
                      std::string(std::strerror(errno)));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const bool directory = S_ISDIR(st.st_mode);
    ::close(fd);
    return unreadable(directory ? "is a directory, not a design"
                                : "is no regular file");
  }
  Design design{path, {}};
  // On the heap: the checker runs within a small stack.
  std::vector<char> buffer(65536);
  for (;;) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const int error = errno;
      ::close(fd);
      return unreadable("cannot read the file: " +
                        std::string(std::strerror(error)));
    }
    if (got == 0) break;
    design.bytes.append(buffer.data(), static_cast<std::size_t>(got));
  }
  ::close(fd);
  return check_design(design, index, storage_roles);
}

}  // namespace kestrane::check
