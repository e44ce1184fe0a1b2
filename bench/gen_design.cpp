// Writes large design descriptions for the benchmarks. Every file it writes
// is a valid input, and the same kind, seed and size give the same bytes.
//
//   kestrane_gen KIND [--size SIZE | --count N] [--seed N] [OUTPUT]
//
// SIZE is a byte count with an optional K, M or G (powers of 1000); the file
// ends with the first statement that reaches it. Without OUTPUT the text
// goes to standard output.

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "crafted_names.h"
#include "language/storage_kinds.h"
#include "language/storage_races.h"
#include "language/storage_readings.h"

namespace {

using kestrane::pin_layouts;
using kestrane::PinLayout;
using kestrane::storage_kinds;
using kestrane::StorageKind;

// splitmix64: tiny, fast, and the same sequence everywhere, unlike the
// standard distributions.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}

  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  // Uniform in [0, n), n > 0.
  std::uint64_t below(std::uint64_t n) {
    return static_cast<std::uint64_t>(
        (static_cast<unsigned __int128>(next()) * n) >> 64);
  }
  int between(int low, int high) {
    return low +
           static_cast<int>(below(static_cast<std::uint64_t>(high - low + 1)));
  }
  bool percent(int p) {
    return below(1000) < static_cast<std::uint64_t>(p * 10);
  }
  bool permille(int p) { return below(1000) < static_cast<std::uint64_t>(p); }

 private:
  std::uint64_t state_;
};

class Writer {
 public:
  explicit Writer(std::FILE* file) : file_(file), buffer_(new char[size_]) {}

  void put(char c) {
    if (used_ == size_) drain();
    buffer_[used_++] = c;
  }
  void write(std::string_view text) {
    while (!text.empty()) {
      if (used_ == size_) drain();
      std::size_t n = std::min(text.size(), size_ - used_);
      std::memcpy(buffer_.get() + used_, text.data(), n);
      used_ += n;
      text.remove_prefix(n);
    }
  }
  void number(std::uint64_t value) {
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    write(std::string_view(digits, static_cast<std::size_t>(end - digits)));
  }
  // A name made of a prefix and a number, such as pi17.
  void name(std::string_view prefix, std::uint64_t value) {
    write(prefix);
    number(value);
  }
  std::uint64_t written() const { return flushed_ + used_; }
  bool finish() {
    drain();
    return !failed_ && std::fflush(file_) == 0;
  }

 private:
  void drain() {
    if (used_ > 0 && std::fwrite(buffer_.get(), 1, used_, file_) != used_)
      failed_ = true;
    flushed_ += used_;
    used_ = 0;
  }

  static constexpr std::size_t size_ = std::size_t{1} << 20;
  std::FILE* file_;
  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
  std::uint64_t flushed_ = 0;
  bool failed_ = false;
};

// Words of comment lines. None starts a pragma or a section marker.
constexpr std::string_view words[] = {
    "counter", "state", "next",     "enable", "carry",  "decode", "mux",
    "select",  "bus",   "register", "load",   "shift",  "output", "input",
    "reset",   "clock", "stage",    "alu",    "opcode", "flag",   "zero",
    "x=a&b;",  "(a|b)", "#",        "*",      "--",     "{",      "}",
    "t-1",     "\\",    "0",        "1",      "!",      "q(3)",   "v2.1"};

// The parse stack holds about 10000 entries; keep every equation this far
// below the limit.
constexpr int stack_budget = 9800;

class Generator {
 public:
  Generator(Writer& out, std::uint64_t seed)
      : out_(out), random_(seed), crafted_(Random(~seed).next()) {
    for (int i = 0; i < 200; ++i) long_names_.push_back(make_long_name());
  }

  // Equations of 3 to 12 literals over 5000 inputs.
  void combinational() { small_equation(5000, 2); }

  // Every name new: what a reader that keeps the names holds most of.
  void fresh_names() {
    const std::uint64_t e = equations_++;
    out_.name("f", e);
    out_.write(" = ");
    out_.name("a", e);
    out_.write(" & !");
    out_.name("b", e);
    out_.write(" | ");
    out_.name("c", e);
    out_.write(";\n");
  }

