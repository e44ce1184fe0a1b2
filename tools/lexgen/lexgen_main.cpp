// lexgen [HEADER SOURCE] [--dump STAGE] [--verbose]: builds the scanner's
// automaton from its token rules and writes the tables, leaving a file
// whose bytes would not change as it is. --dump prints one stage of the
// construction (patterns, nfa, classes, dfa, minimal, automaton, rows),
// --verbose a line of their sizes. Any error in the rules is reported with
// the rule concerned and fails the build.

#include <iostream>
#include <string>
#include <vector>

#include "command_line.h"
#include "lexgen/lexgen.h"
#include "lexgen/scanner_rules.h"
#include "write_output.h"

namespace {

int fail(const std::string& error) {
  std::cerr << "lexgen: " << error << "\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kestrane::lexgen;
  kestrane::CommandLine args;
  const bool parsed =
      kestrane::parse_command_line(argc, argv, {"--dump"}, {"--verbose"}, args);
  const char* stage = args.value("--dump");
  const bool verbose = args.has("--verbose");
  if (!parsed ||
      (args.files.size() != 2 && !(args.files.empty() && (stage || verbose)))) {
    std::cerr << "usage: lexgen [HEADER SOURCE] [--dump STAGE] [--verbose]\n";
    return 2;
  }
  const LexRules rules = scanner_lex_rules();
  const EmitOptions options = scanner_emit_options();
  std::string text, error;
  if (stage) {
    if (!dump_stage(rules, options, stage, text, error)) return fail(error);
    std::cout << text;
  }
  if (verbose) {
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
