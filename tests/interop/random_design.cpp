/*
 * Builds random designs as text, each with its entity index, from a seed. Two generators share one
 * source of seeded choices: the first writes combinational equations by recursion through sums,
 * products and factors, the second sets storage statements among equations and tracks which inputs
 * reach which control pins. A generator serves one design, because it collects the names it uses
 * while writing and declares its inputs from them at the end. The choices draw on a single stream,
 * so adding, dropping or reordering one changes what a given seed yields.
 */
#include "random_design.h"

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "language/storage_kinds.h"
#include "language/storage_readings.h"

namespace kestrane::interop {

namespace {

// "A" and "a" are different inputs; x(0) and x(1) are a bus.
const std::vector<std::string> input_pool = {
    "a", "b", "c", "d", "e", "sel", "A", "en", "x(0)", "x(1)", "B1", "_n"};

// Seeded choices, the same on every platform.
class Random {
 public:
  explicit Random(std::uint32_t seed) : rng_(seed) {}

 protected:
  // The C++ standard fixes the output of std::mt19937 but not that of its distributions or of
  // std::shuffle, so a plain remainder is taken instead. The result lies in 0 to n - 1, and n must
  // be positive.
  int below(int n) {
    return static_cast<int>(rng_() % static_cast<unsigned>(n));
  }
  bool chance(int percent) { return below(100) < percent; }

  template <typename T>
  void shuffle(std::vector<T>& v) {
    // Places 0 to i - 1 are still open; the last of them swaps with any one of them, itself
    // included. A vector of fewer than two elements draws nothing from the stream.
    for (std::size_t i = v.size(); i > 1; --i)
      std::swap(v[i - 1],
                v[static_cast<std::size_t>(below(static_cast<int>(i)))]);
  }

 private:
  std::mt19937 rng_;
};

std::string list(const std::vector<std::string>& names) {
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i)
    text += (i ? ", " : "") + names[i];
  return text;
}

class Generator : Random {
 public:
  explicit Generator(std::uint32_t seed) : Random(seed) {}

  GeneratedDesign design(std::uint32_t seed) {
    std::vector<std::string> inputs = input_pool;
    shuffle(inputs);
    // Keeps 1 to 12 of the shuffled names. The pool holds twelve, so this never adds empty ones.
    inputs.resize(1 + below(12));

    std::vector<std::string> statements;
    int wires = below(3);
    std::vector<std::string> wire_names;
    for (int i = 0; i < wires; ++i) {
      std::string w = "w" + std::to_string(i);
      // An internal signal reads only inputs, never another internal signal, and nothing reads an
      // output. The equations therefore form no loop, in whatever order they end up.
      statements.push_back(equation(w, inputs));
      wire_names.push_back(w);
    }
    std::vector<std::string> names = inputs;
    names.insert(names.end(), wire_names.begin(), wire_names.end());
    // At least one, so that y0, named below as the first output, exists.
    int outputs = 1 + below(4);
    std::vector<std::string> output_names;
    for (int i = 0; i < outputs; ++i) {
      std::string y = "y" + std::to_string(i);
      statements.push_back(equation(y, names));
      output_names.push_back(y);
    }
    // Definitions may follow their use.
    shuffle(statements);

    GeneratedDesign g;
    g.first_output = "y0";
    if (chance(50))
      g.source += "-- random design " + std::to_string(seed) + "\n";
    for (const std::string& s : statements) {
      g.source += s;
      if (chance(15))
        g.source +=
            "--" + std::string(chance(50) ? " " : "") + "between statements\n";
    }
    // Has to follow the equations, since they fill used_, from which the inputs are declared.
    g.entity_index = entity_index(seed, inputs, output_names);
    return g;
  }

 private:
  // k split into n positive parts.
  std::vector<int> split(int k, int n) {
    // Needs 1 <= n <= k. Every part starts at 1 and the rest is dealt out one by one: split(5, 3)
    // starts as 1 1 1 and may end as 2 1 2.
    std::vector<int> parts(static_cast<std::size_t>(n), 1);
    for (int rest = k - n; rest > 0; --rest)
      ++parts[static_cast<std::size_t>(below(n))];
    return parts;
  }

  // The name stays empty for a constant and for a group, which is how product tells the factors it
  // may rewrite.
  struct Factor {
    std::vector<std::string> tokens;
    std::string name;  // for a name or a negated name
    bool negated = false;
  };

