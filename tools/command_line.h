// The command lines of the generators: file operands, options that take a
// value (--report FILE) and switches (--verbose), in any order.
#pragma once

#include <cstring>
#include <initializer_list>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace kestrane {

struct CommandLine {
  std::vector<const char*> files;
  std::map<std::string, const char*> values;
  std::set<std::string> switches;

  const char* value(const std::string& option) const {
    auto it = values.find(option);
    return it == values.end() ? nullptr : it->second;
  }
  bool has(const std::string& option) const {
    return switches.count(option) != 0;
  }
};

// False for an option that is neither, or one that lacks its value.
inline bool parse_command_line(int argc, char** argv,
                               std::initializer_list<const char*> with_value,
                               std::initializer_list<const char*> switches,
                               CommandLine& line) {
  auto among = [](const char* arg, std::initializer_list<const char*> names) {
    for (const char* name : names)
      if (std::strcmp(arg, name) == 0) return true;
    return false;
  };
  for (int i = 1; i < argc; ++i) {
    if (among(argv[i], with_value) && i + 1 < argc) {
      line.values[argv[i]] = argv[i + 1];
      ++i;
    } else if (among(argv[i], switches)) {
      line.switches.insert(argv[i]);
    } else if (argv[i][0] != '-') {
      line.files.push_back(argv[i]);
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace kestrane
