// Builds the parse tables of the translator and writes them, and the parser
// that runs the same automaton as code, as C++:
//   parsegen HEADER SOURCE ENGINE
// A grammar conflict or a malformed rule or storage-element body is an
// error: it is printed and the exit status is 1, so the build stops.
#include <cstdio>
#include <string>

#include "engine_code.h"
#include "language/storage_kinds.h"
#include "parser/grammar.h"
#include "tables.h"
#include "write_output.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: parsegen HEADER SOURCE ENGINE\n");
    return 1;
  }
  kestrane::parsegen::Construction construction;
  std::string error;
  if (!kestrane::parsegen::construct(kestrane::grammar::rules,
                                     kestrane::storage_kinds, construction,
                                     error)) {
    std::fprintf(stderr, "parsegen: %s\n", error.c_str());
    return 1;
  }
  std::string engine;
  if (!kestrane::parsegen::engine_text(construction, engine, error)) {
    std::fprintf(stderr, "parsegen: %s\n", error.c_str());
    return 1;
  }
  const std::string texts[] = {kestrane::parsegen::header_text(construction),
                               kestrane::parsegen::source_text(construction),
                               engine};
  for (int i = 0; i < 3; ++i) {
    if (!kestrane::write_output(argv[i + 1], texts[i])) {
      std::fprintf(stderr, "parsegen: cannot write %s\n", argv[i + 1]);
      return 1;
    }
  }
  return 0;
}
