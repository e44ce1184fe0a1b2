// A storage body read as gates, each with a delay of its own: after an
// input change any gate whose output disagrees with its inputs may switch
// next, and every order is followed until the gates are stable. Where the
// orders end with different values of q, the inputs race; the models
// follow one of the orders, the equations evaluated in the order written.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace kestrane::interop {

// One input change from a stable state whose outcome depends on the order.
struct OrderRace {
  std::map<std::string, bool> before;  // every input before the change
  std::string pin;                     // the input that changes
  bool rises = false;
  bool q_in_order = false;  // q when the equations are evaluated in order
  bool q_other = false;     // q after some other order
};

// Every such change reachable from the start (every signal 0, settled with
// every input 0) by one change at a time, each followed in every order.
std::vector<OrderRace> order_races(std::size_t kind);

}  // namespace kestrane::interop
