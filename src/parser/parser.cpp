// The translator's parse: the generated engine with the netlist sink, and
// the error report.

#include "parser/parser.h"

#include <cstdio>

#include "parse_engine.h"
#include "parser/netlist_sink.h"

namespace kestrane {

// Flattened, so that each token request takes the scanner's quick path in
// place, its string calls included, with the scanner's fields at fixed
// places of this frame: a large caller is otherwise refused them.
[[gnu::flatten]] int parse_design(int source) {
  Scanner scanner(source);
  return parse_with<NetlistSink<Scanner>>(scanner);
}

void report_parse_error(long long line) {
  std::printf("Error in line %lld!!!\n", line);
}

}  // namespace kestrane
