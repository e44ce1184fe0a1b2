/*
 * Scans nothing: every next_token call reports the end of input, and scanner_input is never read.
 */
#include <cstdio>
#include <cstdlib>

#include "scanner/scanner.h"

namespace kestrane {
std::string token_text;
long long line_number = 1;
int scanner_input = -1;
int next_token() { return 0; }
void scanner_fatal_error(const char* message) {
  std::fprintf(stderr, "%s\n", message);
  // std::exit does not return, which keeps the header's [[noreturn]] promise.
  std::exit(2);
}
void reset_scanner() { line_number = 1; }
}  // namespace kestrane
