// The action points of the grammar (action_points.def): the parser runs
// them, the netlist's queue records them and runs their actions.
#pragma once

#include <string_view>

namespace kestrane {

enum class ActionPoint : unsigned char {
#define ACTION_POINT(label, carries, action) label,
#include "language/action_points.def"
};

inline constexpr int action_point_count = 0
#define ACTION_POINT(label, carries, action) +1
#include "language/action_points.def"
    ;

// What a queued record carries besides its action point.
enum class Carries : unsigned char { NOTHING, TEXT, PIN_AND_TEXT };

constexpr Carries carries(ActionPoint point) {
  switch (point) {
#define ACTION_POINT(label, what, action) \
  case ActionPoint::label:                \
    return Carries::what;
#include "language/action_points.def"
  }
  return Carries::NOTHING;
}

// The label of an action point: "S1", ..., "F8", and "Pin".
constexpr std::string_view action_point_label(ActionPoint point) {
  switch (point) {
#define ACTION_POINT(label, carries, action) \
  case ActionPoint::label:                   \
    return #label;
#include "language/action_points.def"
  }
  return {};
}

}  // namespace kestrane
