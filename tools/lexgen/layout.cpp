// Numbering of the states and the end-of-buffer state. The match loop stops
// on reaching a state numbered 0 or from first_final_state on, so the final
// states (no transition on any byte but 0) are numbered last.

#include <deque>

#include "lexgen/stages.h"

namespace kestrane::lexgen {

namespace {

bool is_final(const Dfa& dfa, int s) {
  for (int k = 1; k < dfa.class_count; ++k) {
    if (dfa.next[s][k] != dead_state) return false;
  }
  return true;
}

// Breadth first from the start states, so that each state's sample is a
// shortest text leading to it: per state, where it was first reached from
// and in which condition, and the reached states, final or not, in order.
struct Reach {
  std::vector<int> parent, parent_class, root;
  std::vector<int> non_final, final_states;
};

Reach reach(const Dfa& dfa) {
  const std::size_t n = dfa.rule.size();
  Reach r{std::vector<int>(n, -1),
          std::vector<int>(n, 0),
          std::vector<int>(n, -1),
          {},
          {}};
  std::deque<int> queue;
  for (std::size_t c = 0; c < dfa.starts.size(); ++c) {
    r.root[dfa.starts[c]] = static_cast<int>(c);
    queue.push_back(dfa.starts[c]);
  }
  while (!queue.empty()) {
    int s = queue.front();
    queue.pop_front();
    for (int k = 1; k < dfa.class_count; ++k) {
      int t = dfa.next[s][k];
      if (t == dead_state || r.root[t] >= 0) continue;
      r.root[t] = r.root[s];
      r.parent[t] = s;
      r.parent_class[t] = k;
      (is_final(dfa, t) ? r.final_states : r.non_final).push_back(t);
      queue.push_back(t);
    }
  }
  return r;
}

// The dead state, the start states, the others that are not final, the
// end-of-buffer state, the final ones; -1 for unreachable states.
std::vector<int> number_states(const Dfa& dfa, const Reach& r,
                               int& end_of_buffer, int& count) {
  std::vector<int> number(dfa.rule.size(), -1);
  int next_number = 0;
  number[dead_state] = next_number++;
  for (int start : dfa.starts) number[start] = next_number++;
  for (int s : r.non_final) number[s] = next_number++;
  end_of_buffer = next_number++;
  for (int s : r.final_states) number[s] = next_number++;
  count = next_number;
  return number;
}

std::string sample_of(const Reach& r, const ByteClasses& classes, int s) {
  std::string text;
  for (int t = s; r.parent[t] >= 0; t = r.parent[t]) {
    text.insert(text.begin(),
                static_cast<char>(classes.lowest_byte[r.parent_class[t]]));
  }
  return text;
}

}  // namespace

Automaton lay_out(const Dfa& dfa, const ByteClasses& classes,
                  int end_of_buffer_rule) {
  const Reach r = reach(dfa);
  Automaton a;
  int end_of_buffer = 0;
  const std::vector<int> number =
      number_states(dfa, r, end_of_buffer, a.state_count);
  const int k_count = dfa.class_count;
  a.class_count = k_count;
  a.byte_class = classes.of_byte;
  a.class_lowest_byte = classes.lowest_byte;
  a.end_of_buffer_state = end_of_buffer;
  a.first_final_state = end_of_buffer;
  a.end_of_buffer_rule = end_of_buffer_rule;
  for (int start : dfa.starts) a.start_states.push_back(number[start]);
  a.rule.assign(static_cast<std::size_t>(a.state_count), 0);
  a.next.assign(static_cast<std::size_t>(a.state_count) * k_count, dead_state);
  a.sample.assign(static_cast<std::size_t>(a.state_count), "");
  a.sample_condition.assign(static_cast<std::size_t>(a.state_count), -1);

  a.rule[end_of_buffer] = end_of_buffer_rule;
  for (std::size_t s = 0; s < number.size(); ++s) {
    int m = number[s];
    if (m < 0) continue;  // unreachable
    a.rule[m] = dfa.rule[s];
    a.sample_condition[m] = r.root[s];
    if (r.parent[s] >= 0)
      a.sample[m] = sample_of(r, classes, static_cast<int>(s));
    if (s == static_cast<std::size_t>(dead_state)) continue;
    std::size_t row = static_cast<std::size_t>(m) * k_count;
    a.next[row + end_of_buffer_class] = end_of_buffer;
    for (int k = 1; k < k_count; ++k) a.next[row + k] = number[dfa.next[s][k]];
  }
  return a;
}

}  // namespace kestrane::lexgen
