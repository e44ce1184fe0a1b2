// Rewrites every block of the README and the man page that the table of
// kinds and the readings give, and the shipped copies of the cell library:
// docgen [--yosys] SOURCE_DIR. A file is written only when its bytes
// change, and each block changed is reported. The synthesis table needs
// Yosys: it is rewritten only with --yosys, and otherwise kept.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cells.h"
#include "command_line.h"
#include "guide.h"
#include "language/storage_kinds.h"
#include "write_output.h"

namespace {

namespace fs = std::filesystem;
namespace cells = kestrane::cells;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A block of a file: the text after `start` (and after the line that holds
// it) up to `end`, both found from the block's own place.
struct Block {
  std::string name;
  std::string start;  // a line, without its line feed
  std::string end;    // text that ends the block
  std::string text;   // what the block must hold
};

// Replaces each block's text; false, with a message, when one is missing.
bool rewrite_blocks(std::string& file, const std::vector<Block>& blocks,
                    const char* file_name, std::vector<std::string>& changed) {
  for (const Block& b : blocks) {
    const std::size_t mark = file.find(b.start + "\n");
    if (mark == std::string::npos) {
      std::fprintf(stderr, "docgen: %s has no line \"%s\"\n", file_name,
                   b.start.c_str());
      return false;
    }
    const std::size_t from = mark + b.start.size() + 1;
    const std::size_t to = file.find(b.end, from);
    if (to == std::string::npos) {
      std::fprintf(stderr, "docgen: the %s block of %s has no end\n",
                   b.name.c_str(), file_name);
      return false;
    }
    if (file.compare(from, to - from, b.text) != 0) {
      file.replace(from, to - from, b.text);
      changed.push_back(std::string(file_name) + ": " + b.name);
    }
  }
  return true;
}

// A README table: from the line after its mark (and an empty line) to the
// first line that is no row.
std::string readme_table(const std::string& text) {
  return "\n" + text.substr(0, text.size() - 1);
}

std::string man_marker(const char* name) {
  return std::string(".\\\" generated: ") + name;
}
std::string man_end(const char* name) {
  return std::string(".\\\" end of ") + name + "\n";
}

// The synthesis table from fresh Yosys runs; empty when one cannot run.
std::string synthesise_table() {
  const fs::path dir = fs::temp_directory_path() /
                       ("kestrane-docgen-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  kestrane::write_output((dir / "cells.v").c_str(), cells::verilog_library());
  std::vector<std::vector<std::string>> rows;
  for (std::size_t k = 0; k < kestrane::storage_kinds.size(); ++k) {
    rows.emplace_back();
    for (const std::string& flow : cells::synthesis_flows()) {
      const std::string command = "cd '" + dir.string() + "' && yosys -q -p '" +
                                  cells::synthesis_script(k, flow) +
                                  "' >log 2>&1";
      if (std::system(command.c_str()) == -1) return {};
      rows.back().push_back(cells::synthesis_summary(read_file(dir / "log")));
    }
  }
  fs::remove_all(dir);
  return cells::synthesis_roff(rows);
}

}  // namespace

int main(int argc, char** argv) {
  kestrane::CommandLine line;
  if (!kestrane::parse_command_line(argc, argv, {}, {"--yosys"}, line) ||
      line.files.size() != 1) {
    std::fprintf(stderr, "usage: docgen [--yosys] SOURCE_DIR\n");
    return 2;
  }
  const fs::path source = line.files[0];
  std::vector<std::string> changed;

  std::string readme = read_file(source / "README.md");
  std::vector<Block> readme_blocks = {
      {"pin table", "<!-- test: pin table -->", "\n\n",
       readme_table(cells::pin_table_markdown())},
      {"behaviour table", "<!-- test: behaviour table -->", "\n\n",
       readme_table(cells::behaviour_markdown())},
  };
  // Each model shown as an example, from its mark's name.
  for (std::size_t at = 0;
       (at = readme.find("<!-- test: cell ", at)) != std::string::npos;) {
    const std::size_t name = at + 16;
    const std::string cell =
        readme.substr(name, readme.find(" -->", name) - name);
    std::string block;
    for (std::size_t k = 0; k < kestrane::storage_kinds.size(); ++k)
      if (kestrane::storage_kinds[k].cell == cell) {
        std::string model = cells::blif_model(k);
        for (std::size_t l = 0; l < model.size(); l = model.find('\n', l) + 1)
          block += "    " + model.substr(l, model.find('\n', l) - l) + "\n";
      }
    if (block.empty()) {
      std::fprintf(stderr, "docgen: README.md shows no cell %s\n",
                   cell.c_str());
      return 1;
    }
    readme_blocks.push_back({"cell " + cell, "<!-- test: cell " + cell + " -->",
                             "\n\n", readme_table(block)});
    at = name;
  }
  std::string page = read_file(source / "kestrane.1");
  std::vector<Block> page_blocks = {
      {"pragma list", man_marker("pragma list"), man_end("pragma list"),
       cells::pragma_list_roff()},
      {"storage bodies", ".SS Storage bodies", "\n.SS",
       ""},  // set below: the list follows the heading's paragraph
      {"pins of the cells", man_marker("pins of the cells"),
       man_end("pins of the cells"), cells::cell_pin_list_roff()},
      {"behaviour", man_marker("behaviour"), man_end("behaviour"),
       cells::behaviour_roff()},
      {"tie-off example", man_marker("tie-off example"),
       man_end("tie-off example"), cells::tie_off_example_roff()},
      {"ready statements", man_marker("ready statements"),
       man_end("ready statements"), cells::ready_statements_roff()},
  };
  // The bodies' list starts at its first entry and runs to the next
  // heading; the paragraph before it stays.
  {
    const std::size_t heading = page.find(".SS Storage bodies\n");
    const std::size_t first =
        heading == std::string::npos ? heading : page.find(".TP\n", heading);
    if (first == std::string::npos) {
      std::fprintf(stderr, "docgen: kestrane.1 has no list of bodies\n");
      return 1;
    }
    page_blocks[1].start = page.substr(heading, first - heading - 1);
    page_blocks[1].text = cells::storage_bodies_roff();
    page_blocks[1].end = ".SS";
  }
  const std::string cell_mark = man_marker("cell ");
  for (std::size_t at = 0; (at = page.find(cell_mark, at)) != std::string::npos;
       at += cell_mark.size()) {
    const std::size_t name = at + cell_mark.size();
    const std::string what =
        "cell " + page.substr(name, page.find('\n', name) - name);
    const std::string model = cells::cell_model_roff(what.substr(5));
    if (model.empty()) {
      std::fprintf(stderr, "docgen: kestrane.1 shows no %s\n", what.c_str());
      return 1;
    }
    page_blocks.push_back(
        {what, man_marker(what.c_str()), man_end(what.c_str()), model});
  }
  if (line.has("--yosys")) {
    const std::string table =
        std::system("yosys -V >/dev/null 2>&1") == 0 ? synthesise_table() : "";
    if (table.empty()) {
      std::fprintf(stderr, "docgen: Yosys could not be run\n");
      return 1;
    }
    page_blocks.push_back({"synthesis table", man_marker("synthesis table"),
                           man_end("synthesis table"), table});
  }
  if (!rewrite_blocks(readme, readme_blocks, "README.md", changed) ||
      !rewrite_blocks(page, page_blocks, "kestrane.1", changed))
    return 1;

  struct Output {
    fs::path path;
    const std::string& text;
    const char* what;
  };
  const std::string verilog = cells::verilog_library();
  const std::string blif = cells::blif_library();
  const Output outputs[] = {
      {source / "README.md", readme, nullptr},
      {source / "kestrane.1", page, nullptr},
      {source / "cells" / "kestrane_cells.v", verilog,
       "cells/kestrane_cells.v"},
      {source / "cells" / "latch.inc", blif, "cells/latch.inc"},
  };
  for (const Output& out : outputs) {
    if (out.what && !kestrane::same_bytes(out.path.c_str(), out.text))
      changed.push_back(out.what);
    if (!kestrane::write_output(out.path.c_str(), out.text)) {
      std::fprintf(stderr, "docgen: cannot write %s\n", out.path.c_str());
      return 1;
    }
  }
  if (changed.empty()) std::printf("docgen: every block is up to date\n");
  for (const std::string& c : changed)
    std::printf("docgen: wrote %s\n", c.c_str());
  return 0;
}
