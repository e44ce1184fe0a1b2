#include "checker/source_scan.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "hashing/name_hash.h"
#include "language/action_points.h"
#include "language/storage_kinds.h"
#include "language/token_spellings.h"
#include "parse_engine.h"
#include "parse_tables.h"
#include "parser/parse_stack.h"
#include "parser/silent_sink.h"

namespace kestrane::check {

namespace {

namespace pt = parse_tables;

bool is_pragma(int code) {
  return code >= first_storage_token &&
         code < first_storage_token + storage_kind_count;
}

// A name's first 8 bytes, or all of a shorter one with its length, in two
// overlapping loads that read no byte outside it.
std::uint64_t first_word(std::string_view name) {
  const char* p = name.data();
  const std::size_t n = name.size();
  std::uint32_t low, high;
  if (n >= 8) return hashing::load64(p);
  if (n >= 4) {
    std::memcpy(&low, p, 4);
    std::memcpy(&high, p + n - 4, 4);
    return low | std::uint64_t{high} << 32;
  }
  if (n == 0) return 0;
  return static_cast<unsigned char>(p[0]) |
         static_cast<unsigned char>(p[n / 2]) << 8 |
         static_cast<unsigned char>(p[n - 1]) << 16;
}

// Probes past which a lookup takes the names for made to collide: at half
// load no such probe happens by chance.
constexpr std::size_t long_probe = 64;

// Just after the last byte of a token that ends in last_byte.
Place after(const Place& last, char last_byte) {
  if (last_byte == '\n') return {last.offset + 1, last.line + 1, 1};
  return {last.offset + 1, last.line, last.column + 1};
}

// What the generated engine's sink hands on: the tokens it reads, to the
// watcher and to the statements, and the action points, which say what
// each name is.
class Collector {
 public:
  Collector(PlacedScanner& scanner, TokenWatcher& watcher, DesignRead& read)
      : scanner_(scanner), watcher_(watcher), read_(read) {
    scanner_.echo_into(&echoed_);
  }

  int next() {
    if (tokens_ > 0)
      previous_end_ = after(scanner_.place().last, scanner_.source().back());
    last_code_ = scanner_.next();
    if (last_code_ <= 0) return last_code_ = 0;
    ++tokens_;
    read_.any_token = true;
    const int code = last_code_;
    const std::string_view text = code == NAME || code == COMMENT
                                      ? std::string_view(scanner_.text())
                                      : std::string_view();
    watcher_.token(code, scanner_.place(), text, scanner_.source(), echoed_);
    echoed_.clear();
    if (stopped_) return code;
    statement_.push_back(static_cast<std::uint16_t>(code));
    Statements& s = read_.statements;
    const Place& first = scanner_.place().first;
    s.lines.note(first);
    if (is_pragma(code)) {
      s.elements.push_back({code, first.offset, s.body_names.size()});
      in_element_ = true;
    } else if (code == NAME && in_element_) {
      s.body_names.push_back(
          {s.names.intern(scanner_.text()), -1, first.offset});
    }
    return code;
  }

  void action(ActionPoint point, int pin) {
    Statements& s = read_.statements;
    switch (point) {
      case ActionPoint::S1:
      case ActionPoint::S2:
      case ActionPoint::S3:
      case ActionPoint::S4:
        // A statement has ended: the next token begins one.
        statement_.clear();
        in_element_ = false;
        break;
      case ActionPoint::E1:
        statement_.assign(1, NAME);
        s.equations.push_back({s.names.intern(scanner_.text()),
                               scanner_.place().first.offset, s.inputs.size()});
        break;
      case ActionPoint::F1:
      case ActionPoint::F6:
        s.inputs.push_back(
            {s.names.intern(scanner_.text()), scanner_.place().first.offset});
        break;
      case ActionPoint::Pin:
        s.body_names.back().pin = pin;
        break;
      default:
        break;
    }
  }

