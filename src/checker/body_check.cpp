#include "checker/body_check.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <iterator>
#include <memory>
#include <utility>

#include "language/storage_kinds.h"

namespace kestrane::check {

namespace {

const StorageKind& kind_at(int kind) {
  return storage_kinds[static_cast<std::size_t>(kind)];
}

std::vector<BodyItem> body_items(int kind) {
  std::vector<BodyItem> items;
  for_each_body_item(kind,
                     [&](const BodyItem& item) { items.push_back(item); });
  return items;
}

// The body's equations read as Boolean expressions, '&' binding tighter
// than '|', for the operands of every '&' and '|' that has two or more.
// The grammar takes a body token by token; only the meaning needs this.
class OperandReader {
 public:
  struct Span {
    std::size_t begin;  // items [begin, end)
    std::size_t end;
  };

  explicit OperandReader(const std::vector<BodyItem>& items) : items_(items) {
    while (at_ < items_.size()) {
      at_ += 2;  // the output name and '='
      sum();
      ++at_;  // ';'
    }
  }

  // The operands of each '&' or '|', in the order written.
  std::vector<std::vector<Span>> chains;

 private:
  int next_token() const { return at_ < items_.size() ? items_[at_].token : 0; }

  Span sum() {
    return chain('|', [this] { return product(); });
  }
  Span product() {
    return chain('&', [this] { return factor(); });
  }
  template <typename Operand>
  Span chain(int op, Operand operand) {
    std::vector<Span> operands{operand()};
    while (next_token() == op) {
      ++at_;
      operands.push_back(operand());
    }
    const Span whole{operands.front().begin, operands.back().end};
    if (operands.size() > 1) chains.push_back(std::move(operands));
    return whole;
  }
  // A name or a parenthesised expression, either negated or not.
  Span factor() {
    const std::size_t begin = at_;
    if (next_token() == '!') ++at_;
    if (next_token() == '(') {
      ++at_;
      sum();
    }
    ++at_;  // the name or ')'
    return {begin, std::min(at_, items_.size())};
  }