  // Storage elements of every kind in turn, with some equations.
  void storage() {
    if (random_.percent(10))
      small_equation(5000, 1);
    else
      storage_element(elements_ % storage_kinds.size());
  }

  // Flip-flops of the kinds whose set or reset races the clock, eight to a
  // gated clock of clk, their set and reset both at a link of one of two
  // long chains of equations: one from por, one from clk itself, whose
  // elements the race check notes.
  void racing_resets() {
    static const std::vector<std::size_t> racing = [] {
      std::vector<std::size_t> k;
      for (std::size_t i = 0; i < storage_kinds.size(); ++i)
        if (!kestrane::storage_races[i].empty()) k.push_back(i);
      return k;
    }();
    const std::uint64_t e = elements_;
    const std::string group = std::to_string(e / 8);
    if (e % 8 == 0) out_.write("g" + group + " = clk & en" + group + ";\n");
    const std::string chain = e % 2 == 1 ? "b" : "a";
    link_ = chain + std::to_string(e);
    if (e < 2)
      out_.write(link_ + (e == 1 ? " = clk & por;\n" : " = por;\n"));
    else
      out_.write(link_ + " = " + chain + std::to_string(e - 2) + " | x" +
                 std::to_string(e % 5000) + ";\n");
    gated_ = "g" + group;
    enable_name_ = "en" + group;
    clock_ = gated_;
    enable_ = enable_name_;
    set_and_reset_ = link_;
    storage_element(racing[e % racing.size()]);
    clock_ = enable_ = set_and_reset_ = {};
  }

  // Latches, each clocked by a name of its own: 16 characters that all
  // collide under an unkeyed hash, or random ones of the same shape.
  void crafted_clocks() { latch_clocked_by(crafted_name()); }
  void random_clocks() { latch_clocked_by(random_name()); }

  // Latches clocked by extended names whose 8-byte words differ only in
  // their top bits, flipped an even number of times: they collide under
  // any multiply-and-xor hash, whatever its seed.
  void flipped_clocks() { latch_clocked_by(flipped_name()); }

  // Products of product_width inputs that are such names, one name a
  // statement.
  void crafted_inputs() { product_input(crafted_name()); }
  void random_inputs() { product_input(random_name()); }

  // Ends what the statements left open.
  void finish() {
    if (inputs_ > 0) out_.write(";\n");
    inputs_ = 0;
  }

  // Comment lines with braces, section markers, skipped sections and
  // a few equations.
  void comments() {
    int pick = random_.between(0, 999);
    if (pick < 850)
      comment_line(160);
    else if (pick < 880)
      out_.write(random_.percent(50) ? "{\n" : "}\n");
    else if (pick < 900)
      state_marker();
    else if (pick < 910)
      skipped_section();
    else
      small_equation(5000, 1);
  }

  // Equations over very long names, index lists, time suffixes and
  // extended names.
  void long_names() {
    out_.write(long_names_[random_.below(long_names_.size())]);
    out_.write(" = ");
    int literals = random_.between(3, 12);
    int products = random_.between(1, std::min(literals, 4));
    for (int p = 0; p < products; ++p) {
      if (p > 0) out_.write(" | ");
      int factors = literals / products + (p < literals % products ? 1 : 0);
      for (int f = 0; f < factors; ++f) {
        if (f > 0) out_.write(" & ");
        if (random_.percent(30)) out_.put('!');
        long_operand();
      }
    }
    out_.write(";\n");
  }

  // Equations nested up to about 2400 parentheses deep.
  void deep() {
    out_.name("deep", equations_++);
    out_.write(" = ");
    int levels = random_.between(200, 2400);
    // Entries on the parse stack: the statement so far, then per level at
    // least E2, E4, "(" and F4, more for a negation or an operand before it.
    int stack = 5;
    std::vector<char> closers;
    closers.reserve(static_cast<std::size_t>(levels));
    for (int level = 0; level < levels; ++level) {
      int pick = random_.between(0, 99);
      int cost = 4;
      if (pick < 10 && stack + 9 + 20 < stack_budget) {
        input_literal(5000);
        out_.write(" & ");
        cost += 2;
      } else if (pick < 20 && stack + 12 + 20 < stack_budget) {
        input_literal(5000);
        out_.write(" | ");
        cost += 4;
      } else if (pick < 30) {
        out_.put('!');
        cost += 1;
      }
      if (stack + cost + 20 >= stack_budget) break;
      stack += cost;
      out_.put('(');
      closers.push_back(static_cast<char>(random_.between(0, 9)));
    }
    small_sum(random_.between(1, 4), 5000, 0);
    for (auto it = closers.rbegin(); it != closers.rend(); ++it) {
      out_.put(')');
      if (*it == 0) {
        out_.write(" & ");
        input_literal(5000);
      } else if (*it == 1) {
        out_.write(" | ");
        input_literal(5000);
      }
    }
    out_.write(";\n");
  }