  // sum: product ("|" product)*, with k literals in all.
  void sum(int k, int depth, std::vector<std::string>& out) {
    // Never more products than literals, because each product needs at least one: k = 3 gives one
    // to three of them.
    int products = k == 1 ? 1 : 1 + below(std::min(k, 4));
    std::vector<int> sizes = split(k, products);
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      if (i) out.push_back("|");
      product(sizes[i], depth, out);
    }
  }

  void product(int k, int depth, std::vector<std::string>& out) {
    std::vector<int> sizes = split(k, 1 + below(k));
    std::vector<Factor> factors;
    for (int s : sizes) factors.push_back(factor(s, depth));
    std::vector<std::size_t> named;
    for (std::size_t i = 0; i < factors.size(); ++i)
      if (!factors[i].name.empty()) named.push_back(i);
    // The same name plain and complemented: a product that is always 0.
    if (named.size() >= 2 && chance(25)) {
      // The rewritten factor is never the first named one, and it stays a single literal, so the
      // count k still holds. With factors a, 1, b, !c the named ones are 0, 2 and 3; drawing 0
      // picks b, which becomes !a.
      const Factor& first = factors[named[0]];
      Factor& other =
          factors[named[1 + static_cast<std::size_t>(
                                below(static_cast<int>(named.size()) - 1))]];
      other.name = first.name;
      other.negated = !first.negated;
      other.tokens = other.negated ? std::vector<std::string>{"!", first.name}
                                   : std::vector<std::string>{first.name};
    }
    for (std::size_t i = 0; i < factors.size(); ++i) {
      if (i) out.push_back("&");
      out.insert(out.end(), factors[i].tokens.begin(), factors[i].tokens.end());
    }
  }

  Factor factor(int k, int depth) {
    Factor f;
    // A single literal is now and then put in parentheses, but from depth 4 on it is always
    // written bare. More than one literal always makes a group.
    if (k == 1 && (depth >= 4 || !chance(8))) {
      int r = below(100);
      // Of 100 draws 12 give a constant, the next 28 (12 to 39) a negated name and the other 60 a
      // plain one.
      if (r < 12) {
        f.tokens = {chance(50) ? "0" : "1"};
      } else {
        f.name = (*names_)[static_cast<std::size_t>(
            below(static_cast<int>(names_->size())))];
        f.negated = r < 40;
        f.tokens = f.negated ? std::vector<std::string>{"!", f.name}
                             : std::vector<std::string>{f.name};
      }
      return f;
    }
    if (chance(40)) f.tokens.push_back("!");
    f.tokens.push_back("(");
    sum(k, depth + 1, f.tokens);
    f.tokens.push_back(")");
    return f;
  }

  std::string equation(const std::string& output,
                       const std::vector<std::string>& names) {
    // Points into the caller's vector for factor to draw from, so it is set anew for each equation
    // and must hold at least one name.
    names_ = &names;
    std::vector<std::string> tokens = {output, "="};
    sum(1 + below(12), 0, tokens);
    tokens.push_back(";");
    std::string text;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
      if (i) {
        int r = below(100);
        // Leaving out the space is possible anywhere, because two names or constants never stand
        // side by side: an operator, a parenthesis or "=" comes between them.
        text += r < 45   ? " "
                : r < 85 ? ""
                : r < 93 ? "\n"
                : r < 97 ? "\t"
                         : "  ";
      }
      text += tokens[i];
      // Operators and constants land here too; entity_index looks up only names of the pool, so
      // they have no effect.
      used_.insert(tokens[i]);
    }
    return text + "\n";
  }

  std::string entity_index(std::uint32_t seed,
                           const std::vector<std::string>& inputs,
                           const std::vector<std::string>& outputs) {
    std::vector<std::string> scalars;
    bool bus = false;
    // Goes through the pool, so inputs are declared in its order and only when used. One used bit
    // is enough to declare the whole bus: a design with x(1) alone still gets both bits.
    for (const std::string& in : input_pool) {
      if (!used_.count(in)) continue;
      if (in.rfind("x(", 0) == 0)
        bus = true;
      else
        scalars.push_back(in);
    }
    // ABC wants at least one input.
    if (scalars.empty() && !bus) scalars.push_back(inputs[0]);
    std::string text = "entity rnd" + std::to_string(seed) + "\n";
    if (!scalars.empty()) text += "input " + list(scalars) + "\n";
    if (bus) text += chance(50) ? "input [1:0] x\n" : "input [0:1] x\n";
    text += "output " + list(outputs) + "\n";
    return text;
  }

  const std::vector<std::string>* names_ = nullptr;
  std::set<std::string> used_;
};

}  // namespace

