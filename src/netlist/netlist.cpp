#include "netlist/netlist.h"

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "language/storage_kinds.h"
#include "netlist/actions.h"
#include "netlist/equations.h"

namespace kestrane {

OutputStream body_file;

void ContextStack::add_level() {
  levels_.push_back(std::make_unique<EquationContext>());
  level_count_ = levels_.size();
}

namespace {

// What a record carries after its action point.
struct RecordFields {
  int kind = 0;
  int pin = 0;
  std::string_view text;
};

// Reads the fields of a record whose point carries what, from p past its
// point; p is left at the next record.
[[gnu::always_inline]] inline RecordFields read_fields(Carries what,
                                                       const char*& p) {
  RecordFields c;
  if (what == Carries::NOTHING) return c;
  if (what == Carries::PIN_AND_TEXT) {
    c.kind = static_cast<unsigned char>(p[0]);
    c.pin = static_cast<unsigned char>(p[1]);
    p += 2;
  }
  queued::TextLength n;
  std::memcpy(&n, p, sizeof n);
  c.text = std::string_view(p + sizeof n, n);
  p += sizeof n + n;
  return c;
}

// Runs the records of one block of the queue. With labels as values, each
// action ends in a jump of its own to the next record's: one indirect jump
// a record and no return to a loop head. The switch is the plain form, for
// other compilers and for the build that holds the two against each other
// (KESTRANE_RECORD_SWITCH).
#if defined(__GNUC__) && !defined(KESTRANE_RECORD_SWITCH)
void run_actions(const char* p, std::size_t size) {
  const char* const end = p + size;
  static void* const record_labels[] = {
#define ACTION_POINT(label, carries, action) &&run_##label,
#include "language/action_points.def"
  };
  static_assert(std::size(record_labels) == action_point_count);
  NetlistActions actions(netlist, body_file);
  if (p >= end) return;
  goto* record_labels[static_cast<unsigned char>(*p++)];
#define ACTION_POINT(label, carries, action)        \
  run_##label : {                                   \
    [[maybe_unused]] const auto [kind, pin, text] = \
        read_fields(Carries::carries, p);           \
    actions.action;                                 \
  }                                                 \
  if (p >= end) return;                             \
  goto* record_labels[static_cast<unsigned char>(*p++)];
#include "language/action_points.def"
}
#else
void run_actions(const char* p, std::size_t size) {
  const char* const end = p + size;
  NetlistActions actions(netlist, body_file);
  while (p < end) {
    const auto point =
        static_cast<ActionPoint>(static_cast<unsigned char>(*p++));
    switch (point) {
#define ACTION_POINT(label, carries, action)        \
  case ActionPoint::label: {                        \
    [[maybe_unused]] const auto [kind, pin, text] = \
        read_fields(Carries::carries, p);           \
    actions.action;                                 \
    break;                                          \
  }
#include "language/action_points.def"
      default:  // every record starts with an action point
        std::abort();
    }
  }
}
#endif

}  // namespace

void queued::run_in_place(ActionPoint point, std::string_view text, int kind,
                          int pin) {
  queue.finish();
  NetlistActions actions(netlist, body_file);
  switch (point) {
#define ACTION_POINT(label, carries, action) \
  case ActionPoint::label:                   \
    actions.action;                          \
    break;
#include "language/action_points.def"
  }
}

void reset_netlist() {
  queued::queue.discard();
  netlist = NetlistRecords{};
}

NetlistRecords netlist;

// Last, so that it is destroyed first: its thread uses all of the above.
ActionQueue queued::queue(run_actions);

}  // namespace kestrane
