// Subset construction: each DFA state is the set of NFA states that the
// text read so far can be in. A state accepts the earliest rule among the
// NFA states of its set.

#include <algorithm>
#include <map>

#include "lexgen/stages.h"

namespace kestrane::lexgen {

namespace {

class SubsetBuilder {
 public:
  SubsetBuilder(const Nfa& nfa, const ByteClasses& classes)
      : nfa_(nfa), classes_(classes), seen_(nfa.states.size(), 0) {}

  Dfa run() {
    dfa_.class_count = classes_.count;
    add_state({}, false);  // the dead state
    ids_[{}] = dead_state;
    for (int start : nfa_.starts)
      dfa_.starts.push_back(add_state({start}, true));
    for (std::size_t s = 0; s < sets_.size(); ++s) {
      for (int k = 1; k < classes_.count; ++k) {
        std::size_t b = static_cast<std::size_t>(classes_.lowest_byte[k]);
        std::vector<int> moved;
        for (int n : sets_[s]) {
          const Nfa::State& state = nfa_.states[n];
          if (state.set >= 0 && nfa_.sets[state.set].test(b)) {
            moved.push_back(state.target);
          }
        }
        std::vector<int> set = closure(moved);
        auto found = ids_.find(set);
        int id = found != ids_.end() ? found->second : add_state(set, false);
        dfa_.next[s][k] = id;
      }
    }
    return dfa_;
  }

 private:
  // Start states are never shared with states reached later: they accept
  // nothing even where their set holds an accepting NFA state.
  int add_state(const std::vector<int>& seeds, bool start) {
    std::vector<int> set = closure(seeds);
    int id = static_cast<int>(sets_.size());
    int rule = 0;
    if (!start) {
      for (int n : set) {
        int r = nfa_.states[n].rule;
        if (r != 0 && (rule == 0 || r < rule)) rule = r;
      }
      ids_[set] = id;
    }
    sets_.push_back(set);
    dfa_.next.emplace_back(static_cast<std::size_t>(classes_.count), -1);
    dfa_.rule.push_back(rule);
    return id;
  }

  std::vector<int> closure(const std::vector<int>& seeds) {
    ++mark_;
    std::vector<int> set, stack(seeds);
    while (!stack.empty()) {
      int n = stack.back();
      stack.pop_back();
      if (seen_[n] == mark_) continue;
      seen_[n] = mark_;
      set.push_back(n);
      for (int e : nfa_.states[n].epsilon) stack.push_back(e);
    }
    std::sort(set.begin(), set.end());
    return set;
  }

  const Nfa& nfa_;
  const ByteClasses& classes_;
  Dfa dfa_;
  std::vector<std::vector<int>> sets_;
  std::map<std::vector<int>, int> ids_;
  std::vector<unsigned> seen_;
  unsigned mark_ = 0;
};

}  // namespace

Dfa determinise(const Nfa& nfa, const ByteClasses& classes) {
  return SubsetBuilder(nfa, classes).run();
}

}  // namespace kestrane::lexgen
