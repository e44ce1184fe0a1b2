// A translation of a large regular file in pieces on several threads,
// joined in order into the run's records and body so that every byte,
// message and status is what one thread gives.
#pragma once

#include <cstdint>

namespace kestrane {

// Pieces cut near this many bytes apart; a test may make them small.
extern std::uint64_t piece_size;

// Called on the piece's thread before a piece from this offset is
// translated; a test may throw from it as memory running out there would.
extern void (*before_piece)(std::uint64_t start);

// How many threads a regular file of size bytes is translated on: the
// cores the process may use, or 1 where pieces do not pay.
unsigned threads_for_pieces(std::uint64_t size);

// Translates source, a regular file, on up to `cores` threads into the run's
// netlist records and body file, and reports as parse_design does: the result
// of the parse, with a syntax error's message, the characters no rule takes and
// a scanner's fatal error written as one thread writes them.
int translate_in_pieces(int source, unsigned cores);

}  // namespace kestrane
