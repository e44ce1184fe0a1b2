// Builds the parse tables of the translator and writes them, and the parser
// that runs the same automaton as code, as C++:
//   parsegen HEADER SOURCE ENGINE [--report FILE] [--verbose]
// --report writes the automaton as a listing (report.h); --verbose prints
// one line of what was built. A grammar conflict, a malformed rule or
// storage-element body, or a body row that could fill the parse stack is an
// error: it is printed and the exit status is 1, so the build stops. Files
// whose bytes would not change are left as they are.
#include <cstdio>
#include <string>
#include <vector>

#include "command_line.h"
#include "engine_code.h"
#include "language/storage_kinds.h"
#include "parser/grammar.h"
#include "report.h"
#include "tables.h"
#include "write_output.h"

namespace {

int fail(const std::string& error) {
  std::fprintf(stderr, "parsegen: %s\n", error.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  namespace pg = kestrane::parsegen;
  kestrane::CommandLine args;
  if (!kestrane::parse_command_line(argc, argv, {"--report"}, {"--verbose"},
                                    args) ||
      args.files.size() != 3) {
    std::fprintf(stderr,
                 "usage: parsegen HEADER SOURCE ENGINE [--report FILE] "
                 "[--verbose]\n");
    return 1;
  }
  pg::Construction construction;
  std::vector<pg::BodyChain> chains;
  std::string engine, error;
  if (!pg::construct(kestrane::grammar::rules, kestrane::storage_kinds,
                     construction, error) ||
      !pg::engine_text(construction, engine, error) ||
      !pg::body_chains(construction, chains, error))
    return fail(error);
  const std::string texts[] = {pg::header_text(construction),
                               pg::source_text(construction), engine};
  for (int i = 0; i < 3; ++i)
    if (!kestrane::write_output(args.files[i], texts[i]))
      return fail(std::string("cannot write ") + args.files[i]);
  const char* report = args.value("--report");
  if (report &&
      !kestrane::write_output(report, pg::report_text(construction, chains)))
    return fail(std::string("cannot write ") + report);
  if (args.has("--verbose"))
    std::printf("%s\n", pg::summary_line(construction, chains).c_str());
  return 0;
}
