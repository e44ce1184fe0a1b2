// The translation driver: the command line, the files of a run, and the
// head of the output.
#pragma once

#include "netlist/output_stream.h"

namespace kestrane {

// One whole translation as `kestrane INPUT OUTPUT` runs it, in the current
// working directory; gives the exit status. Leaves no process-wide state
// behind, so it can be called again in the same process.
int run_translator(int argc, char** argv);

// Readies the process for runs, before anything else is opened: /dev/null
// on each of descriptors 0, 1 and 2 that is closed, so that no file of a
// run becomes standard output or error, and a std::terminate for lack of
// memory ended as exhausted memory is. False if a descriptor cannot be
// opened.
bool prepare_process();

// The model header: from the entity index `topent.idx` when index_fd is an
// open descriptor of it, else the .model line derived from the input path.
// False when reading the index failed: the header is then cut short.
bool write_model_header(OutputStream& out, int index_fd, const char* input);

// ".clock " and each clock name followed by a blank, when there are clocks;
// then "\n\n".
void write_clock_section(OutputStream& out);

}  // namespace kestrane
