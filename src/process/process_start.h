// What every program of the project does with its process at the start,
// whatever it reports and however it ends.
#pragma once

namespace kestrane::process {

// Opens /dev/null with these flags on each of descriptors 0, 1 and 2 that
// is closed, so that no file the program opens later takes its number and
// receives what is meant for that stream. False when it cannot be opened.
bool occupy_closed_standard_descriptors(int flags);

// Whether std::terminate, called now, ends the program for exhausted
// memory: with no exception (the one that reports it could not be made) or
// with std::bad_alloc.
bool terminating_for_memory();

}  // namespace kestrane::process
