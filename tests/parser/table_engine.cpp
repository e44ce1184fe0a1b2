/*
 * Instantiates both engines with one sink type over the shared feed_source, so their runs compare
 * directly.
 */
#include "table_engine.h"

#include "parse_engine.h"
#include "test_sink.h"

namespace kestrane::testing {

int parse_feed() { return parse_with<ObservedSink>(feed_source); }

int parse_feed_by_tables() {
  return parse_by_tables<ObservedSink>(feed_source);
}

}  // namespace kestrane::testing
