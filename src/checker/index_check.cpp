#include "checker/index_check.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unordered_set>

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

class IndexCollector final : public IndexEvents {
 public:
  explicit IndexCollector(PortIndex& index) : index_(index) {}
  void model(std::string_view name, IndexPlace at) override {
    if (!index_.model) {
      index_.model = std::string(name);
      index_.model_at = at;
    }
  }
  void construct(IndexConstruct construct, std::string_view,
                 IndexPlace) override {
    list_ = construct == IndexConstruct::inputs    ? &index_.inputs
            : construct == IndexConstruct::outputs ? &index_.outputs
                                                   : nullptr;
  }
  void name(std::string_view name, bool, IndexPlace at) override {
    if (list_) list_->push_back({std::string(name), false, 0, 0, at});
  }
  void bus_name(std::string_view name, std::int64_t low, std::int64_t high,
                IndexPlace at) override {
    if (list_) list_->push_back({std::string(name), true, low, high, at});
  }
  void list_end() override { list_ = nullptr; }

 private:
  PortIndex& index_;
  std::vector<PortIndex::Port>* list_ = nullptr;
};

std::optional<std::pair<std::string, std::int64_t>> split_index(
    std::string_view name) {
  const std::size_t open = name.find('(');
  if (open == std::string_view::npos || name.back() != ')') return {};
  const std::string_view digits = name.substr(open + 1, name.size() - open - 2);
  if (digits.empty() || digits.size() > 11) return {};
  std::size_t i = digits[0] == '-' ? 1 : 0;
  if (i == digits.size()) return {};
  std::int64_t value = 0;
  for (; i < digits.size(); ++i) {
    if (digits[i] < '0' || digits[i] > '9') return {};
    value = value * 10 + (digits[i] - '0');
  }
  if (digits[0] == '-') value = -value;
  return std::pair{std::string(name.substr(0, open)), value};
}

Finding in_index(const PortIndex& index, IndexPlace at, Severity severity,
                 const char* check, std::string message) {
  return {index.path, at.line, at.column, severity, std::move(message), check};
}

}  // namespace

PortIndex load_index(const std::string& path, OpenToRead open_file) {
  PortIndex index;
  index.path = path;
  const int fd = open_file(path);
  if (fd < 0) {
    if (errno != ENOENT)
      index.problem = "cannot be read: " + std::string(std::strerror(errno));
    return index;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    index.problem = S_ISDIR(st.st_mode) ? "is a directory, not an index"
                                        : "is no regular file";
    ::close(fd);
    return index;
  }
  index = read_index(fd, path);
  ::close(fd);
  return index;
}

PortIndex read_index(int fd, const std::string& path) {
  PortIndex index;
  index.path = path;
  IndexCollector collector(index);
  index.present = read_entity_index(fd, collector);
  if (!index.present)
    index.problem = "cannot be read to its end, and the translator stops on it";
  return index;
}

std::vector<Finding> check_header(const PortIndex& index,
                                  const std::string& design_path) {
  std::vector<Finding> found;
  auto add = [&](Severity severity, const char* check, std::string message) {
    found.push_back({design_path, 1, 1, severity, std::move(message), check});
  };
  const std::string stem = [&] {
    std::string_view base = design_path;
    if (const std::size_t slash = base.rfind('/');
        slash != std::string_view::npos)
      base.remove_prefix(slash + 1);
    return std::string(model_name_from_path(base));
  }();
  if (!index.present) {
    std::string why = index.problem.empty() ? "there is no " + index.path +
                                                  " in the working directory"
                                            : index.path + " " + index.problem;
    add(Severity::warning, "no-index",
        why +
            ": the model has no .inputs or .outputs, so tools see no "
            "ports and may call different netlists equivalent");
    const std::string model(model_name_from_path(design_path));
    if (model.empty())
      add(Severity::warning, "model-name",
          "the model name taken from the path " + shown(design_path) +
              " is empty: readers refuse \".model\" without a name");
    else if (model.find_first_of(" \t") != std::string::npos)
      add(Severity::warning, "model-name",
          "the model name taken from the path, " + shown(model) +
              ", holds a blank: readers take \".model " + model +
              "\" for another line");
    else if (model.find('/') != std::string::npos)
      add(Severity::warning, "model-name",
          "the model name taken from the path, " + shown(model) +
              ", holds a directory");
    return found;
  }
  if (index.model && *index.model != stem)
    found.push_back(in_index(
        index, index.model_at, Severity::warning, "foreign-index",
        "the index names the entity " + shown(*index.model) + ", not " +
            shown(stem) + ": it applies to " + shown(design_path) +
            " all the same, as to any design translated here"));
  return found;
}

bool names_input(const PortIndex& index, const std::string& name) {
  const auto indexed = split_index(name);
  for (const PortIndex::Port& p : index.inputs) {
    if (!p.bus && p.name == name) return true;
    if (p.bus && indexed && indexed->first == p.name &&
        indexed->second >= p.low && indexed->second <= p.high)
      return true;
  }
  return false;
}

std::vector<Finding> check_outputs(
    const PortIndex& index, const std::string& design_path,
    const std::vector<std::string_view>& driven) {
  std::vector<Finding> found;
  const std::unordered_set<std::string_view> driver(driven.begin(),
                                                    driven.end());
  for (const PortIndex::Port& port : index.outputs) {
    if (!port.bus) {
      if (!driver.count(port.name))
        found.push_back(
            in_index(index, port.at, Severity::warning, "undriven-output",
                     "the output " + shown(port.name) +
                         " is driven by nothing in " + shown(design_path)));
      continue;
    }
    std::vector<std::int64_t> bits;
    for (const std::string_view name : driven) {
      const auto indexed = split_index(name);
      if (indexed && indexed->first == port.name &&
          indexed->second >= port.low && indexed->second <= port.high)
        bits.push_back(indexed->second);
    }
    std::sort(bits.begin(), bits.end());
    std::int64_t first_missing = port.low;
    for (const std::int64_t v : bits) {
      if (v != first_missing) break;
      ++first_missing;
    }
    if (first_missing > port.high) continue;
    const std::int64_t missing =
        port.high - port.low + 1 - static_cast<std::int64_t>(bits.size());
    found.push_back(in_index(
        index, port.at, Severity::warning, "undriven-output",
        "the output " +
            shown(port.name + "(" + std::to_string(first_missing) + ")") +
            (missing > 1 ? " and " + std::to_string(missing - 1) +
                               " more of this bus are"
                         : " is") +
            " driven by nothing in " + shown(design_path)));
  }
  return found;
}

}  // namespace kestrane::check
