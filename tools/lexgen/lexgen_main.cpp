// lexgen HEADER SOURCE [--dump]: builds the scanner's automaton from its
// token rules and writes the tables. Any error in the rules is reported
// with the rule concerned and fails the build.

#include <cstdio>
#include <cstring>
#include <iostream>

#include "lexgen/lexgen.h"
#include "lexgen/scanner_rules.h"
#include "write_output.h"

int main(int argc, char** argv) {
  using namespace kestrane::lexgen;
  bool dump = argc == 4 && std::strcmp(argv[3], "--dump") == 0;
  if (argc != 3 && !dump) {
    std::cerr << "usage: lexgen HEADER SOURCE [--dump]\n";
    return 2;
  }
  BuildResult built = build_automaton(scanner_lex_rules());
  if (!built.ok()) {
    std::cerr << "lexgen: " << built.error << "\n";
    return 1;
  }
  const Automaton& a = built.automaton;
  EmitOptions options = scanner_emit_options();
  if (dump) std::cout << dump_automaton(a, options);
  if (!kestrane::write_output(argv[1], emit_header(a, options)) ||
      !kestrane::write_output(argv[2], emit_source(a, options))) {
    std::cerr << "lexgen: cannot write the tables\n";
    return 1;
  }
  return 0;
}