  // The parse stops at the token just read, the end of input where it is
  // 0. What it expected there is searched from the codes of the statement
  // before it.
  void stop() {
    stopped_ = true;
    ParseOutcome& p = read_.parse;
    p.translator_line = scanner_.line();
    p.code = last_code_;
    if (last_code_ > 0) {
      p.place = scanner_.place();
      p.source = scanner_.source();
      p.after_a_token = tokens_ > 1;
      p.previous_end = previous_end_;
      statement_.pop_back();
    } else {
      p.after_a_token = tokens_ > 0;
      if (tokens_ > 0)
        p.previous_end = after(scanner_.place().last, scanner_.source().back());
    }
    const std::vector<int> codes(statement_.begin(), statement_.end());
    p.expected = expected_after(codes);
    statement_ = {};
    if (in_element_) {
      const Statements& s = read_.statements;
      const Element& e = s.elements.back();
      p.body_kind = e.code - first_storage_token;
      std::size_t end = s.body_names.size();
      if (last_code_ == NAME && end > e.first_name) --end;
      for (std::size_t i = e.first_name; i < end; ++i)
        p.body_names.emplace_back(s.names.text(s.body_names[i].name));
    }
  }

 private:
  PlacedScanner& scanner_;
  TokenWatcher& watcher_;
  DesignRead& read_;
  std::string echoed_;
  // The codes since a point where the parse stack held the statement list
  // alone, for the search of what it expected.
  std::vector<std::uint16_t> statement_;
  bool in_element_ = false;
  bool stopped_ = false;  // from then on the tokens are only watched
  int last_code_ = 0;
  std::size_t tokens_ = 0;
  Place previous_end_;
};

class CollectorSink {
 public:
  using Source = Collector;
  explicit CollectorSink(Collector& collector) : c_(collector) {}
  int read_lookahead() { return c_.next(); }
  bool body_token_is(int code) { return read_lookahead() == code; }
  void run_action(ActionPoint point, int, int pin, bool) {
    c_.action(point, pin);
  }
  void run_action_in_room(ActionPoint point, bool) { c_.action(point, 0); }
  bool has_room(std::size_t) const { return true; }
  void sync() {}
  void report_error() { c_.stop(); }

 private:
  Collector& c_;
};

// The tokens of a text, counted, for the engine with no actions.
class CountedTokens {
 public:
  CountedTokens(std::string_view text, TextParse& counts)
      : scanner_(text), counts_(counts) {
    scanner_.echo_into(&echoed_);
  }
  int next() {
    const int code = scanner_.next();
    echoed_.clear();
    const bool logic =
        code == ';' || is_pragma(code) || code == EQUAL_FOR_STATE;
    counts_.statements += logic || code == COMMENT;
    counts_.logic += logic;
    return code;
  }
  const std::string& text() const { return scanner_.text(); }
  long long line() const { return scanner_.line(); }

 private:
  Scanner scanner_;
  TextParse& counts_;
  std::string echoed_;
};

// The parse stack of the search for expected tokens, over the packed
// tables.
class Stack {
 public:
  // Takes terminal t: the reductions it calls for, then its shift. False
  // when the parse cannot take it; accepted tells the end of input taken.
  bool take(unsigned t, bool& accepted) {
    accepted = false;
    for (;;) {
      const unsigned move = pt::move_of(states_.back(), t);
      if (move < pt::state_count) {
        states_.push_back(static_cast<std::uint16_t>(move));
        return true;
      }
      if (move == pt::error_move) return false;
      const unsigned p = move - pt::state_count;
      if (p == 0) return accepted = true;
      const pt::ProductionEntry& production = pt::productions[p];
      states_.resize(states_.size() - production.length);
      states_.push_back(
          static_cast<std::uint16_t>(pt::goto_of(production, states_.back())));
    }
  }

 private:
  std::vector<std::uint16_t> states_{0};
};

}  // namespace

Place Lines::at(std::size_t offset) const {
  auto group = std::upper_bound(
      groups_.begin(), groups_.end(), offset,
      [](std::size_t o, const Group& g) { return o < g.start; });
  // Every offset asked is a token's, whose line was noted.
  if (group == groups_.begin())
    return {offset, 1, static_cast<long long>(offset) + 1};
  const Group& g = *--group;
  const std::size_t end =
      group + 1 == groups_.end() ? starts_.size() : group[1].first;
  // The last line of the group that starts at or before offset.
  std::size_t low = g.first, high = end;
  while (high - low > 1) {
    const std::size_t mid = low + (high - low) / 2;
    if (g.start + starts_[mid].start <= offset)
      low = mid;
    else
      high = mid;
  }
  const Start& line = starts_[low];
  return {offset, g.line + line.line,
          static_cast<long long>(offset - g.start - line.start) + 1};
}

inline std::uint32_t NameTable::hash_of(std::string_view name) const {
  return strong_ ? hashing::strong_hash(name)
                 : hashing::quick_hash(name, first_word(name));
}

NameId NameTable::intern(std::string_view name) {
  if (2 * (size() + 1) > slots_.size()) {
    std::size_t slot_count = std::max<std::size_t>(64, 2 * slots_.size());
    while (slot_count < 2 * (size() + 1)) slot_count *= 2;
    rebuild(slot_count);
  }
  for (;;) {
    const std::size_t mask = slots_.size() - 1;
    const std::uint32_t hash = hash_of(name);
    const std::uint8_t tag = tag_of(hash);
    std::size_t probes = 0;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
      const std::uint8_t seen = tags_[at];
      if (seen == 0) {
        // Offsets and numbers of 32 bits: beyond them, memory has run
        // out in all but name.
        if (bytes_.size() + name.size() >= UINT32_MAX) throw std::bad_alloc();
        const auto id = static_cast<NameId>(size());
        std::memcpy(bytes_.extend(name.size()), name.data(), name.size());
        starts_.push_back(static_cast<std::uint32_t>(bytes_.size()));
        tags_[at] = tag;
        slots_[at] = id;
        return id;
      }
      if (seen == tag && text(slots_[at]) == name) return slots_[at];
      if (++probes > long_probe && !strong_) break;
    }
    strong_ = true;
    rebuild(slots_.size());
  }
}

