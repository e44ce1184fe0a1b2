// Builds the parse tables of the translator and writes them as C++:
//   parsegen HEADER SOURCE
// A grammar conflict or a malformed rule or storage-element body is an
// error: it is printed and the exit status is 1, so the build stops.
#include <cstdio>
#include <string>

#include "netlist/storage_kinds.h"
#include "parser/grammar.h"
#include "tables.h"
#include "write_output.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: parsegen HEADER SOURCE\n");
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
  if (!kestrane::write_output(argv[1],
                              kestrane::parsegen::header_text(construction)) ||
      !kestrane::write_output(argv[2],
                              kestrane::parsegen::source_text(construction))) {
    std::fprintf(stderr, "parsegen: cannot write %s or %s\n", argv[1], argv[2]);
    return 1;
  }
  return 0;
}
