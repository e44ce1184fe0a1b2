#include "random_design.h"

#include <algorithm>
#include <random>
#include <set>
#include <vector>

namespace kestrane::interop {

namespace {

// "A" and "a" are different inputs; x(0) and x(1) are a bus.
const std::vector<std::string> input_pool = {
    "a", "b", "c", "d", "e", "sel", "A", "en", "x(0)", "x(1)", "B1", "_n"};

class Generator {
 public:
  explicit Generator(std::uint32_t seed) : rng_(seed) {}

  GeneratedDesign design(std::uint32_t seed) {
    std::vector<std::string> inputs = input_pool;
    shuffle(inputs);
    inputs.resize(1 + below(12));

    std::vector<std::string> statements;
    int wires = below(3);
    std::vector<std::string> wire_names;
    for (int i = 0; i < wires; ++i) {
      std::string w = "w" + std::to_string(i);
      statements.push_back(equation(w, inputs));
      wire_names.push_back(w);
    }
    std::vector<std::string> names = inputs;
    names.insert(names.end(), wire_names.begin(), wire_names.end());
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
    g.entity_index = entity_index(seed, inputs, output_names);
    return g;
  }

 private:
  int below(int n) {
    return static_cast<int>(rng_() % static_cast<unsigned>(n));
  }
  bool chance(int percent) { return below(100) < percent; }

  template <typename T>
  void shuffle(std::vector<T>& v) {
    for (std::size_t i = v.size(); i > 1; --i)
      std::swap(v[i - 1],
                v[static_cast<std::size_t>(below(static_cast<int>(i)))]);
  }

  // k split into n positive parts.
  std::vector<int> split(int k, int n) {
    std::vector<int> parts(static_cast<std::size_t>(n), 1);
    for (int rest = k - n; rest > 0; --rest)
      ++parts[static_cast<std::size_t>(below(n))];
    return parts;
  }

  struct Factor {
    std::vector<std::string> tokens;
    std::string name;  // for a name or a negated name
    bool negated = false;
  };

  // sum: product ("|" product)*, with k literals in all.
  void sum(int k, int depth, std::vector<std::string>& out) {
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
    if (k == 1 && (depth >= 4 || !chance(8))) {
      int r = below(100);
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
    names_ = &names;
    std::vector<std::string> tokens = {output, "="};
    sum(1 + below(12), 0, tokens);
    tokens.push_back(";");
    std::string text;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
      if (i) {
        int r = below(100);
        text += r < 45   ? " "
                : r < 85 ? ""
                : r < 93 ? "\n"
                : r < 97 ? "\t"
                         : "  ";
      }
      text += tokens[i];
      used_.insert(tokens[i]);
    }
    return text + "\n";
  }

  std::string entity_index(std::uint32_t seed,
                           const std::vector<std::string>& inputs,
                           const std::vector<std::string>& outputs) {
    std::vector<std::string> scalars;
    bool bus = false;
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

  static std::string list(const std::vector<std::string>& names) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i)
      text += (i ? ", " : "") + names[i];
    return text;
  }

  std::mt19937 rng_;
  const std::vector<std::string>* names_ = nullptr;
  std::set<std::string> used_;
};

}  // namespace

GeneratedDesign random_design(std::uint32_t seed) {
  return Generator(seed).design(seed);
}

}  // namespace kestrane::interop