// The old slots go first: every name is placed again from its text, so
// that growth never holds two indexes.
void NameTable::rebuild(std::size_t slot_count) {
  for (;;) {
    slots_ = GrownArray<NameId>();
    tags_ = GrownArray<std::uint8_t>();
    slots_.extend(slot_count);
    std::uint8_t* const tags = tags_.extend(slot_count);
    std::fill(tags, tags + slot_count, std::uint8_t{0});
    const std::size_t mask = slot_count - 1;
    bool placed = true;
    for (NameId id = 0; placed && id < size(); ++id) {
      const std::uint32_t hash = hash_of(text(id));
      std::size_t at = hash & mask;
      for (std::size_t probes = 0; tags[at] != 0; at = (at + 1) & mask)
        if (++probes > long_probe && !strong_) {
          placed = false;
          break;
        }
      if (placed) {
        tags[at] = tag_of(hash);
        slots_[at] = id;
      }
    }
    if (placed) return;
    strong_ = true;
  }
}

DesignRead read_design(PlacedScanner& scanner, TokenWatcher& watcher) {
  DesignRead read;
  Collector collector(scanner, watcher, read);
  const int result = parse_with<CollectorSink>(collector);
  if (result != 0) {
    read.parse.result =
        result == 2 ? ParseOutcome::too_deep : ParseOutcome::syntax_error;
    read.statements = Statements{};
    while (collector.next() > 0) {
    }
  }
  read.unfinished = scanner.unfinished();
  if (read.unfinished) {
    read.unfinished_at = scanner.place().first;
    read.unfinished_source = scanner.source();
  }
  read.end = scanner.end_of_text();
  read.statements.names.close_index();
  return read;
}

TextParse parse_text(std::string_view text) {
  TextParse counts;
  CountedTokens tokens(text, counts);
  counts.accepted = parse_with<SilentSink<CountedTokens>>(tokens) == 0;
  while (tokens.next() > 0) {
  }
  return counts;
}

std::vector<int> expected_after(const std::vector<int>& codes) {
  Stack stack;
  bool accepted = false;
  for (const int code : codes) stack.take(pt::terminal_of(code), accepted);
  // Any token code for each terminal, to name what the parse expected.
  std::vector<int> code_of(pt::terminal_count, -1);
  for (int code = pt::max_token_code; code >= 0; --code)
    code_of[pt::terminal_of(code)] = code;
  std::vector<int> expected;
  for (int t = 0; t < pt::terminal_count; ++t) {
    if (static_cast<unsigned>(t) == pt::undefined_terminal || code_of[t] < 0)
      continue;
    Stack trial = stack;
    if (trial.take(static_cast<unsigned>(t), accepted))
      expected.push_back(code_of[t]);
  }
  return expected;
}

std::string describe_token(int code) {
  if (code <= 0) return "end of file";
  if (is_character_token(code))
    return "'" + std::string(1, static_cast<char>(code)) + "'";
  if (const std::string_view words = pragma_words(code); !words.empty())
    return "'" + std::string(pragma_lead) + std::string(words) + "'";
  switch (code) {
    case NAME:
      return "a name";
    case COMMENT:
      return "a comment";
    default:
      return "a character of no token";
  }
}

}  // namespace kestrane::check
