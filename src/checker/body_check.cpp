#include "checker/body_check.h"

#include <algorithm>
#include <map>

#include "language/storage_kinds.h"

namespace kestrane::check {

namespace {

// Text in a message: in quotes, with control bytes written as \xHH so that
// a finding stays one line.
std::string shown(std::string_view text) {
  std::string out = "'";
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F) {
      static const char hex[] = "0123456789abcdef";
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += ch;
    }
  }
  return out + "'";
}

std::string where(const BodyName& name) {
  return std::to_string(name.line) + ":" + std::to_string(name.column);
}

// "the c pin named at i3", "the node defined at i1".
std::string role_words(const BodyMismatch& m) {
  const std::string at = " at i" + std::to_string(m.reference);
  if (role_node(m.role) != 0) return "the node defined" + at;
  return "the " + std::string(m.role) + " pin named" + at;
}

}  // namespace

std::vector<BodyMismatch> check_body_names(
    int kind, const std::vector<std::string_view>& names,
    std::string_view roles) {
  StorageReading reading{};
  reading.roles = roles;
  std::vector<std::string_view> role;
  for (int p = 1; p <= reading_role_count(reading); ++p)
    role.push_back(reading_role(reading, p));
  std::vector<bool> marked(names.size());
  int position = 0;
  for_each_body_item(kind, [&](const BodyItem& item) {
    if (item.token != NAME) return;
    if (static_cast<std::size_t>(position) < marked.size())
      marked[static_cast<std::size_t>(position)] = item.pin >= 0;
    ++position;
  });
  std::map<std::string_view, int> reference;  // role, its position
  const std::size_t count = std::min(role.size(), names.size());
  for (std::size_t p = 0; p < count; ++p) {
    reference.emplace(role[p], static_cast<int>(p) + 1);
  }
  std::vector<BodyMismatch> mismatches;
  for (std::size_t p = 0; p < count; ++p) {
    if (marked[p]) continue;
    const int ref = reference[role[p]];
    if (names[p] != names[static_cast<std::size_t>(ref - 1)])
      mismatches.push_back({static_cast<int>(p) + 1, ref, role[p]});
  }
  return mismatches;
}

std::vector<Finding> check_body(const std::string& file, int kind,
                                std::span<const BodyName> names,
                                std::string_view roles) {
  std::vector<Finding> findings;
  if (roles.empty()) return findings;
  std::vector<std::string_view> texts;
  for (const BodyName& name : names) texts.push_back(name.text);
  const std::string pragma =
      "--" + std::string(storage_kinds[static_cast<std::size_t>(kind)].pragma);
  for (const BodyMismatch& m : check_body_names(kind, texts, roles)) {
    const BodyName& at = names[static_cast<std::size_t>(m.position - 1)];
    const BodyName& ref = names[static_cast<std::size_t>(m.reference - 1)];
    findings.push_back(
        {file, at.line, at.column, Severity::warning,
         shown(at.text) + " at i" + std::to_string(m.position) + " of this " +
             shown(pragma) + " body is not " + shown(ref.text) + ", " +
             role_words(m) + " (" + where(ref) +
             "): the translator does not read this position, so the "
             "element is not the circuit written here",
         "storage-body"});
  }
  return findings;
}

}  // namespace kestrane::check