  // One equation of 2000 products over 1000 inputs.
  void wide() {
    out_.name("wide", equations_++);
    out_.write(" =\n");
    for (int p = 0; p < 2000; ++p) {
      if (p > 0) out_.write(" |\n");
      // Every input occurs: the first literal walks through all of them.
      int literals = random_.between(2, 8);
      for (int f = 0; f < literals; ++f) {
        if (f > 0) out_.write(" & ");
        if (random_.percent(40)) out_.put('!');
        out_.name("v", f == 0 ? static_cast<std::uint64_t>(p % 1000)
                              : random_.below(1000));
      }
    }
    out_.write(";\n");
  }

  // Small statements of every sort, in the proportions of an ordinary
  // design.
  void ordinary() {
    int pick = random_.between(0, 999);
    if (pick < 680)
      small_equation(5000, 2);
    else if (pick < 780)
      storage_element(random_.below(storage_kinds.size()));
    else if (pick < 900)
      comment_line(80);
    else if (pick < 920)
      out_.write(random_.percent(50) ? "{\n" : "}\n");
    else if (pick < 930)
      state_marker();
    else if (pick < 935)
      skipped_section();
    else if (pick < 985)
      indexed_equation();
    else
      nested_equation();
  }

 private:
  void input_literal(int inputs) {
    if (random_.percent(30)) out_.put('!');
    out_.name("pi", random_.below(static_cast<std::uint64_t>(inputs)));
  }

  // Products joined by "|" over `literals` literals; with depth left, some
  // factors are parenthesised sums of their own.
  void small_sum(int literals, int inputs, int depth) {
    int products = random_.between(1, std::min(literals, 4));
    for (int p = 0; p < products; ++p) {
      if (p > 0) out_.write(" | ");
      int share = literals / products + (p < literals % products ? 1 : 0);
      small_product(share, inputs, depth);
    }
  }

  void small_product(int literals, int inputs, int depth) {
    bool first = true;
    while (literals > 0) {
      if (!first) out_.write(" & ");
      first = false;
      if (literals >= 2 && depth > 0 && random_.percent(20)) {
        int inner = random_.between(2, std::min(literals, 4));
        if (random_.percent(30)) out_.put('!');
        out_.put('(');
        small_sum(inner, inputs, depth - 1);
        out_.put(')');
        literals -= inner;
      } else {
        input_literal(inputs);
        --literals;
      }
    }
  }

  void small_equation(int inputs, int depth) {
    out_.name("n", equations_++);
    out_.write(" = ");
    small_sum(random_.between(3, 12), inputs, depth);
    out_.write(";\n");
  }

  // An equation whose names carry index lists, time suffixes or backslash
  // delimiters, all short.
  void indexed_equation() {
    out_.name("r", equations_++);
    out_.write("(t) = ");
    int literals = random_.between(2, 6);
    for (int f = 0; f < literals; ++f) {
      if (f > 0) out_.write(random_.percent(50) ? " & " : " | ");
      if (random_.percent(30)) out_.put('!');
      int pick = random_.between(0, 4);
      if (pick == 0) {
        out_.name("bus", random_.below(64));
        out_.put('(');
        out_.number(random_.below(32));
        out_.put(')');
      } else if (pick == 1) {
        out_.name("m", random_.below(256));
        out_.write("(t,");
        out_.number(random_.below(8));
        out_.put(',');
        out_.number(random_.below(8));
        out_.put(')');
      } else if (pick == 2) {
        out_.name("pi", random_.below(5000));
        out_.write(random_.percent(50) ? "(t)" : "(t-1)");
      } else if (pick == 3) {
        out_.write("\\reg ");
        out_.number(random_.below(100));
        out_.write("#q\\");
      } else {
        out_.name("pi", random_.below(5000));
      }
    }
    out_.write(";\n");
  }