GeneratedDesign random_design(std::uint32_t seed) {
  return Generator(seed).design(seed);
}

}  // namespace kestrane::interop

namespace kestrane::interop {

namespace {

class SequentialGenerator : Random {
 public:
  explicit SequentialGenerator(std::uint32_t seed) : Random(seed) {}

  GeneratedDesign design(std::uint32_t seed, std::size_t first_kind) {
    std::size_t count = 2 + static_cast<std::size_t>(below(5));
    for (std::size_t e = 0; e < count; ++e)
      elements_.push_back(element(
          e, e == 0 ? first_kind
                    : static_cast<std::size_t>(below(storage_kind_count))));
    // A second pass, because data_pin compares an element's controls with those of all the others,
    // which must exist by then.
    for (Element& el : elements_) data_pin(el);
    for (int y = 0, outputs = 1 + below(2); y < outputs; ++y) {
      std::vector<std::string> names = data_;
      for (const Element& el : elements_) names.push_back(el.q);
      std::string name = "y" + std::to_string(y);
      units_.push_back(name + " = " + expression(names) + ";\n");
      outputs_.push_back(name);
    }
    for (const Element& el : elements_) units_.push_back(statement(el));
    shuffle(units_);

    GeneratedDesign g;
    g.source = "-- random sequential design " + std::to_string(seed) + "\n";
    for (const std::string& unit : units_) g.source += unit;
    std::vector<std::string> inputs;
    // used_ also holds names of covers and storage outputs; going through the pools leaves those
    // out of the input line.
    for (const auto* pool : {&clocks_, &sets_, &data_})
      for (const std::string& in : *pool)
        if (used_.count(in)) inputs.push_back(in);
    std::vector<std::string> outputs;
    for (const Element& el : elements_) outputs.push_back(el.q);
    outputs.insert(outputs.end(), outputs_.begin(), outputs_.end());
    g.entity_index = "entity seq" + std::to_string(seed) + "\ninput " +
                     list(inputs) + "\noutput " + list(outputs) + "\n";
    g.first_output = elements_[0].q;
    return g;
  }

 private:
  // The controls are the primary inputs behind the pins, even where a cover stands between. For
  // g0c = clk & en the pin c holds "g0c", while the controls hold clk and en.
  struct Element {
    std::size_t index = 0;
    std::size_t kind = 0;
    bool latch = false;
    std::set<std::string> controls;          // inputs of its control pins
    std::map<std::string, std::string> pin;  // role -> name
    std::string q;
  };

  std::string literal(const std::string& name) {
    used_.insert(name);
    return (chance(35) ? "!" : "") + name;
  }

  // An input of the pool that the element does not use yet.
  std::string fresh(Element& el, const std::vector<std::string>& pool) {
    std::vector<std::string> free;
    for (const std::string& in : pool)
      if (!el.controls.count(in)) free.push_back(in);
    // The pool must still have a free name, since below(0) would divide by zero. A control pin
    // takes at most two names, so the five in clocks_ suffice for c and ce together.
    std::string in =
        free[static_cast<std::size_t>(below(static_cast<int>(free.size())))];
    el.controls.insert(in);
    return in;
  }

