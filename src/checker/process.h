// What a program that reads designs for a user does at its start, so that
// its files and its memory fail as the translator's do.
#pragma once

namespace kestrane::check {

// From then on, memory that runs out anywhere, even where not the exception
// that reports it can be made, ends the program as memory_exhausted does.
// program names it on that line; a constructor that runs before every
// static initialiser calls this.
void end_exhausted_memory_as(const char* program);

// What was written to standard output goes out first, so that it is not
// lost with the rest; then "PROGRAM: out of memory" and status 2.
[[noreturn]] void memory_exhausted();

// Runs run(argc, argv) as the program's whole work: the closed standard
// descriptors taken first, a closed pipe or a file-size limit a failed
// write that the program reports rather than a signal that ends it without
// a word, and exhausted memory ended as memory_exhausted does.
int run_program(const char* program, int (*run)(int, char**), int argc,
                char** argv);

}  // namespace kestrane::check
