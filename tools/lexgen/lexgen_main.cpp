// lexgen [HEADER SOURCE] [--dump STAGE] [--verbose]: builds the scanner's
// automaton from its token rules and writes the tables, leaving a file
// whose bytes would not change as it is. --dump prints one stage of the
// construction (patterns, nfa, classes, dfa, minimal, automaton, rows),
// --verbose a line of their sizes. Any error in the rules is reported with
// the rule concerned and fails the build.

#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "lexgen/lexgen.h"
#include "lexgen/scanner_rules.h"
#include "write_output.h"

namespace {

struct Arguments {
  std::vector<const char*> files;  // header, source
  const char* stage = nullptr;
  bool verbose = false;
};

bool parse_arguments(int argc, char** argv, Arguments& args) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--dump") == 0 && i + 1 < argc)
      args.stage = argv[++i];
    else if (std::strcmp(argv[i], "--verbose") == 0)
      args.verbose = true;
    else if (argv[i][0] != '-')
      args.files.push_back(argv[i]);
    else
      return false;
  }
  return args.files.size() == 2 ||
         (args.files.empty() && (args.stage || args.verbose));
}

int fail(const std::string& error) {
  std::cerr << "lexgen: " << error << "\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kestrane::lexgen;
  Arguments args;
  if (!parse_arguments(argc, argv, args)) {
    std::cerr << "usage: lexgen [HEADER SOURCE] [--dump STAGE] [--verbose]\n";
    return 2;
  }
  const LexRules rules = scanner_lex_rules();
  const EmitOptions options = scanner_emit_options();
  std::string text, error;
  if (args.stage) {
    if (!dump_stage(rules, options, args.stage, text, error))
      return fail(error);
    std::cout << text;
  }
  if (args.verbose) {
    if (!build_summary(rules, options, text, error)) return fail(error);
    std::cout << text << "\n";
  }
  if (args.files.empty()) return 0;
  BuildResult built = build_automaton(rules);
  if (!built.ok()) return fail(built.error);
  if (!kestrane::write_output(args.files[0],
                              emit_header(built.automaton, options)) ||
      !kestrane::write_output(args.files[1],
                              emit_source(built.automaton, options)))
    return fail("cannot write the tables");
  return 0;
}