  // An equation a few parentheses deep.
  void nested_equation() {
    out_.name("p", equations_++);
    out_.write(" = ");
    int levels = random_.between(2, 8);
    for (int level = 0; level < levels; ++level) {
      input_literal(5000);
      out_.write(random_.percent(50) ? " & " : " | ");
      if (random_.percent(30)) out_.put('!');
      out_.put('(');
    }
    small_sum(random_.between(2, 5), 5000, 0);
    for (int level = 0; level < levels; ++level) out_.put(')');
    out_.write(";\n");
  }

  std::string_view crafted_name() {
    if (!crafted_.next(name_)) std::abort();  // billions before that
    return std::string_view(name_, sizeof name_);
  }

  // The name's text as the scanner keeps it opens with two backslashes and
  // six more bytes, so the flipped words stand at whole words of it.
  std::string_view flipped_name() {
    constexpr int words = 20;  // 2^19 names
    while (__builtin_popcountll(flip_pattern_) % 2 != 0) ++flip_pattern_;
    flipped_ = "\\wwwwww";
    for (int w = 0; w < words; ++w) {
      flipped_.append(7, 'w');
      flipped_ += (flip_pattern_ >> w & 1) ? '\xF7' : 'w';
    }
    flipped_ += "wwwwww\\";
    ++flip_pattern_;
    return flipped_;
  }

  std::string_view random_name() {
    using kestrane::bench::identifier_chars;
    name_[0] =
        identifier_chars[random_.below(kestrane::bench::identifier_lead)];
    for (std::size_t i = 1; i < sizeof name_; ++i)
      name_[i] = identifier_chars[random_.below(identifier_chars.size())];
    return std::string_view(name_, sizeof name_);
  }

  void latch_clocked_by(std::string_view clock) {
    // A body that names its clock once, as the name of a statement does.
    static const std::size_t latch = kind_of("latch(CE,C_high,D)");
    clock_ = clock;
    storage_element(latch);
    clock_ = {};
  }

  // A product takes two stack entries a literal, a factor and its "&".
  static constexpr std::uint64_t product_width = 4000;

  void product_input(std::string_view name) {
    if (inputs_ == 0) {
      out_.name("product", equations_++);
      out_.write(" = ");
    } else {
      out_.write(inputs_ % 8 == 0 ? " &\n  " : " & ");
    }
    if (random_.percent(30)) out_.put('!');
    out_.write(name);
    if (++inputs_ == product_width) finish();
  }

  static std::size_t kind_of(std::string_view pragma) {
    std::size_t kind = 0;
    while (storage_kinds[kind].pragma != pragma) ++kind;
    return kind;
  }

  // The pragma line and the body of storage_kinds[kind], iN replaced by the
  // name of the pin or node that the kind's reading gives it.
  void storage_element(std::size_t kind) {
    const StorageKind& k = storage_kinds[kind];
    const PinLayout& layout = pin_layouts[kind];
    std::uint64_t e = elements_++;
    out_.write("--");
    int blanks = random_.between(0, 9);
    if (blanks >= 8) out_.put('\t');
    if (blanks >= 7) out_.put(' ');
    out_.write(k.pragma);
    out_.put('\n');
    // Spaced as the table writes the bodies: none after "!" and "(", none
    // before ")", and each equation on a line of its own.
    int previous = ';';
    kestrane::for_each_body_item(static_cast<int>(kind),
                                 [&](const kestrane::BodyItem& item) {
                                   if (previous != ';' && previous != '!' &&
                                       previous != '(' && item.token != ')')
                                     out_.put(' ');
                                   if (item.token == kestrane::NAME)
                                     pin_name(kind, layout, item.position, e);
                                   else
                                     out_.write(item.text);
                                   if (item.token == ';') out_.put('\n');
                                   previous = item.token;
                                 });
  }

