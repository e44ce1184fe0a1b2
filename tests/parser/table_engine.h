// The LALR(1) engine over the packed tables, the way the translator ran
// before parsegen wrote the engine as code. Both come from one automaton;
// the tests hold the generated engine against this one.
#pragma once

namespace kestrane::testing {

// As parse_design: the same results, reads, actions and stack limit.
int parse_design_by_tables();

}  // namespace kestrane::testing
