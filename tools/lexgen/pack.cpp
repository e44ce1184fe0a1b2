// Compression of the transition rows. Some states are templates: their row
// is stored whole. Every other state names the template whose row is
// closest to its own and stores only the entries where the two differ. The
// rows are then laid over each other in one next/check array, each at the
// lowest offset where its entries fall on free slots.

#include <algorithm>
#include <limits>

#include "lexgen/lexgen.h"

namespace kestrane::lexgen {

namespace {

// Picks the templates: the states that go to themselves, then greedily the
// one that saves most entries, while any saves some.
std::vector<int> choose_defaults(const Automaton& a) {
  const int n = a.state_count, k = a.class_count;
  std::vector<int> diff(static_cast<std::size_t>(n) * n, 0);
  for (int s = 0; s < n; ++s) {
    for (int t = 0; t < n; ++t) {
      int d = 0;
      for (int c = 0; c < k; ++c) d += a.transition(s, c) != a.transition(t, c);
      diff[static_cast<std::size_t>(s) * n + t] = d;
    }
  }
  auto distance = [&](int s, int t) {
    return diff[static_cast<std::size_t>(s) * n + t];
  };

  std::vector<int> best(n, std::numeric_limits<int>::max() / 2);
  std::vector<int> chosen(n, -1);
  std::vector<bool> is_template(n, false);
  // A state that goes to itself is where long runs of text are read: its
  // row is stored whole, so those bytes never need the fallback.
  for (int s = 0; s < n; ++s) {
    for (int c = 1; c < k && !is_template[s]; ++c) {
      if (s != dead_state && a.transition(s, c) == s) {
        is_template[s] = true;
        chosen[s] = s;
        best[s] = 0;
      }
    }
  }
  for (int s = 0; s < n; ++s) {
    for (int t = 0; t < n; ++t) {
      if (is_template[t] && !is_template[s] && distance(s, t) < best[s]) {
        chosen[s] = t;
        best[s] = distance(s, t);
      }
    }
  }
  for (;;) {
    // The cost of a template is its whole row; the saving is what the
    // states that would switch to it no longer store.
    int pick = -1;
    long long pick_gain = 0;
    for (int t = 0; t < n; ++t) {
      if (is_template[t]) continue;
      long long gain = -static_cast<long long>(k);
      for (int s = 0; s < n; ++s) {
        int now = is_template[s] ? 0 : std::min(best[s], k + n);
        int then = s == t ? 0 : std::min(now, distance(s, t));
        gain += now - then;
      }
      if (pick < 0 || gain > pick_gain) {
        pick = t;
        pick_gain = gain;
      }
    }
    bool first = std::none_of(is_template.begin(), is_template.end(),
                              [](bool b) { return b; });
    if (pick < 0 || (!first && pick_gain <= 0)) break;
    is_template[pick] = true;
    for (int s = 0; s < n; ++s) {
      if (s == pick) {
        chosen[s] = s;
        best[s] = 0;
      } else if (!is_template[s] && distance(s, pick) < best[s]) {
        chosen[s] = pick;
        best[s] = distance(s, pick);
      }
    }
  }
  return chosen;
}

}  // namespace

PackedTables pack_transitions(const Automaton& a) {
  const int n = a.state_count, k = a.class_count;
  PackedTables p;
  p.no_state = n;
  p.default_state = choose_defaults(a);
  p.base.assign(static_cast<std::size_t>(n), 0);

  std::vector<std::vector<int>> entries(static_cast<std::size_t>(n));
  for (int s = 0; s < n; ++s) {
    int d = p.default_state[s];
    for (int c = 0; c < k; ++c) {
      if (d == s || a.transition(s, c) != a.transition(d, c)) {
        entries[s].push_back(c);
      }
    }
  }
  std::vector<int> order(static_cast<std::size_t>(n));
  for (int s = 0; s < n; ++s) order[s] = s;
  std::stable_sort(order.begin(), order.end(), [&](int x, int y) {
    return entries[x].size() > entries[y].size();
  });

  std::vector<bool> used;
  for (int s : order) {
    if (entries[s].empty()) continue;  // base 0: no slot is checked for s
    int b = 0;
    for (;; ++b) {
      bool fits = true;
      for (int c : entries[s]) {
        std::size_t i = static_cast<std::size_t>(b + c);
        if (i < used.size() && used[i]) {
          fits = false;
          break;
        }
      }
      if (fits) break;
    }
    p.base[s] = b;
    std::size_t end = static_cast<std::size_t>(b + k);
    if (used.size() < end) {
      used.resize(end, false);
      p.next.resize(end, 0);
      p.check.resize(end, p.no_state);
    }
    for (int c : entries[s]) {
      used[b + c] = true;
      p.next[b + c] = a.transition(s, c);
      p.check[b + c] = s;
    }
  }
  // Every base + class must be a valid index.
  std::size_t size = static_cast<std::size_t>(k);
  for (int s = 0; s < n; ++s) {
    size = std::max(size, static_cast<std::size_t>(p.base[s] + k));
  }
  p.next.resize(size, 0);
  p.check.resize(size, p.no_state);
  return p;
}

}  // namespace kestrane::lexgen
