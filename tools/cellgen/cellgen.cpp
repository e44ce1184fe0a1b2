// Writes the shipped cell library from the table of kinds and the readings
// of their bodies: cellgen [--verbose] VERILOG LATCH_INC TABLE_MD TABLE_ROFF.
// A file is rewritten only when its bytes change.
#include <cstdio>

#include "cells.h"
#include "command_line.h"
#include "language/storage_kinds.h"
#include "write_output.h"

int main(int argc, char** argv) {
  kestrane::CommandLine line;
  if (!kestrane::parse_command_line(argc, argv, {}, {"--verbose"}, line) ||
      line.files.size() != 4) {
    std::fprintf(stderr,
                 "usage: cellgen [--verbose] VERILOG LATCH_INC TABLE_MD "
                 "TABLE_ROFF\n");
    return 2;
  }
  namespace cells = kestrane::cells;
  const std::string texts[] = {cells::verilog_library(), cells::blif_library(),
                               cells::behaviour_markdown(),
                               cells::behaviour_roff()};
  for (int i = 0; i < 4; ++i) {
    if (!kestrane::write_output(line.files[i], texts[i])) {
      std::fprintf(stderr, "cellgen: cannot write %s\n", line.files[i]);
      return 1;
    }
  }
  if (line.has("--verbose")) {
    int exact = 0;
    for (std::size_t k = 0; k < kestrane::storage_kinds.size(); ++k)
      exact += cells::blif_model_exact(k);
    std::printf(
        "cellgen: %zu cells, %d BLIF models exact, %zu bytes of Verilog\n",
        kestrane::storage_kinds.size(), exact, texts[0].size());
  }
  return 0;
}
