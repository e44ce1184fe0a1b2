// Numbering of the states and the end-of-buffer state. The match loop stops
// on reaching a state numbered 0 or from first_final_state on, so the final
// states (no transition on any byte but 0) are numbered last.

#include <deque>

#include "lexgen/stages.h"

namespace kestrane::lexgen {

Automaton lay_out(const Dfa& dfa, const ByteClasses& classes,
                  int end_of_buffer_rule) {
  std::size_t n = dfa.rule.size();
  const int k_count = dfa.class_count;
  auto is_final = [&](int s) {
    for (int k = 1; k < k_count; ++k) {
      if (dfa.next[s][k] != dead_state) return false;
    }
    return true;
  };

  // Breadth first from the start states, so that each state's sample is a
  // shortest text leading to it.
  std::vector<int> parent(n, -1), parent_class(n, 0), root(n, -1);
  std::vector<int> non_final, final_states;
  std::deque<int> queue;
  for (std::size_t c = 0; c < dfa.starts.size(); ++c) {
    root[dfa.starts[c]] = static_cast<int>(c);
    queue.push_back(dfa.starts[c]);
  }
  while (!queue.empty()) {
    int s = queue.front();
    queue.pop_front();
    for (int k = 1; k < k_count; ++k) {
      int t = dfa.next[s][k];
      if (t == dead_state || root[t] >= 0) continue;
      root[t] = root[s];
      parent[t] = s;
      parent_class[t] = k;
      (is_final(t) ? final_states : non_final).push_back(t);
      queue.push_back(t);
    }
  }

  std::vector<int> number(n, -1);
  int next_number = 0;
  number[dead_state] = next_number++;
  for (int start : dfa.starts) number[start] = next_number++;
  for (int s : non_final) number[s] = next_number++;
  const int end_of_buffer = next_number++;
  for (int s : final_states) number[s] = next_number++;

  Automaton a;
  a.class_count = k_count;
  a.byte_class = classes.of_byte;
  a.class_lowest_byte = classes.lowest_byte;
  a.state_count = next_number;
  a.end_of_buffer_state = end_of_buffer;
  a.first_final_state = end_of_buffer;
  a.end_of_buffer_rule = end_of_buffer_rule;
  for (int start : dfa.starts) a.start_states.push_back(number[start]);
  a.rule.assign(static_cast<std::size_t>(a.state_count), 0);
  a.next.assign(static_cast<std::size_t>(a.state_count) * k_count, dead_state);
  a.sample.assign(static_cast<std::size_t>(a.state_count), "");
  a.sample_condition.assign(static_cast<std::size_t>(a.state_count), -1);

  a.rule[end_of_buffer] = end_of_buffer_rule;
  for (std::size_t s = 0; s < n; ++s) {
    int m = number[s];
    if (m < 0) continue;  // unreachable
    a.rule[m] = dfa.rule[s];
    a.sample_condition[m] = root[s];
    if (s == static_cast<std::size_t>(dead_state)) continue;
    std::size_t row = static_cast<std::size_t>(m) * k_count;
    a.next[row + end_of_buffer_class] = end_of_buffer;
    for (int k = 1; k < k_count; ++k) a.next[row + k] = number[dfa.next[s][k]];
  }
  for (std::size_t s = 0; s < n; ++s) {
    if (number[s] < 0 || parent[s] < 0) continue;
    std::string text;
    for (int t = static_cast<int>(s); parent[t] >= 0; t = parent[t]) {
      text.insert(text.begin(),
                  static_cast<char>(classes.lowest_byte[parent_class[t]]));
    }
    a.sample[number[s]] = text;
  }
  return a;
}

}  // namespace kestrane::lexgen
