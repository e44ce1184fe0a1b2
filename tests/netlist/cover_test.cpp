// The covers the actions write agree with a plain rendering of the same
// products: rows that fill and cross the output buffer, rows built aside,
// covers on each side of the in-place limit, and covers whose products all
// vanish.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "netlist/netlist.h"

namespace kestrane {
namespace {

struct Factor {
  int variable;
  bool complemented;
};
using Product = std::vector<Factor>;

struct Equation {
  std::string output;
  int inputs;  // named v0, v1, ...; each is used by some product
  std::vector<Product> products;
};

std::string input_name(int i) { return "v" + std::to_string(i); }

// The cover as a plain loop over columns writes it.
std::string plain_cover(const Equation& e) {
  std::string out = ".names ";
  for (int i = 0; i < e.inputs; ++i) out += input_name(i) + " ";
  out += " " + e.output + "\n";
  bool any_row = false;
  for (const Product& p : e.products) {
    std::vector<int> codes(static_cast<std::size_t>(e.inputs), 0);
    bool vanishes = false;
    for (const Factor& f : p) {
      int& code = codes[static_cast<std::size_t>(f.variable)];
      const int want = f.complemented ? 2 : 1;
      if (code != 0 && code != want) vanishes = true;
      code = want;
    }
    if (vanishes) continue;
    any_row = true;
    for (int c : codes) out += c == 0 ? '-' : c == 1 ? '1' : '0';
    out += " 1\n";
  }
  if (!any_row)
    out += std::string(static_cast<std::size_t>(e.inputs), '-') + " 0\n";
  return out + "\n";
}

void queue_equation(const Equation& e) {
  queued::Writer w;
  queue_action(w, ActionPoint::E1, 0, 0, e.output);
  queue_action(w, ActionPoint::E2, 0, 0, {});
  for (const Product& p : e.products) {
    queue_action(w, ActionPoint::E4, 0, 0, {});
    for (const Factor& f : p) {
      const std::string name = input_name(f.variable);
      queue_action(w, f.complemented ? ActionPoint::F6 : ActionPoint::F1, 0, 0,
                   name);
    }
    queue_action(w, ActionPoint::E5, 0, 0, {});
  }
  queue_action(w, ActionPoint::E3, 0, 0, {});
  w.sync();
}

// Runs the equations' records and returns the body they write.
std::string translate(const std::vector<Equation>& equations) {
  std::FILE* file = std::tmpfile();
  EXPECT_NE(file, nullptr);
  reset_netlist();
  body_file.attach(::dup(::fileno(file)));
  for (const Equation& e : equations) queue_equation(e);
  finish_actions();
  EXPECT_TRUE(body_file.close());
  std::string body;
  std::rewind(file);
  for (int c; (c = std::fgetc(file)) != EOF;) body += static_cast<char>(c);
  std::fclose(file);
  return body;
}

// One product of every input, its codes drawn at random, each input named
// first in order; then products of a few inputs, some of them made to
// vanish by an input taken both ways.
Equation random_equation(std::mt19937& random, int inputs, int products) {
  Equation e{"y" + std::to_string(random() % 1000), inputs, {}};
  Product all;
  for (int i = 0; i < inputs; ++i) all.push_back({i, random() % 2 == 0});
  e.products.push_back(all);
  for (int p = 1; p < products; ++p) {
    Product product;
    for (int n = 1 + static_cast<int>(random() % 3); n > 0; --n)
      product.push_back(
          {static_cast<int>(random() % inputs), random() % 2 == 0});
    if (random() % 4 == 0)
      product.push_back({product[0].variable, !product[0].complemented});
    e.products.push_back(product);
  }
  return e;
}

// The same inputs, every product made to vanish by its last input taken
// both ways.
Equation vanishing(Equation e) {
  for (Product& p : e.products)
    p.push_back({p.back().variable, !p.back().complemented});
  return e;
}

TEST(Cover, RowsOfEveryWidthAtEveryPlaceInTheBuffer) {
  // Enough small covers that rows start at every offset of the buffer and
  // the closing blank line falls on each side of a drain.
  std::mt19937 random(7);
  std::vector<Equation> equations;
  std::string expected;
  for (int i = 0; i < 6000; ++i) {
    const int inputs = 1 + static_cast<int>(random() % 20);
    Equation e =
        random_equation(random, inputs, 1 + static_cast<int>(random() % 4));
    equations.push_back(random() % 8 == 0 ? vanishing(e) : e);
    expected += plain_cover(equations.back());
  }
  EXPECT_EQ(translate(equations), expected);
}

// Covers on each side of the size up to which a cover is built in place,
// behind a little or a lot of what the buffer already holds, as one piece
// or as a names line written from where it is and a row at a time.
TEST(Cover, CoversAroundTheInPlaceLimit) {
  std::mt19937 random(11);
  std::vector<Equation> equations;
  std::string expected;
  for (int inputs = 2000; inputs <= 4500; inputs += 23) {
    equations.push_back(random_equation(random, inputs, 2));
    expected += plain_cover(equations.back());
    const int small = 1 + static_cast<int>(random() % 60);
    equations.push_back(random_equation(random, small, 1 + small % 4));
    expected += plain_cover(equations.back());
  }
  EXPECT_EQ(translate(equations), expected);
}

// Rows up to a little less than the direct size are built in the buffer,
// longer ones aside.
TEST(Cover, RowsAroundAndBeyondTheDirectSize) {
  const int size = static_cast<int>(OutputStream::direct_size);
  for (int inputs : {size - 20, size - 16, size - 15, size - 4, size - 3, size,
                     size + 1, size + 40}) {
    SCOPED_TRACE("inputs " + std::to_string(inputs));
    std::mt19937 random(static_cast<unsigned>(inputs));
    Equation wide = random_equation(random, inputs, 3);
    // Every product vanishes: a row of '-' says 0.
    Equation none{"z", inputs, {wide.products[0], {{0, false}, {0, true}}}};
    none.products[0].push_back(
        {inputs - 1, !none.products[0].back().complemented});
    const std::vector<Equation> equations{wide, none, wide};
    std::string expected;
    for (const Equation& e : equations) expected += plain_cover(e);
    EXPECT_EQ(translate(equations), expected);
  }
}

}  // namespace
}  // namespace kestrane
