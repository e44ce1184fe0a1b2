// The translator's parse: the generated engine with the netlist sink, and
// the error report.

#include "parser/parser.h"

#include <cstdio>

#include "parse_engine.h"
#include "parser/netlist_sink.h"

namespace kestrane {

int parse_design(int source) {
  Scanner scanner(source);
  return parse_with<NetlistSink<Scanner>>(scanner);
}

void report_parse_error(long long line) {
  std::printf("Error in line %lld!!!\n", line);
}

}  // namespace kestrane