  const std::vector<BodyItem>& items_;
  std::size_t at_ = 0;
};

bool same_tokens(const std::vector<BodyItem>& items, OperandReader::Span a,
                 OperandReader::Span b) {
  if (a.end - a.begin != b.end - b.begin) return false;
  for (std::size_t i = 0; i < a.end - a.begin; ++i)
    if (items[a.begin + i].token != items[b.begin + i].token) return false;
  return true;
}

// The places of each role in one order of the roles. A pin's reference is
// its marked place, the name that reaches the netlist; a node's is the
// output of the equation that defines it.
std::vector<BodyReading::Group> groups_of(
    const std::vector<std::string_view>& roles, const std::vector<int>& pins) {
  std::vector<BodyReading::Group> groups;
  for (std::size_t p = 0; p < roles.size(); ++p) {
    if (roles[p].empty()) continue;
    const int position = static_cast<int>(p) + 1;
    auto group = std::find_if(groups.begin(), groups.end(), [&](const auto& g) {
      return g.role == roles[p];
    });
    if (group == groups.end()) {
      groups.push_back({roles[p], position, {}});
      group = groups.end() - 1;
    }
    group->places.push_back(position);
  }
  for (BodyReading::Group& g : groups) {
    const int node = role_node(g.role);
    for (const int place : g.places) {
      const bool is_reference =
          node ? place == node : pins[static_cast<std::size_t>(place - 1)] >= 0;
      if (is_reference) {
        g.reference = place;
        break;
      }
    }
  }
  return groups;
}

// What one group's names give: the name its role takes and the places that
// give it. The reference holds unless more places agree against it, three
// or more against a marked one, whose name the translator reads. Where as
// many stand against it, as at a role of two places, the body cannot tell
// which is the slip, but the rest of the design may: it knows a pin's
// signal, and no node, which is the element's own.
struct Verdict {
  std::string_view name;
  bool overruled = false;
  bool told_by_design = false;
};

Verdict judge(const BodyReading& reading, const BodyReading::Group& g,
              std::span<const std::string_view> names,
              std::span<const bool> known) {
  auto name_at = [&](int place) {
    return names[static_cast<std::size_t>(place - 1)];
  };
  auto count = [&](std::string_view name) {
    return std::count_if(g.places.begin(), g.places.end(),
                         [&](int place) { return name_at(place) == name; });
  };
  const std::string_view own = name_at(g.reference);
  const auto own_count = count(own);
  std::string_view rival;
  int rival_place = 0;
  std::ptrdiff_t rival_count = 0;
  for (const int place : g.places) {
    const std::string_view name = name_at(place);
    if (name == own) continue;
    const auto c = count(name);
    if (c > rival_count) rival = name, rival_place = place, rival_count = c;
  }
  const std::ptrdiff_t needed = reading.pin(g.reference) >= 0 ? 3 : 2;
  if (rival_count >= needed && rival_count > own_count) return {rival, true};
  if (known.empty() || rival_count == 0 || rival_count < own_count)
    return {own, false};
  auto known_at = [&](int place) {
    return known[static_cast<std::size_t>(place - 1)];
  };
  const bool own_known = known_at(g.reference);
  const bool rival_known = known_at(rival_place);
  // A pin's name is the one the design knows, a node's the one it does not.
  const bool node = role_node(g.role) != 0;
  if (own_known != rival_known && own_known == node) return {rival, true, true};
  return {own, false};
}

// The mismatches of one order, each group's in the order of its places.
std::vector<BodyMismatch> mismatches_in(const BodyReading& reading,
                                        const BodyReading::Order& order,
                                        std::span<const std::string_view> names,
                                        std::span<const bool> known) {
  std::vector<BodyMismatch> found;
  for (const BodyReading::Group& g : order.groups) {
    if (static_cast<std::size_t>(g.places.back()) > names.size()) continue;
    const Verdict verdict = judge(reading, g, names, known);
    auto agrees = [&](int place) {
      return names[static_cast<std::size_t>(place - 1)] == verdict.name;
    };
    if (std::all_of(g.places.begin(), g.places.end(), agrees)) continue;
    std::vector<int> agreed;
    if (verdict.overruled)
      std::copy_if(g.places.begin(), g.places.end(), std::back_inserter(agreed),
                   agrees);
    else
      agreed.push_back(g.reference);
    for (const int place : g.places)
      if (!agrees(place))
        found.push_back(
            {place, g.role, g.reference, agreed, 0, verdict.told_by_design});
  }
  return found;
}

std::string place_of(const PlacedName& name) {
  return std::to_string(name.line) + ":" + std::to_string(name.column);
}

// "i3", "i3 and i5", "i3, i5 and i13".
std::string positions_in_words(const std::vector<int>& places) {
  std::string words;
  for (std::size_t i = 0; i < places.size(); ++i) {
    if (i > 0) words += i + 1 == places.size() ? " and " : ", ";
    words += "i" + std::to_string(places[i]);
  }
  return words;
}

// "the c pin", "the node defined at i4".
std::string role_in_words(std::string_view role) {
  if (const int node = role_node(role))
    return "the node defined at i" + std::to_string(node);
  return "the " + std::string(role) + " pin";
}

// What the translator makes of the names at marked positions: "'d=clk'
// and 'c=din', and puts 'din' on the .clock line".
std::string connections(const BodyReading& reading,
                        std::span<const std::pair<int, std::string_view>> at) {
  std::string text;
  std::string clock;
  for (std::size_t i = 0; i < at.size(); ++i) {
    const auto& [position, name] = at[i];
    if (i > 0) text += " and ";
    const auto pin = static_cast<std::size_t>(reading.pin(position));
    text += shown(
        std::string(
            pin_layouts[static_cast<std::size_t>(reading.kind())].names[pin]) +
        "=" + std::string(name));
    if (position == kind_at(reading.kind()).clock)
      clock = "puts " + shown(name) + " on the .clock line";
  }
  if (clock.empty()) return text;
  return text + (at.size() > 1 ? ", and " : " and ") + clock;
}

std::string pragma_shown(const BodyReading& reading) {
  return shown("--" + std::string(kind_at(reading.kind()).pragma));
}

// Two operands, one of them with a marked name, written in each other's
// place.
std::string exchange_text(const BodyReading& reading, const BodyMismatch& m,
                          std::span<const PlacedName> names) {
  const int x = m.position;
  const int y = m.exchanged;
  const std::string_view a = names[static_cast<std::size_t>(x - 1)].text;
  const std::string_view b = names[static_cast<std::size_t>(y - 1)].text;
  std::vector<std::pair<int, std::string_view>> marked;
  for (const auto& [position, name] : {std::pair{x, a}, std::pair{y, b}})
    if (reading.pin(position) >= 0) marked.push_back({position, name});
  return shown(a) + " at i" + std::to_string(x) + " and " + shown(b) + " at i" +
         std::to_string(y) + " of this " + pragma_shown(reading) +
         " body stand in each other's place: the rest of the body reads " +
         shown(a) + " as " + role_in_words(reading.role(y)) + " and " +
         shown(b) + " as " + role_in_words(reading.role(x)) +
         ", but the translator connects " + connections(reading, marked) +
         ", so the element is not the circuit written here";
}

std::string mismatch_text(const BodyReading& reading, const BodyMismatch& m,
                          std::span<const PlacedName> names) {
  if (m.exchanged) return exchange_text(reading, m, names);
  auto at = [&](int place) -> const PlacedName& {
    return names[static_cast<std::size_t>(place - 1)];
  };
  const int node = role_node(m.role);
  std::string text = shown(at(m.position).text);
  text += " at i" + std::to_string(m.position);
  text += " of this " + pragma_shown(reading);
  text += " body is not " + shown(at(m.agreed.front()).text) + ", ";
  if (m.agreed.size() == 1 && m.agreed.front() == m.reference) {
    text += node ? "the node defined at i"
                 : "the " + std::string(m.role) + " pin named at i";
    text += std::to_string(m.reference);
  } else {
    text += "the name ";
    if (!node)
      text += "the " + std::string(m.role) + " pin";
    else if (m.position == node)
      text += "this node";
    else
      text += "the node defined at i" + std::to_string(node);
    text += " has at " + positions_in_words(m.agreed);
  }
  text += " (" + place_of(at(m.agreed.front())) + ")";
  if (m.told_by_design && node)
    text += ", since " + shown(at(m.position).text) +
            " is known outside this body and a node is not";
  else if (m.told_by_design)
    text += ", which the rest of the design knows";
  text += ": ";
  if (reading.pin(m.position) < 0) {
    text += "the translator does not read this position";
  } else {
    text += "the translator connects ";
    text += connections(reading,
                        std::array{std::pair{m.position, at(m.position).text}});
  }
  return text + ", so the element is not the circuit written here";
}

}  // namespace

BodyReading::BodyReading(int kind, std::string_view roles) : kind_(kind) {
  StorageReading reading{};
  reading.roles = roles;
  const std::vector<BodyItem> items = body_items(kind);
  for (const BodyItem& item : items) {
    if (item.token != NAME) continue;
    roles_.push_back(reading_role(reading, item.position));
    pins_.push_back(item.pin);
  }
  // Two operands with the same tokens may take each other's names: the
  // same circuit, and the same tokens for the grammar, as long as no marked
  // name changes its role, since the translator connects those.
  const OperandReader operands(items);
  for (const auto& chain : operands.chains) {
    for (std::size_t a = 0; a < chain.size(); ++a) {
      for (std::size_t b = a + 1; b < chain.size(); ++b) {
        if (!same_tokens(items, chain[a], chain[b])) continue;
        Swap swap;
        bool moves_a_pin = false;
        bool moves_a_role = false;
        for (std::size_t i = 0; i < chain[a].end - chain[a].begin; ++i) {
          const BodyItem& x = items[chain[a].begin + i];
          const BodyItem& y = items[chain[b].begin + i];
          if (x.token != NAME) continue;
          const bool differ = role(x.position) != role(y.position);
          moves_a_role = moves_a_role || differ;
          moves_a_pin = moves_a_pin || (differ && (x.pin >= 0 || y.pin >= 0));
          swap.positions.push_back({x.position, y.position});
        }
        if (moves_a_role)
          (moves_a_pin ? pin_swaps_ : swaps_).push_back(std::move(swap));
      }
    }
  }
  // Every combination of the swaps, the fewest first.
  orders_.push_back({roles_, {}, 0});
  for (const Swap& swap : swaps_) {
    const std::size_t before = orders_.size();
    for (std::size_t o = 0; o < before; ++o) {
      Order order = orders_[o];
      for (const auto& [x, y] : swap.positions)
        std::swap(order.roles[static_cast<std::size_t>(x - 1)],
                  order.roles[static_cast<std::size_t>(y - 1)]);
      ++order.swaps;
      orders_.push_back(std::move(order));
    }
  }
  std::stable_sort(
      orders_.begin(), orders_.end(),
      [](const Order& a, const Order& b) { return a.swaps < b.swaps; });
  for (Order& order : orders_) order.groups = groups_of(order.roles, pins_);
  for (const Swap& swap : pin_swaps_) {
    Order order{roles_, {}, 1};
    for (const auto& [x, y] : swap.positions)
      std::swap(order.roles[static_cast<std::size_t>(x - 1)],
                order.roles[static_cast<std::size_t>(y - 1)]);
    order.groups = groups_of(order.roles, pins_);
    pin_swap_orders_.push_back(std::move(order));
  }
}

const BodyReading& BodyReading::of(int kind) {
  static const std::vector<BodyReading> readings = [] {
    std::vector<BodyReading> all;
    for (std::size_t k = 0; k < storage_kind_count; ++k)
      all.emplace_back(static_cast<int>(k), storage_roles[k]);
    return all;
  }();
  return readings[static_cast<std::size_t>(kind)];
}

std::string_view BodyReading::role(int position) const {
  return roles_[static_cast<std::size_t>(position - 1)];
}

int BodyReading::pin(int position) const {
  return pins_[static_cast<std::size_t>(position - 1)];
}

std::vector<BodyMismatch> check_body_names(
    const BodyReading& reading, std::span<const std::string_view> names,
    std::span<const bool> known) {
  // Without a word on every name, the design tells nothing.
  if (known.size() != names.size()) known = {};
  std::vector<BodyMismatch> best;
  bool first = true;
  for (const BodyReading::Order& order : reading.orders()) {
    std::vector<BodyMismatch> found =
        mismatches_in(reading, order, names, known);
    if (first || found.size() < best.size()) best = std::move(found);
    first = false;
    if (best.empty()) break;
  }
  for (std::size_t i = 0; !best.empty() && i < reading.pin_swaps().size();
       ++i) {
    if (!mismatches_in(reading, reading.pin_swap_orders()[i], names, known)
             .empty())
      continue;
    best.clear();
    for (const auto& [x, y] : reading.pin_swaps()[i].positions)
      if (reading.role(x) != reading.role(y))
        best.push_back({x, reading.role(x), 0, {}, y});
  }
  std::stable_sort(best.begin(), best.end(),
                   [](const BodyMismatch& a, const BodyMismatch& b) {
                     return a.position < b.position;
                   });
  return best;
}

std::vector<Finding> check_body(const std::string& file, int kind,
                                std::span<const PlacedName> names,
                                std::string_view roles) {
  std::vector<Finding> findings;
  if (roles.empty()) return findings;
  // Another reading than the kind's own is made for this call alone.
  std::unique_ptr<const BodyReading> made;
  if (roles != storage_roles[static_cast<std::size_t>(kind)])
    made = std::make_unique<const BodyReading>(kind, roles);
  const BodyReading& reading = made ? *made : BodyReading::of(kind);
  std::vector<std::string_view> texts;
  // Not a vector<bool>, which has no span.
  const std::unique_ptr<bool[]> known = std::make_unique<bool[]>(names.size());
  texts.reserve(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    texts.push_back(names[i].text);
    known[i] = names[i].known;
  }
  for (const BodyMismatch& m :
       check_body_names(reading, texts, {known.get(), names.size()})) {
    const PlacedName& at = names[static_cast<std::size_t>(m.position - 1)];
    findings.push_back({file, at.line, at.column, Severity::warning,
                        mismatch_text(reading, m, names), "storage-body"});
  }
  return findings;
}

std::string expected_body(int kind,
                          std::span<const std::string_view> names_so_far) {
  const BodyReading& reading = BodyReading::of(kind);
  const std::vector<BodyReading::Group>& groups =
      reading.orders().front().groups;
  const std::size_t known = names_so_far.size();
  // The name a role has been given so far: at its reference if that was
  // read, else at its first place read.
  auto given = [&](std::string_view role) -> std::string_view {
    for (const BodyReading::Group& g : groups) {
      if (g.role != role) continue;
      if (static_cast<std::size_t>(g.reference) <= known)
        return names_so_far[static_cast<std::size_t>(g.reference - 1)];
      if (static_cast<std::size_t>(g.places.front()) <= known)
        return names_so_far[static_cast<std::size_t>(g.places.front() - 1)];
    }
    return role;
  };
  const std::string_view body = kind_at(kind).body;
  std::string text;
  std::size_t copied = 0;
  for_each_body_item(kind, [&](const BodyItem& item) {
    if (item.token != NAME) return;
    const auto begin = static_cast<std::size_t>(item.text.data() - body.data());
    text += body.substr(copied, begin - copied);
    const auto p = static_cast<std::size_t>(item.position);
    text +=
        p <= known ? names_so_far[p - 1] : given(reading.role(item.position));
    copied = begin + item.text.size() + (item.pin >= 0 ? 1 : 0);
  });
  return text + std::string(body.substr(copied));
}

std::size_t body_token_count(int kind) {
  std::size_t count = 0;
  for_each_body_item(kind, [&](const BodyItem&) { ++count; });
  return count;
}

std::string body_syntax_note(int kind,
                             std::span<const std::string_view> names_so_far) {
  return " in the body of " + shown("--" + std::string(kind_at(kind).pragma)) +
         "; the body expected, with the names found so far: " +
         shown(expected_body(kind, names_so_far));
}

}  // namespace kestrane::check
