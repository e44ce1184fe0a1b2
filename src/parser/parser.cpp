// The translator's parse: the generated engine with the netlist sinks, and
// the error report.

#include "parser/parser.h"

#include <cstdio>

#include "parse_engine.h"
#include "parser/direct_sink.h"
#include "parser/netlist_sink.h"

namespace kestrane {

namespace {

// Sets the scanner to read the range as it asks.
void read_range(Scanner& scanner, const SourceRange& range) {
  if (range.from_offset) scanner.read_from(range.offset);
  if (range.length != UINT64_MAX) scanner.read_at_most(range.length);
  if (range.first_line != 1) scanner.start_at_line(range.first_line);
  if (range.echo != nullptr) scanner.echo_into(range.echo);
}

}  // namespace

// Flattened, so that each token request takes the scanner's quick path in
// place, its string calls included, with the scanner's fields at fixed
// places of this frame: a large caller is otherwise refused them.
[[gnu::flatten]] int parse_design(int source, const SourceRange& range) {
  Scanner scanner(source);
  read_range(scanner, range);
  return parse_with<NetlistSink<Scanner>>(scanner);
}

[[gnu::flatten]] RangeEnd translate_range(int source, const SourceRange& range,
                                          NetlistRecords& records,
                                          OutputStream& body) {
  Scanner scanner(source);
  read_range(scanner, range);
  RangeEnd end;
  Translation<Scanner> translation{
      scanner, records, body, range.keep_error ? &end.error_line : nullptr};
  end.result = parse_with<DirectSink<Scanner>>(translation);
  end.line = scanner.line();
  end.between_tokens = scanner.ended_between_tokens();
  end.reached_end = scanner.reached_end();
  end.ended_at_byte_26 = scanner.ended_at_byte_26();
  return end;
}

void report_parse_error(long long line) {
  std::printf("Error in line %lld!!!\n", line);
}

}  // namespace kestrane
