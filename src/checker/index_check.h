// The entity index as the checker reads it: a file of its own, with its
// findings, and the ports it gives the model, held so that a design's
// signals are looked up in them in constant time.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "checker/finding.h"
#include "index/entity_index.h"

namespace kestrane::check {

// Names of a netlist as a set, ports and bus bits alike. "s(3)" is bit 3 of
// s, as a bus list writes it; any other name is only itself. The set holds
// views: the names must outlive it.
class NameSet {
 public:
  // A name that is no bit carries a tag; gives the tag it had if it was in
  // the set already.
  std::optional<std::size_t> add(std::string_view name, std::size_t tag = 0);
  void add_bus(std::string_view base, std::int64_t low, std::int64_t high);
  // Room for this many names that are no bits.
  void reserve(std::size_t names) { names_.reserve(names); }
  // Before any look-up; adds nothing after.
  void finish();

  bool contains(std::string_view name) const;
  // The tag of a name that is no bit, if the set holds it.
  std::optional<std::size_t> tag(std::string_view name) const;
  // Bits low to high of base that the set lacks: how many, and the first.
  struct Gap {
    std::int64_t count = 0;
    std::int64_t first = 0;
  };
  Gap missing(std::string_view base, std::int64_t low, std::int64_t high) const;

 private:
  struct Bits {
    std::vector<std::pair<std::int64_t, std::int64_t>> runs;  // disjoint
    std::vector<std::int64_t> before;  // bits in the runs before each
  };
  std::unordered_map<std::string_view, std::size_t> names_;
  std::unordered_map<std::string_view, Bits> buses_;
};

// Bit i of base when name is "base(i)" written as a bus list writes it.
std::optional<std::pair<std::string_view, std::int64_t>> bus_bit(
    std::string_view name);

// The entity index of the working directory, as the translator would read
// it for any design translated there.
struct PortIndex {
  enum class State {
    absent,  // the translator writes the header from the input's name
    read,    // read to its end
    unread,  // the translator reads it, the checker does not open it
    failed,  // the translator stops on it
  };
  std::string path = "topent.idx";
  State state = State::absent;
  bool present = false;  // read: its ports are known
  std::string problem;   // why a file of that name gives no header
  // The file read, to tell it from a design.
  dev_t device = 0;
  ino_t inode = 0;
  std::optional<std::string> model;
  IndexPlace model_at;
  struct Port {
    std::string name;
    bool bus = false;  // name(low) to name(high)
    std::int64_t low = 0;
    std::int64_t high = 0;
    IndexPlace at;
    bool flagged = false;  // a finding of the index names it already
  };
  std::vector<Port> inputs;
  std::vector<Port> outputs;
  // Of the ports' own names, so a copy would point into the original.
  NameSet input_names;
  NameSet output_names;
  // The index's own findings, the same for every design.
  std::vector<Finding> findings;

  PortIndex() = default;
  PortIndex(PortIndex&&) = default;
  PortIndex& operator=(PortIndex&&) = default;
  PortIndex(const PortIndex&) = delete;
  PortIndex& operator=(const PortIndex&) = delete;
};

// Opens a file to read without waiting on it; -1 with errno set.
using OpenToRead = int (*)(const std::string& path);

// Reads path as the translator would take it, opened through open_file
// only when it is a regular file, so that no FIFO or device is opened.
PortIndex load_index(const std::string& path, OpenToRead open_file);

// Reads an index from fd, which stands for path in the findings, up to the
// offset limit when there is one.
PortIndex read_index(int fd, const std::string& path, off_t limit = -1);

// The index's own findings, for a design that it applies to: not for the
// design that is the index itself, which the translator takes for none.
const std::vector<Finding>& index_findings(const PortIndex& index,
                                           const std::string& design_path);

// The model header the index or the design's path gives: no index, a
// model name that readers refuse, an index for another entity.
std::vector<Finding> check_header(const PortIndex& index,
                                  const std::string& design_path);

// Whether the index's ports are those of the design's model: it was read,
// and it is not the design itself.
bool gives_ports(const PortIndex& index, const std::string& design_path);

// Whether name is an input of the index, as a port or a bit of a bus.
bool names_input(const PortIndex& index, std::string_view name);

// The ports against the design's signals: an output that nothing drives,
// an input that nothing uses. A port that is both is a feed-through.
std::vector<Finding> check_ports(const PortIndex& index,
                                 const std::string& design_path,
                                 const std::vector<std::string_view>& driven,
                                 const std::vector<std::string_view>& used);

}  // namespace kestrane::check