  // The name at a body position, as the kind's reading says: a node of the
  // body is named by the position of the equation that defines it, a pin by
  // what it connects.
  void pin_name(std::size_t kind, const PinLayout& layout, int position,
                std::uint64_t e) {
    const std::string_view role =
        kestrane::reading_role(kestrane::storage_readings[kind], position);
    if (const int node = kestrane::role_node(role)) {
      out_.name("w", e);
      out_.put('_');
      out_.number(static_cast<std::uint64_t>(node));
      return;
    }
    int p = 0;
    while (layout.names[static_cast<std::size_t>(p)] != role ||
           kestrane::reading_role(
               kestrane::storage_readings[kind],
               layout.positions[static_cast<std::size_t>(p)]) != role)
      ++p;
    if (p == layout.clock_pin && !clock_.empty())
      out_.write(clock_);
    else if (p == layout.clock_pin)
      out_.name("clk", e % 16);
    else if ((role == "s" || role == "r") && !set_and_reset_.empty())
      out_.write(set_and_reset_);
    else if (role == "ce" && !enable_.empty())
      out_.write(enable_);
    else if (role == "ce")
      out_.name("en", e % 64);
    else if (role == "r")
      out_.name("rst", e % 4);
    else if (role == "s")
      out_.name("set", e % 4);
    else
      out_.name(role, e);
  }

  // "--" and words, up to about `longest` characters.
  void comment_line(int longest) {
    out_.write("--");
    int length = random_.between(0, longest);
    if (length > 0 && random_.percent(80)) out_.put(' ');
    int used = 0;
    while (used < length) {
      std::string_view word = words[random_.below(std::size(words))];
      if (used > 0) out_.put(' ');
      out_.write(word);
      used += static_cast<int>(word.size()) + 1;
    }
    out_.put('\n');
  }

  void state_marker() {
    out_.write(random_.percent(50) ? "-- equal for state s"
                                   : "--equal for state s");
    out_.number(random_.below(1000));
    out_.put('\n');
  }

  // A section from "--equals for" to "--equals for states": its lines are
  // read over and yield one marker.
  void skipped_section() {
    out_.write("--equals for outputs\n");
    int lines = random_.between(1, 5);
    for (int l = 0; l < lines; ++l) {
      if (random_.percent(50))
        comment_line(60);
      else
        small_equation(5000, 1);
    }
    out_.write(random_.percent(50) ? "-- equals for states\n"
                                   : "--equals for states\n");
  }

  // Letters, digits and "_", 50 to 3000 characters, starting with a letter.
  std::string make_long_name() {
    static constexpr std::string_view chars =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_";
    std::string name = "sig_";
    int length = random_.percent(80) ? random_.between(50, 300)
                                     : random_.between(300, 3000);
    while (static_cast<int>(name.size()) < length)
      name += chars[random_.below(chars.size())];
    return name;
  }

  void long_operand() {
    int pick = random_.between(0, 99);
    if (pick < 45) {
      out_.write(long_names_[random_.below(long_names_.size())]);
    } else if (pick < 70) {
      // A name with an index list, now and then a long one.
      out_.write(long_names_[random_.below(long_names_.size())]);
      out_.put('(');
      if (random_.percent(20)) out_.write(random_.percent(50) ? "t," : "t-1,");
      int items = random_.percent(10) ? random_.between(50, 2000)
                                      : random_.between(1, 8);
      for (int i = 0; i < items; ++i) {
        if (i > 0) out_.put(',');
        if (random_.percent(10))
          out_.name("k", random_.below(16));
        else
          out_.number(random_.below(10000));
      }
      out_.put(')');
    } else if (pick < 85) {
      out_.write(long_names_[random_.below(long_names_.size())]);
      out_.write(random_.percent(50) ? "(t)" : "(t-1)");
    } else {
      // An extended name: any characters but a lone backslash.
      static constexpr std::string_view chars =
          "abcdefghijklmnopqrstuvwxyz0123456789 #&|+.[]";
      out_.put('\\');
      int length = random_.between(10, 400);
      for (int i = 0; i < length; ++i) {
        if (random_.permille(5))
          out_.write("\\\\");
        else
          out_.put(chars[random_.below(chars.size())]);
      }
      out_.put('\\');
    }
  }

