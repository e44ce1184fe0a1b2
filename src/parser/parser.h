// The LALR(1) parser over the token stream; runs the netlist actions.
#pragma once

#include <cstdint>
#include <string>

#include "netlist/netlist.h"

namespace kestrane {

// The bytes of a file that one translation reads, and what it makes of
// what lies outside them.
struct SourceRange {
  bool from_offset = false;  // read at offset, not from the descriptor's
  std::uint64_t offset = 0;
  std::uint64_t length = UINT64_MAX;  // at most
  long long first_line = 1;
  // Where the characters no rule takes go instead of standard output.
  std::string* echo = nullptr;
  // Keeps the line of a syntax error instead of reporting it
  // (translate_range; parse_design reports every error).
  bool keep_error = false;
};

// Scans and parses what the file descriptor gives (from the range's offset
// on, when it reads at one), and queues the netlist actions of the run's
// records, which a second thread runs where the process may use two cores.
// 0: accepted; 1: syntax error (reported); 2: parse stack limit
// (reported).
int parse_design(int source, const SourceRange& range = {});

// How a translation of a range ended.
struct RangeEnd {
  int result = 0;               // as parse_design's
  long long error_line = 0;     // of a result that is not 0, with keep_error
  long long line = 1;           // the scanner's line at the end
  bool between_tokens = false;  // Scanner::ended_between_tokens
  bool reached_end = false;     // the range or the file was read to its end
  bool ended_at_byte_26 = false;
};

// Scans and parses the range of source and runs each netlist action at
// once, into records and body.
RangeEnd translate_range(int source, const SourceRange& range,
                         NetlistRecords& records, OutputStream& body);

// Writes "Error in line %d!!!\n" with line to standard output.
void report_parse_error(long long line);

}  // namespace kestrane
