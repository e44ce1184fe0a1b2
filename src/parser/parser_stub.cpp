/*
 * Judges a design by its first token alone: 0 accepts, any other gives 1.
 */
#include <cstdio>

#include "parser/parser.h"
#include "scanner/scanner.h"

namespace kestrane {
// Reassignable, but must never be null: parse_design calls it unchecked.
int (*token_source)() = next_token;
void (*action_observer)(ActionPoint, int, int, bool) = nullptr;
void report_parse_error() { std::printf("Error in line %lld!!!\n", line_number); }
int parse_design() { return token_source() == 0 ? 0 : 1; }
}  // namespace kestrane