  Writer& out_;
  Random random_;
  std::uint64_t equations_ = 0;
  std::uint64_t elements_ = 0;
  std::vector<std::string> long_names_;
  kestrane::bench::CraftedNames crafted_;
  std::string flipped_;
  std::uint64_t flip_pattern_ = 0;
  char name_[16];
  std::string_view clock_;          // when set, the clock of the next element
  std::string_view set_and_reset_;  // and its set and reset, and
  std::string_view enable_;         // its enable, in racing_resets
  std::string gated_, enable_name_, link_;
  std::uint64_t inputs_ = 0;  // of the open product
};

struct Kind {
  std::string_view name;
  void (Generator::*statement)();
  std::uint64_t default_count;  // statements when no size is given, or 0
  std::uint64_t default_size;   // bytes otherwise
};

constexpr std::uint64_t mega = 1000 * 1000;

constexpr Kind kinds[] = {
    {"combinational", &Generator::combinational, 300000, 0},
    {"fresh-names", &Generator::fresh_names, 0, 24 * mega},
    {"storage", &Generator::storage, 0, 24 * mega},
    {"comments", &Generator::comments, 0, 24 * mega},
    {"long-names", &Generator::long_names, 0, 24 * mega},
    {"deep", &Generator::deep, 0, 24 * mega},
    {"wide", &Generator::wide, 1, 0},
    {"ordinary", &Generator::ordinary, 0, 24 * mega},
    {"crafted-clocks", &Generator::crafted_clocks, 100000, 0},
    {"random-clocks", &Generator::random_clocks, 100000, 0},
    {"flipped-clocks", &Generator::flipped_clocks, 100000, 0},
    {"crafted-inputs", &Generator::crafted_inputs, 100000, 0},
    {"random-inputs", &Generator::random_inputs, 100000, 0},
    {"racing-resets", &Generator::racing_resets, 100000, 0},
};

int usage() {
  std::fprintf(stderr,
               "usage: kestrane_gen KIND [--size SIZE | --count N] [--seed N] "
               "[OUTPUT]\nkinds:");
  for (const Kind& k : kinds)
    std::fprintf(stderr, " %.*s", static_cast<int>(k.name.size()),
                 k.name.data());
  std::fprintf(stderr, "\n");
  return 2;
}

// A decimal count with an optional K, M or G.
bool parse_amount(std::string_view text, std::uint64_t& value) {
  std::uint64_t scale = 1;
  if (!text.empty()) {
    char last = text.back();
    if (last == 'K' || last == 'k') scale = 1000;
    if (last == 'M' || last == 'm') scale = mega;
    if (last == 'G' || last == 'g') scale = 1000 * mega;
    if (scale != 1) text.remove_suffix(1);
  }
  auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty())
    return false;
  value *= scale;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const Kind* kind = nullptr;
  for (const Kind& k : kinds)
    if (k.name == argv[1]) kind = &k;
  if (!kind) return usage();

  std::uint64_t size = 0, count = 0, seed = 1;
  const char* output = nullptr;
  for (int i = 2; i < argc; ++i) {
    std::string_view arg = argv[i];
    bool has_value = i + 1 < argc;
    if (arg == "--size" && has_value) {
      if (!parse_amount(argv[++i], size)) return usage();
    } else if (arg == "--count" && has_value) {
      if (!parse_amount(argv[++i], count)) return usage();
    } else if (arg == "--seed" && has_value) {
      if (!parse_amount(argv[++i], seed)) return usage();
    } else if (!output && !arg.starts_with("--")) {
      output = argv[i];
    } else {
      return usage();
    }
  }
  if (size > 0 && count > 0) return usage();
  if (size == 0 && count == 0) {
    count = kind->default_count;
    size = kind->default_size;
  }

  std::FILE* file = output ? std::fopen(output, "wb") : stdout;
  if (!file) {
    std::fprintf(stderr, "kestrane_gen: cannot create %s\n", output);
    return 1;
  }
  Writer out(file);
  Generator generator(out, seed);
  if (count > 0) {
    for (std::uint64_t i = 0; i < count; ++i) (generator.*kind->statement)();
  } else {
    while (out.written() < size) (generator.*kind->statement)();
  }
  generator.finish();
  bool ok = out.finish();
  if (output && std::fclose(file) != 0) ok = false;
  if (!ok) {
    std::fprintf(stderr, "kestrane_gen: cannot write %s\n",
                 output ? output : "standard output");
    return 1;
  }
  return 0;
}
