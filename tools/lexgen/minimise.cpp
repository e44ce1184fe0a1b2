// Minimisation by partition refinement (Moore): start from the states
// grouped by accepted rule, and split a group while two of its states go to
// different groups on some class. What is left are the classes of states
// that no text tells apart.

#include <map>

#include "lexgen/stages.h"

namespace kestrane::lexgen {

namespace {

// States grouped by accepted rule, each start state in a group of its own.
// Groups are numbered in order of their first state, so the dead state
// stays 0.
std::vector<int> initial_groups(const Dfa& dfa, int& group_count) {
  const std::size_t n = dfa.rule.size();
  std::vector<int> start_of(n, -1);
  for (std::size_t c = 0; c < dfa.starts.size(); ++c) {
    start_of[dfa.starts[c]] = static_cast<int>(c);
  }
  std::vector<int> group(n);
  std::map<std::pair<int, int>, int> ids;
  group_count = 0;
  for (std::size_t s = 0; s < n; ++s) {
    auto [it, added] =
        ids.emplace(std::pair(dfa.rule[s], start_of[s]), group_count);
    if (added) ++group_count;
    group[s] = it->second;
  }
  return group;
}

// Splits each group by the groups its states go to; returns the new count.
int refine(const Dfa& dfa, std::vector<int>& group) {
  std::map<std::vector<int>, int> ids;
  std::vector<int> refined(group.size());
  int count = 0;
  for (std::size_t s = 0; s < group.size(); ++s) {
    std::vector<int> key{group[s]};
    for (int k = 1; k < dfa.class_count; ++k) {
      key.push_back(group[dfa.next[s][k]]);
    }
    auto [it, added] = ids.emplace(key, count);
    if (added) ++count;
    refined[s] = it->second;
  }
  group.swap(refined);
  return count;
}

}  // namespace

Dfa minimise(const Dfa& dfa) {
  int group_count = 0;
  std::vector<int> group = initial_groups(dfa, group_count);
  for (int count; (count = refine(dfa, group)) != group_count;)
    group_count = count;

  Dfa result;
  result.class_count = dfa.class_count;
  result.next.assign(static_cast<std::size_t>(group_count),
                     std::vector<int>(dfa.class_count, -1));
  result.rule.assign(static_cast<std::size_t>(group_count), 0);
  for (std::size_t s = 0; s < group.size(); ++s) {
    int g = group[s];
    result.rule[g] = dfa.rule[s];
    for (int k = 1; k < dfa.class_count; ++k) {
      result.next[g][k] = group[dfa.next[s][k]];
    }
  }
  for (int start : dfa.starts) result.starts.push_back(group[start]);
  return result;
}

}  // namespace kestrane::lexgen