  Element element(std::size_t index, std::size_t kind) {
    Element el;
    el.index = index;
    el.kind = kind;
    el.latch = storage_readings[kind].element == StorageElement::latch;
    el.q = "q" + std::to_string(index);
    el.pin["q"] = el.q;
    const PinLayout& layout = pin_layouts[kind];
    for (int p = 0; p < layout.count; ++p) {
      std::string_view pin = layout.names[static_cast<std::size_t>(p)];
      std::string role(
          reading_role(storage_readings[kind],
                       layout.positions[static_cast<std::size_t>(p)]));
      // A pin that the reading gives another role gets no input of its own. The output is already
      // set above, and data_pin sets d later.
      if (role != pin || pin == "d" || pin == "q") continue;
      const std::vector<std::string>& pool =
          pin == "c" || pin == "ce" ? clocks_ : sets_;
      std::string name = fresh(el, pool);
      if (chance(40)) {
        // A cover of inputs with no parentheses: one .names. It is 0 while
        // every input is 0, so that no edge comes of the first settling.
        std::string cover = "g" + std::to_string(index) + role;
        std::string text = cover + " = ";
        if (chance(60)) {
          bool both = chance(50);
          std::string other = fresh(el, pool);
          used_.insert(other);
          // In an "&" only the first name may be negated: "!clk & en" is still 0 when both are 0,
          // whereas "!clk | en" would be 1.
          text += both ? literal(name) + " & " + other : name + " | " + other;
        } else {
          text += name;
        }
        units_.push_back(text + ";\n");
        used_.insert(name);
        name = cover;
      }
      used_.insert(name);
      el.pin[role] = name;
    }
    return el;
  }

  static bool disjoint(const std::set<std::string>& a,
                       const std::set<std::string>& b) {
    for (const std::string& x : a)
      if (b.count(x)) return false;
    return true;
  }

  void data_pin(Element& el) {
    // The data inputs must come first, because the direct choice below counts on it.
    std::vector<std::string> names = data_;
    for (const Element& other : elements_)
      if (!other.latch &&
          (other.index == el.index || disjoint(other.controls, el.controls)))
        names.push_back(other.q);
    if (chance(25)) {
      // Draws only among the leading data_.size() names, so a pin wired without an equation takes
      // a primary input, never a flip-flop's output.
      el.pin["d"] = names[static_cast<std::size_t>(
          below(static_cast<int>(data_.size())))];
      used_.insert(el.pin["d"]);
      return;
    }
    el.pin["d"] = "d" + std::to_string(el.index);
    units_.push_back(el.pin["d"] + " = " + expression(names) + ";\n");
  }

  // Products of one to three literals, one of them perhaps in a group.
  std::string expression(const std::vector<std::string>& names) {
    std::string text;
    for (int p = 0, products = 1 + below(3); p < products; ++p) {
      std::string product;
      for (int l = 0, literals = 1 + below(3); l < literals; ++l)
        product +=
            (l ? " & " : "") + literal(names[static_cast<std::size_t>(
                                   below(static_cast<int>(names.size())))]);
      if (chance(20)) product = "!(" + product + ")";
      text += (p ? " | " : "") + product;
    }
    return text;
  }

  // The pragma and the body, each name as its role says.
  std::string statement(const Element& el) {
    std::string text = "--" + std::string(storage_kinds[el.kind].pragma) + "\n";
    // Starts as if a statement had just ended, so that the first item gets no space before it.
    int previous = ';';
    for_each_body_item(static_cast<int>(el.kind), [&](const BodyItem& item) {
      if (previous != ';' && previous != '!' && previous != '(' &&
          item.token != ')')
        text += ' ';
      if (item.token == NAME) {
        std::string_view role =
            reading_role(storage_readings[el.kind], item.position);
        // A nonzero node is a signal inside the statement. Its name carries the element's index,
        // so that two statements of one kind do not clash: node 1 of element 2 is u2_1. Any other
        // role must already have its pin, or at() throws.
        int node = role_node(role);
        text +=
            node ? "u" + std::to_string(el.index) + "_" + std::to_string(node)
                 : el.pin.at(std::string(role));
      } else {
        text += item.text;
      }
      if (item.token == ';') text += '\n';
      previous = item.token;
    });
    return text;
  }

  // The three pools share no name, so a data input never drives a control pin, nor a clock input a
  // set or reset pin.
  const std::vector<std::string> clocks_ = {"clk", "clk2", "g", "en", "en2"};
  const std::vector<std::string> sets_ = {"set", "rst", "pre", "clr"};
  const std::vector<std::string> data_ = {"a", "b", "c", "d", "e"};
  std::vector<Element> elements_;
  std::vector<std::string> units_, outputs_;
  std::set<std::string> used_;
};

}  // namespace

// The kind is used unchecked as an index into the storage tables, so it must be below
// storage_kind_count.
GeneratedDesign random_sequential_design(std::uint32_t seed,
                                         std::size_t first_kind) {
  return SequentialGenerator(seed).design(seed, first_kind);
}

}  // namespace kestrane::interop
