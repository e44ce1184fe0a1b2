#include "checker/check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "checker/source_scan.h"
#include "language/storage_kinds.h"
#include "language/storage_races.h"
#include "language/token_spellings.h"
#include "scanner/scanner.h"

namespace kestrane::check {

namespace {

bool is_pragma(int code) {
  return code >= first_storage_token &&
         code < first_storage_token + storage_kind_count;
}

// One byte of the text, in quotes, as \xHH where it is no printable
// ASCII.
std::string shown_byte(char ch) {
  // Unlike shown, this escapes bytes from 0x80 up too: a single byte cut out of a UTF-8 sequence
  // is no character by itself. 0xE9 becomes '\xe9'.
  const auto c = static_cast<unsigned char>(ch);
  if (c >= 0x20 && c < 0x7F) return shown(std::string_view(&ch, 1));
  static const char hex[] = "0123456789abcdef";
  return std::string("'\\x") + hex[c >> 4] + hex[c & 15] + "'";
}

std::string where(const Place& p) {
  return std::to_string(p.line) + ":" + std::to_string(p.column);
}

// Whether text begins with a line that opens a skipped section: the lead,
// blanks and tabs, and the opener's words.
bool opens_section(std::string_view text) {
  if (text.substr(0, pragma_lead.size()) != pragma_lead) return false;
  const std::size_t word = text.find_first_not_of(" \t", pragma_lead.size());
  return word != std::string_view::npos &&
         text.substr(word, section_opener_words.size()) == section_opener_words;
}

// The pragma text compared without case and blanks.
std::string folded_pragma(std::string_view text) {
  // Only ASCII letters are folded, without regard to the locale. " D Ff" and "dff" both give
  // "dff".
  std::string out;
  for (const char c : text) {
    if (c == ' ' || c == '\t') continue;
    out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return out;
}

constexpr std::size_t near_miss_distance = 2;

// The bytes of the file itself, as they come, for what the reads fold or
// stop at: a byte-order mark, a byte 26 and what follows it, zero bytes
// and carriage returns without a line feed in the text before it. A block
// is searched for those bytes; the line feeds are counted only up to them.
class RawBytes {
 public:
  void feed(std::string_view block) {
    for (std::size_t i = 0; bytes_ + i < 3 && i < block.size(); ++i) {
      head_[bytes_ + i] = block[i];
      if (bytes_ + i == 2) bom = std::string_view(head_, 3) == "\xEF\xBB\xBF";
    }
    bytes_ += block.size();
    if (stopped) {
      after(block);
      return;
    }
    const std::size_t stop = block.find('\x1A');
    const std::string_view text = block.substr(0, stop);
    take_text(text);
    if (stop != std::string_view::npos) {
      finish();
      stopped = true;
      stop_at = here();
      after(block.substr(stop + 1));
    }
  }
  void finish() {
    // A carriage return that ends the text stays in it.
    if (held_return_) lone_return(held_at_);
    held_return_ = false;
  }

  bool bom = false;
  bool stopped = false;  // at a byte 26
  Place stop_at;
  std::size_t after_stop = 0;    // bytes after it
  bool after_stop_text = false;  // any of them other than blanks and ends
  std::vector<Place> zeros;      // the first of each line
  std::size_t returns = 0;       // carriage returns the text keeps
  Place first_return;
  bool text_empty = true;
  char text_last = 0;
  bool text_not_blank = false;  // a byte other than a blank or a tab

 private:
  // Where the lines stand at an offset of the block being read: the line
  // feeds before it are counted from the last place asked.
  struct Cursor {
    std::string_view block;
    std::size_t at = 0;  // in block
    std::size_t origin;  // offset of the block
    long long line;
    std::size_t line_start;
    Place place(std::size_t i) {
      for (std::size_t feed = block.find('\n', at); feed < i;
           feed = block.find('\n', feed + 1)) {
        ++line;
        line_start = origin + feed + 1;
      }
      at = i;
      return {origin + i, line,
              static_cast<long long>(origin + i - line_start) + 1};
    }
  };

  void take_text(std::string_view text) {
    if (text.empty()) return;
    text_empty = false;
    if (held_return_) {
      held_return_ = false;
      if (text[0] != '\n') lone_return(held_at_);
    }
    if (!text_not_blank)
      text_not_blank = text.find_first_not_of(" \t") != std::string_view::npos;
    Cursor zero{text, 0, offset_, line_, line_start_};
    for (std::size_t at = text.find('\0'); at != std::string_view::npos;
         at = text.find('\0', at + 1)) {
      const Place p = zero.place(at);
      if (p.line != zero_line_) zeros.push_back(p);
      zero_line_ = p.line;
      // The rest of this line holds no other that counts.
      const std::size_t feed = text.find('\n', at);
      if (feed == std::string_view::npos) break;
      at = feed;
    }
    Cursor c{text, 0, offset_, line_, line_start_};
    for (std::size_t at = text.find('\r'); at != std::string_view::npos;
         at = text.find('\r', at + 1)) {
      if (at + 1 == text.size()) {
        held_return_ = true;
        held_at_ = c.place(at);
      } else if (text[at + 1] != '\n') {
        lone_return(c.place(at));
      }
    }
    if (text.back() != '\r') text_last = text.back();
    c.place(text.size());
    offset_ += text.size();
    line_ = c.line;
    line_start_ = c.line_start;
  }
  void after(std::string_view rest) {
    after_stop += rest.size();
    after_stop_text =
        after_stop_text || rest.find_first_not_of(std::string_view(
                               " \t\r\n\x1A", 5)) != std::string_view::npos;
  }
  void lone_return(const Place& at) {
    if (returns++ == 0) first_return = at;
    text_last = '\r';
  }
  Place here() const {
    return {offset_, line_, static_cast<long long>(offset_ - line_start_) + 1};
  }

  std::size_t bytes_ = 0;   // of the file read so far
  std::size_t offset_ = 0;  // of the text read so far
  long long line_ = 1;
  std::size_t line_start_ = 0;
  long long zero_line_ = 0;
  char head_[3] = {};
  bool held_return_ = false;
  Place held_at_;
};

class Checker final : public TokenWatcher {
 public:
  Checker(std::string path, const PortIndex& index,
          std::span<const std::string_view> roles)
      : path_(std::move(path)), index_(index), roles_(roles) {
    for (const StorageKind& kind : storage_kinds)
      pragmas_.push_back(folded_pragma(kind.pragma));
  }

  std::vector<Finding> run(PlacedScanner& scanner, RawBytes& raw) {
    const DesignRead read = read_design(scanner, *this);
    const std::vector<Finding>& in_index = index_findings(index_, path_);
    findings_.insert(findings_.end(), in_index.begin(), in_index.end());
    check_edges(raw);
    check_tail(read, raw);
    if (read.parse.result != ParseOutcome::accepted) {
      report_parse(read);
    } else {
      check_header();
      check_netlist(read.statements);
      check_bodies(read.statements);
    }
    // The design's findings in the order of its text, then the index's.
    std::vector<Finding> here, elsewhere;
    for (Finding& f : findings_)
      (f.file == path_ ? here : elsewhere).push_back(std::move(f));
    auto by_place = [](const Finding& a, const Finding& b) {
      return a.line != b.line ? a.line < b.line : a.column < b.column;
    };
    std::stable_sort(here.begin(), here.end(), by_place);
    std::stable_sort(elsewhere.begin(), elsewhere.end(), by_place);
    here.insert(here.end(), elsewhere.begin(), elsewhere.end());
    return here;
  }

  void token(int code, const TokenPlace& place, std::string_view text,
             std::string_view source, std::string_view echoed) override {
    if (code == COMMENT && source.substr(0, 2) == pragma_lead)
      check_comment(place, text);
    if (!echoed.empty()) {
      add(place.first, Severity::warning, "echoed-characters",
          "the characters " + shown(echoed) + " in the index list of " +
              shown(source) +
              " are written to standard output and dropped: the name is " +
              shown(text));
    }
    if (code == EQUALS_FOR_STATES)
      check_section(place.first, source,
                    place.closing.offset - place.first.offset, &place.closing);
  }

 private:
  void add(const Place& at, Severity severity, const char* check,
           std::string message) {
    findings_.push_back(
        {path_, at.line, at.column, severity, std::move(message), check});
  }
  // The bytes of the file itself: those the reads fold or stop at.
  void check_edges(const RawBytes& raw) {
    if (raw.bom)
      add(Place{}, Severity::error, "byte-order-mark",
          "the file begins with a UTF-8 byte-order mark, which the "
          "translator reads as three stray characters (\"Error in line "
          "1!!!\"); save the file without it");
    if (raw.stopped && raw.after_stop_text)
      add(raw.stop_at, Severity::warning, "after-end-of-text",
          "a byte 26 ends the text here: the " +
              std::to_string(raw.after_stop) + " bytes after it are not read");
    for (const Place& at : raw.zeros)
      add(at, Severity::warning, "nul-byte",
          "a NUL byte: the text of a name or comment ends at it, and "
          "elsewhere it is a stray character");
    if (raw.returns > 0)
      add(raw.first_return, Severity::warning, "carriage-return",
          "a carriage return without a line feed (" +
              std::to_string(raw.returns) +
              " in the file): the translator ends no line there, so a file "
              "with such line ends is one line, and a comment takes all of it");
  }

  // Text at the end that the scanner took but gave no token for.
  void check_tail(const DesignRead& read, const RawBytes& raw) {
    if (!read.any_token && !read.unfinished) {
      add(Place{}, Severity::warning, "empty-design",
          "the design holds no statement: the translator writes a model "
          "with no logic");
      return;
    }
    if (read.unfinished && opens_section(read.unfinished_source)) {
      check_section(read.unfinished_at, read.unfinished_source,
                    read.unfinished_source.size(), nullptr);
    } else if (read.unfinished) {
      if (read.unfinished_source.substr(0, 2) == pragma_lead)
        add(read.unfinished_at, Severity::warning, "no-line-end",
            "the last line has no line end, so the translator drops this "
            "comment");
      else
        add(read.unfinished_at, Severity::warning, "no-line-end",
            "the file ends inside this name, which the translator drops");
    } else if (!raw.text_empty && raw.text_last != '\n' && raw.text_not_blank) {
      add(read.end, Severity::note, "no-line-end",
          "the last line has no line end");
    }
  }

  // A comment that was meant as a pragma.
  void check_comment(const TokenPlace& place, std::string_view text) {
    const std::string candidate = folded_pragma(text.substr(1));
    std::size_t best = near_miss_distance + 1;
    std::size_t best_kind = 0;
    for (std::size_t k = 0; k < pragmas_.size(); ++k) {
      const std::size_t a = candidate.size(), b = pragmas_[k].size();
      if ((a > b ? a - b : b - a) > near_miss_distance) continue;
      const std::size_t d =
          edit_distance_within(candidate, pragmas_[k], near_miss_distance);
      if (d < best) best = d, best_kind = k;
    }
    if (best > near_miss_distance) return;
    add(place.first, Severity::warning, "near-miss-pragma",
        "this comment resembles the pragma " +
            shown(std::string(pragma_lead) +
                  std::string(storage_kinds[best_kind].pragma)) +
            " but is no pragma: the equations after it will be translated "
            "as logic, not as a storage element");
  }

  // A section from a "--equals for" comment to "--equals for states" (at
  // closer, or the end of the file where it is null): text holds it from
  // its opener on, inside up to the closer's first byte.
  void check_section(const Place& open, std::string_view text,
                     std::size_t closer_offset, const Place* closer) {
    const std::size_t line_end = text.find('\n');
    const std::size_t from =
        line_end == std::string_view::npos ? closer_offset : line_end + 1;
    const std::string_view opener = text.substr(0, from);
    const std::string_view inside =
        text.substr(from, closer_offset - std::min(from, closer_offset));
    const TextParse content = parse_text(inside);
    // Comments alone are no design text: a section that skips only them
    // drops nothing the translator would have written as logic.
    const bool design_text = content.logic > 0 && content.accepted;
    const bool closing_text =
        opener.find(section_closer_words) != std::string_view::npos;
    if (closer != nullptr && !design_text && !closing_text) return;
    std::string message =
        "this comment opens a skipped section (\"--equals for\"): the "
        "translator drops " +
        std::to_string(content.statements) +
        (content.statements == 1 ? " statement" : " statements") +
        " after it, ";
    message += closer != nullptr
                   ? "up to the \"--equals for states\" at " + where(*closer)
                   : "up to the end of the file";
    if (closing_text)
      message +=
          "; outside a section \"--equals for states\" opens one instead "
          "of closing it";
    add(open, Severity::warning, "skipped-section", message);
  }

  void report_parse(const DesignRead& read) {
    const ParseOutcome& parse = read.parse;
    const bool at_end = parse.code == 0;
    std::string found = "end of file";
    if (!at_end) {
      found = describe_token(parse.code);
      if (parse.code == STRAY_CHAR)
        found += " " + shown_byte(parse.source[0]);
      else if (parse.code == NAME)
        found += " " + shown(std::string_view(parse.source).substr(0, 40));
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
    const Place at = at_end ? read.end : parse.place.first;
    std::string in_body;
    if (parse.body_kind >= 0) {
      const std::vector<std::string_view> names(parse.body_names.begin(),
                                                parse.body_names.end());
      in_body = body_syntax_note(parse.body_kind, names);
    }
    // The translator names the line it has counted to, which is not always
    // the line of the place reported.
    auto translator = [&](const Place& reported) {
      if (reported.line == parse.translator_line) return std::string();
      return " (the translator says \"Error in line " +
             std::to_string(parse.translator_line) + "!!!\")";
    };
    if (parse.result == ParseOutcome::too_deep) {
      add(at, Severity::error, "syntax",
          "the statement nests too deeply here: the translator's parse stack "
          "is full (\"Error in line " +
              std::to_string(parse.translator_line) + "!!!\")");
      return;
    }
    if (semicolon && parse.after_a_token) {
      // Missing where the statement should have ended: after its last token.
      add(parse.previous_end, Severity::error, "syntax",
          "expected ';' here, found " + found + " at " + where(at) +
              " (the parse expected " + expected + ")" + in_body +
              translator(parse.previous_end));
      return;
    }
    add(at, Severity::error, "syntax",
        "syntax error: found " + found + ", expected " + expected + in_body +
            translator(at));
  }

  // The model header the index or the path gives.
  void check_header() {
    for (Finding& f : kestrane::check::check_header(index_, path_))
      findings_.push_back(std::move(f));
  }

  // What a position of a storage body does in the netlist: an unmarked
  // one, and a marked one that its reading makes a node of the element,
  // nothing outside it.
  enum class PinUse { none, drives, clock, data };
  PinUse pin_use(const Element& e, const BodyName& name, std::size_t p) const {
    if (name.pin < 0) return PinUse::none;
    const auto k = static_cast<std::size_t>(e.code - first_storage_token);
    StorageReading reading{};
    reading.roles = roles_[k];
    if (role_node(reading_role(reading, static_cast<int>(p) + 1)) != 0)
      return PinUse::none;
    const std::string_view pin =
        pin_layouts[k].names[static_cast<std::size_t>(name.pin)];
    if (pin == "q") return PinUse::drives;
    return pin == "c" || pin == "ce" ? PinUse::clock : PinUse::data;
  }

  // A use of a signal: in an equation's expression or at a pin.
  struct Use {
    NameId name;
    std::uint32_t equation;  // its index, or no_equation at a pin
    std::size_t offset;
    bool clock_pin;
  };
  struct Driver {
    NameId name;
    std::size_t offset;
  };

  // Every use in the order of the text: the equations' inputs, as they
  // are kept, and the pins read, merged.
  template <class F>
  static void for_each_use(const Statements& s, const std::vector<Use>& pins,
                           F&& f) {
    std::size_t p = 0;
    std::size_t q = 0;  // the equation whose input i is
    for (std::size_t i = 0; i < s.inputs.size(); ++i) {
      const NameUse in = s.inputs[i];
      while (q + 1 < s.equations.size() && s.equations.first_input(q + 1) <= i)
        ++q;
      for (; p < pins.size() && pins[p].offset < in.offset; ++p) f(pins[p]);
      f(Use{in.name, static_cast<std::uint32_t>(q), in.offset, false});
    }
    for (; p < pins.size(); ++p) f(pins[p]);
  }

  // Every driver in the order of the text: the equations' outputs and
  // the pins that drive, both kept in that order, merged.
  template <class F>
  static void for_each_driver(const Statements& s,
                              const std::vector<Driver>& pins, F&& f) {
    std::size_t p = 0;
    for (std::size_t q = 0; q < s.equations.size(); ++q) {
      const Equation e = s.equations[q];
      for (; p < pins.size() && pins[p].offset < e.offset; ++p) f(pins[p]);
      f(Driver{e.output, e.offset});
    }
    for (; p < pins.size(); ++p) f(pins[p]);
  }

  void check_netlist(const Statements& s) {
    std::vector<Driver> driving;  // the pins that drive a signal
    std::vector<Use> pins;        // the pins that read one
    for (std::size_t e = 0; e < s.elements.size(); ++e) {
      const Element& element = s.elements[e];
      for (std::size_t i = element.first_name; i < s.names_end(e); ++i) {
        const BodyName& name = s.body_names[i];
        const PinUse use = pin_use(element, name, i - element.first_name);
        if (use == PinUse::drives)
          driving.push_back({name.name, name.offset});
        else if (use != PinUse::none)
          pins.push_back(
              {name.name, no_equation, name.offset, use == PinUse::clock});
      }
    }
    // A bit a name for what is driven; the first driver of a name driven
    // twice is found by a second walk, so that no name keeps a place.
    std::vector<bool> driven(s.names.size());
    std::vector<Driver> again;
    for_each_driver(s, driving, [&](const Driver& d) {
      if (driven[d.name]) again.push_back(d);
      driven[d.name] = true;
    });
    if (!again.empty()) {
      std::unordered_map<NameId, std::size_t> first;
      for (const Driver& d : again) first.emplace(d.name, SIZE_MAX);
      for_each_driver(s, driving, [&](const Driver& d) {
        const auto it = first.find(d.name);
        if (it != first.end() && it->second == SIZE_MAX) it->second = d.offset;
      });
      for (const Driver& d : again)
        add(s.place(d.offset), Severity::warning, "driven-twice",
            shown(s.names.text(d.name)) +
                " is driven a second time; its first driver is at " +
                where(s.place(first.at(d.name))));
    }

    if (gives_ports(index_, path_)) {
      std::vector<bool> used(s.names.size());
      std::vector<bool> reported(s.names.size());
      for_each_use(s, pins, [&](const Use& use) {
        used[use.name] = true;
        if (driven[use.name] || reported[use.name]) return;
        reported[use.name] = true;
        const std::string_view name = s.names.text(use.name);
        if (names_input(index_, name)) return;
        add(s.place(use.offset), Severity::warning, "undriven",
            shown(name) +
                " is used but nothing drives it, and it is no "
                "input of " +
                index_.path);
      });
      std::vector<std::string_view> driven_names, used_names;
      for (std::size_t n = 0; n < s.names.size(); ++n) {
        const auto id = static_cast<NameId>(n);
        if (driven[n]) driven_names.push_back(s.names.text(id));
        if (used[n]) used_names.push_back(s.names.text(id));
      }
      for (Finding& f : check_ports(index_, path_, driven_names, used_names))
        findings_.push_back(std::move(f));
    }
    check_loops(s);
    check_clocks_as_data(s, pins);
    check_races(s);
  }

  // A racing pin and the edge it races driven together: the same signal,
  // or signals with a common source through the equations (a primary
  // input or a storage output, where the cone stops). Each signal's
  // sources are kept only among those of the clocks' cones, as one shared
  // sorted set per signal, so that a large reset cone costs one pass.
  void check_races(const Statements& s) {
    const std::size_t names = s.names.size();
    struct Pair {
      std::size_t element;
      const PinRace* race;
      NameId pin;
      std::size_t pin_offset;
    };
    std::vector<Pair> pairs;
    std::vector<NameId> clocks;
    std::vector<bool> storage_output(names);
    for (std::size_t e = 0; e < s.elements.size(); ++e) {
      const Element& element = s.elements[e];
      for (std::size_t i = element.first_name; i < s.names_end(e); ++i)
        if (pin_use(element, s.body_names[i], i - element.first_name) ==
            PinUse::drives)
          storage_output[s.body_names[i].name] = true;
      const auto k =
          static_cast<std::size_t>(element.code - first_storage_token);
      for (const PinRace& race : storage_races[k]) {
        const BodyName& pin = body_pin(s, e, race.pin);
        pairs.push_back({e, &race, pin.name, pin.offset});
        for (const std::string_view clock : race.clock_pins())
          clocks.push_back(body_pin(s, e, clock).name);
      }
    }
    if (pairs.empty()) return;

    // The equations that make each name, made_by[made_start[n]] on; a
    // storage output is made by none, as far as the cones go.
    std::vector<std::size_t> made_start(names + 1);
    for (std::size_t q = 0; q < s.equations.size(); ++q)
      if (!storage_output[s.equations[q].output])
        ++made_start[s.equations[q].output + 1];
    for (std::size_t n = 0; n < names; ++n) made_start[n + 1] += made_start[n];
    std::vector<std::size_t> made_by(made_start.back());
    {
      std::vector<std::size_t> next(made_start.begin(), made_start.end() - 1);
      for (std::size_t q = 0; q < s.equations.size(); ++q)
        if (!storage_output[s.equations[q].output])
          made_by[next[s.equations[q].output]++] = q;
    }
    // Calls f with each input of the equations that make name.
    auto for_each_input = [&](NameId name, auto&& f) {
      for (std::size_t m = made_start[name]; m < made_start[name + 1]; ++m) {
        const std::size_t q = made_by[m];
        for (std::size_t i = s.equations[q].first_input; i < s.inputs_end(q);
             ++i)
          f(s.inputs[i].name);
      }
    };
    // A source: made by no equation, or by equations of constants alone.
    auto is_source = [&](NameId name) {
      bool any = false;
      for_each_input(name, [&](NameId) { any = true; });
      return !any;
    };

    // The sources in the clocks' cones: no other can be shared with one.
    std::vector<bool> in_clock_cone(names), clock_source(names);
    {
      std::vector<NameId> work;
      auto mark = [&](NameId name) {
        if (!in_clock_cone[name]) {
          in_clock_cone[name] = true;
          work.push_back(name);
        }
      };
      for (const NameId clock : clocks) mark(clock);
      while (!work.empty()) {
        const NameId name = work.back();
        work.pop_back();
        clock_source[name] = is_source(name);
        for_each_input(name, mark);
      }
    }

    // The clock sources of each signal asked about, memoised: an index
    // into sets, 0 for none. A signal on a loop being walked adds none.
    constexpr std::uint32_t unseen = UINT32_MAX, walking = UINT32_MAX - 1;
    std::vector<std::uint32_t> set_of(names, unseen);
    std::vector<std::vector<NameId>> sets(1);
    std::vector<std::pair<NameId, bool>> stack;  // a name, its inputs pushed
    std::vector<std::uint32_t> parts;
    auto sources = [&](NameId root) {
      stack.push_back({root, false});
      while (!stack.empty()) {
        auto [name, expanded] = stack.back();
        if (!expanded) {
          if (set_of[name] != unseen) {
            stack.pop_back();
            continue;
          }
          set_of[name] = walking;
          stack.back().second = true;
          for_each_input(name, [&](NameId in) {
            if (set_of[in] == unseen) stack.push_back({in, false});
          });
          continue;
        }
        stack.pop_back();
        parts.clear();
        for_each_input(name, [&](NameId in) {
          if (set_of[in] != walking && set_of[in] != 0)
            parts.push_back(set_of[in]);
        });
        std::sort(parts.begin(), parts.end());
        parts.erase(std::unique(parts.begin(), parts.end()), parts.end());
        if (clock_source[name]) {
          set_of[name] = static_cast<std::uint32_t>(sets.size());
          sets.push_back({name});
        } else if (parts.size() <= 1) {
          set_of[name] = parts.empty() ? 0 : parts[0];
        } else {
          std::vector<NameId> merged;
          for (const std::uint32_t part : parts)
            merged.insert(merged.end(), sets[part].begin(), sets[part].end());
          std::sort(merged.begin(), merged.end());
          merged.erase(std::unique(merged.begin(), merged.end()), merged.end());
          set_of[name] = static_cast<std::uint32_t>(sets.size());
          sets.push_back(std::move(merged));
        }
      }
      return set_of[root];
    };

    for (const Pair& pair : pairs) {
      const Element& element = s.elements[pair.element];
      const PinRace& race = *pair.race;
      for (const std::string_view clock_pin : race.clock_pins()) {
        const NameId clock = body_pin(s, pair.element, clock_pin).name;
        std::string together;
        if (pair.pin == clock) {
          together = shown(s.names.text(clock)) + " is at both the " +
                     std::string(race.pin) + " pin and the " +
                     std::string(clock_pin) + " pin";
        } else {
          // Both first: a new set may move the others.
          const std::uint32_t of_pin = sources(pair.pin);
          const std::uint32_t of_clock = sources(clock);
          const std::vector<NameId>& a = sets[of_pin];
          const std::vector<NameId>& b = sets[of_clock];
          std::vector<NameId> common;
          std::set_intersection(a.begin(), a.end(), b.begin(), b.end(),
                                std::back_inserter(common));
          if (common.empty()) continue;
          together = shown(s.names.text(pair.pin)) + " at the " +
                     std::string(race.pin) + " pin and " +
                     shown(s.names.text(clock)) + " at the " +
                     std::string(clock_pin) + " pin both follow " +
                     shown(s.names.text(common.front()));
        }
        const auto k =
            static_cast<std::size_t>(element.code - first_storage_token);
        add(s.place(pair.pin_offset), Severity::note, "race",
            together + ": " + race_words(k, race) + " in this " +
                shown(std::string(pragma_lead) +
                      std::string(storage_kinds[k].pragma)) +
                "; " + race_outcome(k, race));
        break;
      }
    }
  }

  // The marked name of element e at the pin called pin; the recorded one
  // for c.
  static const BodyName& body_pin(const Statements& s, std::size_t e,
                                  std::string_view pin) {
    const auto k =
        static_cast<std::size_t>(s.elements[e].code - first_storage_token);
    const PinLayout& layout = pin_layouts[k];
    int p = layout.clock_pin;
    if (pin != "c")
      for (p = 0; layout.names[static_cast<std::size_t>(p)] != pin;) ++p;
    return s.body_names[s.elements[e].first_name +
                        static_cast<std::size_t>(
                            layout.positions[static_cast<std::size_t>(p)] - 1)];
  }

  // "r = 1 races the rising edge of c & ce"
  static std::string race_words(std::size_t k, const PinRace& race) {
    const StorageReading& reading = storage_readings[k];
    std::string words = std::string(race.pin) + " = 1";
    if (!race.low.empty()) words += " with " + std::string(race.low) + " = 0";
    if (race.both_edges) return words + " while ce = 1 races either edge of c";
    return words + " races the " +
           (reading.level == StorageLevel::high ? "rising" : "falling") +
           " edge of " + (reading.gate == StorageGate::c ? "c" : "c & ce");
  }

  // What the cells do at the race, in order, and what the gates may do.
  static std::string race_outcome(std::size_t k, const PinRace& race) {
    auto q = [](bool one) { return std::string(one ? "1" : "0"); };
    if (race.both_edges) {
      const bool high = storage_readings[k].level == StorageLevel::high;
      return "the cells give q = " + q(race.q_in_order) + " after the " +
             (high ? "rising" : "falling") + " edge and " +
             q(race.q_in_order_other_edge) +
             " after the other, the gates may give the other value";
    }
    if (race.pin == "r")
      return "the cells let r have no effect there, the gates may clear q";
    return "the cells give q = " + q(race.q_in_order) +
           " there, the gates may give " + q(!race.q_in_order);
  }

  // Loops through equations alone: the storage elements break them.
  void check_loops(const Statements& s) {
    // Only an output that is also some equation's input can be on a loop:
    // the others are no node, and a design that has none keeps no array
    // a name.
    std::vector<bool> is_input(s.names.size());
    for (std::size_t i = 0; i < s.inputs.size(); ++i)
      is_input[s.inputs.name(i)] = true;
    std::size_t candidates = 0;
    for (std::size_t q = 0; q < s.equations.size(); ++q)
      candidates += is_input[s.equations.output(q)];
    if (candidates == 0) return;
    constexpr std::uint32_t no_node = UINT32_MAX;
    std::vector<std::uint32_t> node(s.names.size(), no_node);
    std::vector<std::uint32_t> first_equation;
    for (std::size_t q = 0; q < s.equations.size(); ++q) {
      const NameId out = s.equations.output(q);
      if (is_input[out] && node[out] == no_node) {
        node[out] = static_cast<std::uint32_t>(first_equation.size());
        first_equation.push_back(static_cast<std::uint32_t>(q));
      }
    }
    is_input = {};
    // The edges of node v are edge[edge_start[v]] on, in one list.
    std::vector<std::uint32_t> edge_start(first_equation.size() + 1);
    for (std::size_t q = 0; q < s.equations.size(); ++q) {
      const std::uint32_t from = node[s.equations.output(q)];
      if (from == no_node) continue;
      for (std::size_t i = s.equations.first_input(q); i < s.inputs_end(q); ++i)
        if (node[s.inputs.name(i)] != no_node) ++edge_start[from + 1];
    }
    for (std::size_t v = 0; v < first_equation.size(); ++v)
      edge_start[v + 1] += edge_start[v];
    std::vector<int> edge(edge_start.back());
    {
      std::vector<std::uint32_t> next(edge_start.begin(), edge_start.end() - 1);
      for (std::size_t q = 0; q < s.equations.size(); ++q) {
        const std::uint32_t from = node[s.equations.output(q)];
        if (from == no_node) continue;
        for (std::size_t i = s.equations.first_input(q); i < s.inputs_end(q);
             ++i)
          if (const std::uint32_t to = node[s.inputs.name(i)]; to != no_node)
            edge[next[from]++] = static_cast<int>(to);
      }
    }
    node = {};
    struct Edges {
      const int* first;
      const int* last;
      std::size_t size() const {
        return static_cast<std::size_t>(last - first);
      }
      int operator[](std::size_t i) const { return first[i]; }
      const int* begin() const { return first; }
      const int* end() const { return last; }
    };
    auto edges = [&](std::size_t v) {
      return Edges{edge.data() + edge_start[v],
                   edge.data() + edge_start[v + 1]};
    };
    // Tarjan's strongly connected components, without recursion.
    const int n = static_cast<int>(first_equation.size());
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
        if (next < edges(vs).size()) {
          const int w = edges(vs)[next++];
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
          const bool self = std::find(edges(vs).begin(), edges(vs).end(), v) !=
                            edges(vs).end();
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
        names += shown(s.names.text(
            s.equations[first_equation[static_cast<std::size_t>(v)]].output));
      }
      add(s.place(s.equations[first_equation[static_cast<std::size_t>(loop[0])]]
                      .offset),
          Severity::warning, "loop",
          "a combinational loop outside any storage body, through " + names);
    }
  }

  // A clock that reaches anything but clock and enable pins. A signal made
  // of it for those pins alone (an inverted or gated clock) is no data.
  void check_clocks_as_data(const Statements& s, const std::vector<Use>& pins) {
    if (s.elements.empty()) return;
    constexpr std::uint32_t none = UINT32_MAX;
    std::vector<std::uint32_t> clock(s.names.size(), none);  // its element
    bool any_clock = false;
    for (std::size_t e = 0; e < s.elements.size(); ++e) {
      const Element& element = s.elements[e];
      const std::size_t k =
          static_cast<std::size_t>(element.code - first_storage_token);
      const NameId name =
          s.body_names[element.first_name +
                       static_cast<std::size_t>(storage_kinds[k].clock - 1)]
              .name;
      if (clock[name] == none) clock[name] = static_cast<std::uint32_t>(e);
      any_clock = true;
    }
    if (!any_clock) return;
    // The signals all of whose uses are clock pins or equations of such
    // signals: every signal with a use, less those that reach data, found
    // from the data uses back through the equations that make them.
    std::vector<bool> used(s.names.size());
    for_each_use(s, pins, [&](const Use& use) { used[use.name] = true; });
    // The equations that make each name, made_by[made_start[n]] on, in
    // one list.
    std::vector<std::uint32_t> made_start(s.names.size() + 1);
    for (std::size_t q = 0; q < s.equations.size(); ++q)
      ++made_start[s.equations[q].output + 1];
    for (std::size_t n = 0; n < s.names.size(); ++n)
      made_start[n + 1] += made_start[n];
    std::vector<std::uint32_t> made_by(s.equations.size());
    {
      std::vector<std::uint32_t> next(made_start.begin(), made_start.end() - 1);
      for (std::size_t q = 0; q < s.equations.size(); ++q)
        made_by[next[s.equations.output(q)]++] = static_cast<std::uint32_t>(q);
    }
    std::vector<bool> reaches_data(s.names.size());
    std::vector<NameId> work;
    auto mark = [&](NameId name) {
      if (!reaches_data[name]) {
        reaches_data[name] = true;
        work.push_back(name);
      }
    };
    for (const Use& use : pins)
      if (!use.clock_pin) mark(use.name);
    for (std::size_t q = 0; q < s.equations.size(); ++q)
      if (!used[s.equations[q].output]) mark(s.equations[q].output);
    while (!work.empty()) {
      const NameId name = work.back();
      work.pop_back();
      for (std::size_t m = made_start[name]; m < made_start[name + 1]; ++m) {
        const std::size_t q = made_by[m];
        for (std::size_t i = s.equations.first_input(q); i < s.inputs_end(q);
             ++i)
          mark(s.inputs[i].name);
      }
    }
    std::vector<bool> reported(s.names.size());
    for_each_use(s, pins, [&](const Use& use) {
      if (clock[use.name] == none || use.clock_pin) return;
      if (use.equation != no_equation &&
          !reaches_data[s.equations[use.equation].output])
        return;
      if (reported[use.name]) return;
      reported[use.name] = true;
      add(s.place(use.offset), Severity::note, "clock-as-data",
          shown(s.names.text(use.name)) +
              " is the clock of the storage element at " +
              where(s.place(s.elements[clock[use.name]].pragma)) +
              " and is used here as data");
    });
  }

  // Which names the design knows outside a storage body: a port of the
  // index, a name of an equation, a pin of an element. The body check asks
  // it where a body's places stand one against one: a pin's signal is
  // known, a node's name is not.
  struct KnownNames {
    static constexpr std::size_t none = SIZE_MAX;
    std::vector<bool> outside;  // by the index or an equation
    // The first element with the name at a pin, and whether another has.
    std::vector<std::size_t> first_element;
    std::vector<bool> in_two;
    bool at(NameId n, std::size_t element) const {
      return outside[n] || in_two[n] ||
             (first_element[n] != none && first_element[n] != element);
    }
  };
  KnownNames known_names(const Statements& s) const {
    KnownNames known{std::vector<bool>(s.names.size()),
                     std::vector<std::size_t>(s.names.size(), KnownNames::none),
                     std::vector<bool>(s.names.size())};
    if (gives_ports(index_, path_))
      for (std::size_t n = 0; n < s.names.size(); ++n) {
        const std::string_view name = s.names.text(static_cast<NameId>(n));
        known.outside[n] = index_.input_names.contains(name) ||
                           index_.output_names.contains(name);
      }
    for (std::size_t q = 0; q < s.equations.size(); ++q)
      known.outside[s.equations[q].output] = true;
    for (std::size_t i = 0; i < s.inputs.size(); ++i)
      known.outside[s.inputs[i].name] = true;
    for (std::size_t e = 0; e < s.elements.size(); ++e) {
      const Element& element = s.elements[e];
      for (std::size_t i = element.first_name; i < s.names_end(e); ++i) {
        const BodyName& name = s.body_names[i];
        if (pin_use(element, name, i - element.first_name) == PinUse::none)
          continue;
        std::size_t& first = known.first_element[name.name];
        if (first == KnownNames::none)
          first = e;
        else if (first != e)
          known.in_two[name.name] = true;
      }
    }
    return known;
  }

  void check_bodies(const Statements& s) {
    if (s.elements.empty()) return;
    const KnownNames known = known_names(s);
    for (std::size_t e = 0; e < s.elements.size(); ++e) {
      const Element& element = s.elements[e];
      const int kind = element.code - first_storage_token;
      std::vector<PlacedName> names;
      for (std::size_t i = element.first_name; i < s.names_end(e); ++i) {
        const BodyName& name = s.body_names[i];
        const Place at = s.place(name.offset);
        names.push_back({s.names.text(name.name), at.line, at.column,
                         known.at(name.name, e)});
      }
      for (Finding& f : check_body(path_, kind, names,
                                   roles_[static_cast<std::size_t>(kind)]))
        findings_.push_back(std::move(f));
    }
  }

  const std::string path_;
  const PortIndex& index_;
  std::span<const std::string_view> roles_;
  std::vector<std::string> pragmas_;
  std::vector<Finding> findings_;
};

}  // namespace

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

// d[i][j] is the distance between the first i bytes of a and the first j of b. Time and memory
// grow with the product of the two sizes.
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
      // Two neighbouring bytes in swapped order cost 1 instead of 2: "ab" and "ba" are at distance
      // 1.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[n][m];
}

// Gives the same distance as edit_distance as long as it is within limit, and limit + 1 for
// anything larger. Only a band of cells around the diagonal is computed, in three rows instead of
// a whole table.
std::size_t edit_distance_within(std::string_view a, std::string_view b,
                                 std::size_t limit) {
  const std::size_t n = a.size(), m = b.size();
  const std::size_t over = limit + 1;
  if ((n > m ? n - m : m - n) > limit) return over;
  // Three rows, i - 2 to i; cells outside the band count as over.
  std::vector<std::size_t> rows(3 * (m + 1), over);
  // The rows are used in rotation, so row i overwrites row i - 3.
  auto row = [&](std::size_t i) { return rows.data() + (i % 3) * (m + 1); };
  for (std::size_t j = 0; j <= std::min(m, limit); ++j) row(0)[j] = j;
  for (std::size_t i = 1; i <= n; ++i) {
    std::size_t* const d = row(i);
    const std::size_t* const up = row(i - 1);
    // i + 1 and i - 2 leave the same remainder by 3, and this form does not go below zero when i
    // is 1.
    const std::size_t* const up2 = row(i + 1);  // i - 2
    // The row still holds the values of three rounds ago; left in place, they would be read as
    // cells just outside the band.
    std::fill(d, d + m + 1, over);
    // A cell further than limit from the diagonal needs more than limit insertions or deletions.
    // With limit 2, row 5 covers columns 3 to 7.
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
    // Costs do not fall from row to row, so the result is already over. A swap cannot jump across
    // such a row: a cell of row i - 2 low enough to matter would have given one within the limit
    // in row i - 1, on the same diagonal.
    if (best > limit) return over;
  }
  return row(n)[m];
}

PortIndex load_index(const std::string& path) {
  return load_index(path, open_to_read);
}

std::vector<Finding> check_design(const Design& design, const PortIndex& index,
                                  std::span<const std::string_view> roles) {
  RawBytes raw;
  raw.feed(design.bytes);
  raw.finish();
  PlacedScanner scanner(design.bytes);
  return Checker(design.path, index, roles).run(scanner, raw);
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
  // No further than the file's size when it was opened: a design that
  // keeps growing is not followed. The bytes themselves are looked at
  // first, a block at a time.
  const auto size = static_cast<std::uint64_t>(st.st_size);
  RawBytes raw;
  {
    const std::size_t block_size = 1 << 16;
    const std::unique_ptr<char[]> block(new char[block_size]);
    for (std::uint64_t done = 0; done < size;) {
      const std::size_t want = static_cast<std::size_t>(
          std::min<std::uint64_t>(block_size, size - done));
      const ssize_t got =
          ::pread(fd, block.get(), want, static_cast<off_t>(done));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        const int error = errno;
        ::close(fd);
        return unreadable("cannot read the file: " +
                          std::string(std::strerror(error)));
      }
      if (got == 0) break;
      raw.feed(std::string_view(block.get(), static_cast<std::size_t>(got)));
      done += static_cast<std::uint64_t>(got);
    }
    raw.finish();
  }
  PlacedScanner scanner(fd);
  scanner.read_at_most(size);
  std::vector<Finding> findings =
      Checker(path, index, storage_roles).run(scanner, raw);
  ::close(fd);
  return findings;
}

}  // namespace kestrane::check
