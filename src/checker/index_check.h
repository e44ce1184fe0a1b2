// The entity index as the checker reads it: the ports it gives the model,
// and what the model header and the design's signals make of them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "checker/finding.h"
#include "index/entity_index.h"

namespace kestrane::check {

// The entity index of the working directory, as the translator would read
// it for any design translated there.
struct PortIndex {
  std::string path = "topent.idx";
  bool present = false;  // read as an index
  std::string problem;   // why a file of that name is no index
  std::optional<std::string> model;
  IndexPlace model_at;
  struct Port {
    std::string name;
    bool bus = false;  // name(low) to name(high)
    std::int64_t low = 0;
    std::int64_t high = 0;
    IndexPlace at;
  };
  std::vector<Port> inputs;
  std::vector<Port> outputs;
};

// Opens a file to read without waiting on it; -1 with errno set.
using OpenToRead = int (*)(const std::string& path);

// Reads path, opened through open_file, without waiting on it or changing it.
PortIndex load_index(const std::string& path, OpenToRead open_file);

// Reads an index from fd, which stands for path in the findings.
PortIndex read_index(int fd, const std::string& path);

// The model header the index or the design's path gives: no index, a
// model name that readers refuse, an index for another entity.
std::vector<Finding> check_header(const PortIndex& index,
                                  const std::string& design_path);

// Whether name is an input of the index, as a port or a bit of a bus.
bool names_input(const PortIndex& index, const std::string& name);

// The outputs of the index that no name of driven drives.
std::vector<Finding> check_outputs(const PortIndex& index,
                                   const std::string& design_path,
                                   const std::vector<std::string_view>& driven);

}  // namespace kestrane::check
