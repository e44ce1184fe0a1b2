/*
 * Runs the translator on one design through the end-to-end runner and packs exit status, output
 * and netlist into one record for the interop tests. It also loads the bundled examples and sorts
 * them by whether the reference reader finds storage elements. An example is a folder holding
 * topent.idx and a .txt file named after the folder. aliases_for works on the netlist text, such
 * as translate returns.
 */
#include "translate.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <sstream>
#include <stdexcept>

#include "e2e_runner.h"

namespace kestrane::interop {

namespace fs = std::filesystem;

Translation translate(const std::string& name, const std::string& source,
                      const std::string& entity_index) {
  e2e::Run run;
  run.args = {name + ".txt", name + ".blif"};
  run.files = {{name + ".txt", source}, {"topent.idx", entity_index}};
  run.read_back = {name + ".blif"};
  e2e::Result result = e2e::run_kestrane(run);
  Translation t;
  const auto& blif = result.files[name + ".blif"];
  // A zero status is not enough: the netlist must also have been read back. A failed run may still
  // fill blif, so check ok first.
  t.ok = result.status == 0 && blif.has_value();
  if (blif) t.blif = *blif;
  t.report = "status " + std::to_string(result.status) + "\nstdout:\n" +
             result.out + "stderr:\n" + result.err;
  return t;
}

Example example(const std::string& name) {
  fs::path dir = fs::path(KESTRANE_EXAMPLES_DIR) / name;
  return {name, e2e::read_file((dir / (name + ".txt")).string()),
          e2e::read_file((dir / "topent.idx").string())};
}

bool has_storage(const std::string& source) {
  try {
    return !read_design(source).storage.empty();
  } catch (const std::runtime_error&) {
    return true;
  }
}

bool is_combinational(const std::string& source) {
  try {
    return read_design(source).storage.empty();
  } catch (const std::runtime_error&) {
    return true;
  }
}

std::vector<std::string> example_names(bool with_storage) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(KESTRANE_EXAMPLES_DIR)) {
    if (!entry.is_directory()) continue;
    std::string name = entry.path().filename().string();
    std::string source =
        e2e::read_file((entry.path() / (name + ".txt")).string());
    if (with_storage ? has_storage(source) : is_combinational(source))
      names.push_back(name);
  }
  // directory_iterator promises no order, so the names are sorted.
  std::sort(names.begin(), names.end());
  return names;
}

std::string test_name(const std::string& design) {
  std::string name = design;
  // The cast matters because isalnum is undefined for negative values. Two designs can end up with
  // one name: a-b and a_b both give a_b.
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

Aliases aliases_for(const Design& design, const Ports& ports,
                    const std::string& blif) {
  Aliases aliases;
  for (const std::string& n : design_names(design)) aliases.add(n);
  for (const std::string& n : ports.inputs) aliases.add(n);
  for (const std::string& n : ports.outputs) aliases.add(n);
  std::istringstream lines(blif);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string head;
    words >> head;
    // The words after these three heads are signal names; lines with another head are passed over.
    if (head != ".names" && head != ".inputs" && head != ".outputs") continue;
    for (std::string w; words >> w;) aliases.add(w);
  }
  return aliases;
}

}  // namespace kestrane::interop
