// Running ABC and Yosys on files in a scratch directory, and reading what
// they say. Both tools exit with status 0 after most failures, so their
// messages are read line by line: whatever is not known to be harmless
// counts as a failure.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kestrane::interop {

// A fresh directory, removed with everything in it at the end.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  void write(const std::string& name, const std::string& text) const;
  std::optional<std::string> read(const std::string& name) const;

 private:
  std::string path_;
};

struct ToolRun {
  int status = -1;
  std::string output;  // standard output and error together
};

// Runs argv[0] (searched in PATH) in dir, standard input empty.
ToolRun run_tool(const std::vector<std::string>& argv, const std::string& dir);

// The ABC program (berkeley-abc or abc), or nothing when not installed.
std::optional<std::string> find_abc();
std::optional<std::string> find_yosys();
std::optional<std::string> find_groff();
// Icarus Verilog's compiler and its simulator.
std::optional<std::string> find_iverilog();
std::optional<std::string> find_vvp();
// Graphviz' dot, which Yosys' show runs to draw.
std::optional<std::string> find_dot();
std::optional<std::string> find_verilator();
std::optional<std::string> find_make();

// The lines of a tool's output, colour codes and surrounding blanks
// removed, empty lines and ABC's echo of its command line dropped.
std::vector<std::string> message_lines(const std::string& output);

enum class Verdict { equivalent, not_equivalent, unclear };

struct CecResult {
  Verdict verdict = Verdict::unclear;
  std::string log;  // everything ABC said, for the failure message
};

// Reads the equations into ABC and proves them against the netlist.
CecResult abc_cec(const std::string& abc, const std::string& netlist_blif,
                  const std::string& reference_eqn);

struct CecJob {
  std::string netlist_blif;
  std::string reference_eqn;
};

// The same for many pairs in one run of ABC, which takes long to start.
// Messages on standard error may overtake those of earlier checks, so when
// anything but clean verdicts comes back, each check is run again alone.
std::vector<CecResult> abc_cec_all(const std::string& abc,
                                   const std::vector<CecJob>& jobs);

struct AbcStats {
  int inputs = -1, outputs = -1, latches = -1;
  int flattened = -1;      // instances of cells flattened when read
  int stats_lines = 0;     // print_stats lines, which must all agree
  std::string unexpected;  // lines that are not known messages
  std::string log;
};

// What ABC said while reading a netlist with cells and printing its
// statistics: the counts of its first statistics line, the flattening, and
// every line that is none of these nor a skipped .search or .clock line.
AbcStats abc_report(const std::vector<std::string>& lines);

// Reads a netlist with cells (and the library they need appended), lets
// ABC flatten it and reports its statistics, before and after strashing.
AbcStats abc_read_with_cells(const std::string& abc, const std::string& blif);

struct YosysStats {
  std::string module;
  int cells = -1;
  std::map<std::string, int> cells_by_type;
  std::string problems;  // messages, a failed run, an unreadable report
  std::string written;   // the netlist as Yosys writes it back
};

// Reads a netlist into Yosys, counts its cells and writes it back as BLIF.
YosysStats yosys_read(const std::string& yosys, const std::string& blif);

// The module and cell counts in what Yosys' stat printed; the text may hold
// other messages around it.
YosysStats yosys_stat_report(const std::string& text);

// A man page as groff renders it for a device (ascii, utf8), as message
// lines: bold and underlining by overstriking removed. Throws when groff
// fails.
std::vector<std::string> rendered_man_page(const std::string& groff,
                                           const std::string& device,
                                           const std::string& page);

}  // namespace kestrane::interop
