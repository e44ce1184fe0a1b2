// kestrane-export [--to verilog|blif] [--cells] DESIGN OUTPUT: the
// translator's netlist of DESIGN, written for other tools. Reads the design
// and topent.idx as the translator does; writes nothing but OUTPUT.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "checker/check.h"
#include "checker/process.h"
#include "export/export.h"
#include "index/entity_index.h"

namespace {

// Turns one design into one Verilog or BLIF output file. The arguments are parsed first, then the
// design is checked against the index, translated to a body in memory and read back into items;
// ports come from the index if it gives them for this design, and otherwise from the items. The
// output file is opened only once the whole text is built, so a failure before that leaves an
// existing file untouched. Bad usage or a design that fails returns 2, and an output that cannot
// be written returns 1.
constexpr const char* usage =
    "usage: kestrane-export [--to verilog|blif] [--cells] DESIGN OUTPUT\n";

// Before every static initialiser, which may allocate too.
__attribute__((constructor(101))) void handle_memory_from_the_start() {
  kestrane::check::end_exhausted_memory_as("kestrane-export");
}

int cannot_write(const std::string& path, int error) {
  std::fprintf(stderr, "kestrane-export: cannot write %s: %s\n", path.c_str(),
               std::strerror(error));
  return 1;
}

// A write may take only part of the text, so each turn resumes at the first unwritten byte: if 4
// of 10 bytes go out, the next call offers 6 from offset 4. Empty text succeeds without a write.
bool write_all(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Never through a link at the path, and never over the design or the
// index, which would then be lost.
int write_output(const std::string& path, const std::string& text,
                 const struct stat& design,
                 const kestrane::check::PortIndex& index) {
  struct stat st {};
  // Device and inode are compared, not path strings, so another spelling or a hard link of the
  // design is caught too. A path that does not exist yet fails stat and goes on to be created.
  if (::stat(path.c_str(), &st) == 0 &&
      ((st.st_dev == design.st_dev && st.st_ino == design.st_ino) ||
       (index.present && st.st_dev == index.device &&
        st.st_ino == index.inode)))
    return cannot_write(path, EEXIST);
  int fd;
  do
    fd = ::open(path.c_str(),
                O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return cannot_write(path, errno);
  if (!write_all(fd, text)) {
    // Kept before close, which may set errno itself and hide why the write failed.
    const int error = errno;
    ::close(fd);
    return cannot_write(path, error);
  }
  // Some file systems report a failed write only at close, so its result counts as well.
  if (::close(fd) != 0) return cannot_write(path, errno);
  return 0;
}

int run(int argc, char** argv) {
  using namespace kestrane;
  bool blif = false;
  bool cells = false;
  std::vector<std::string> files;
  bool options_end = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (!options_end && arg == "--") {
      options_end = true;
    } else if (!options_end && (arg == "--to" || arg.starts_with("--to="))) {
      std::string to;
      if (arg == "--to") {
        if (i + 1 == argc) {
          std::fputs(usage, stderr);
          return 2;
        }
        // Takes the next argument whatever it looks like: "--to --cells" is refused as an unknown
        // format.
        to = argv[++i];
      } else {
        to = arg.substr(5);
      }
      if (to != "verilog" && to != "blif") {
        std::fprintf(stderr, "kestrane-export: unknown format %s\n%s",
                     to.c_str(), usage);
        return 2;
      }
      blif = to == "blif";
    } else if (!options_end && arg == "--cells") {
      cells = true;
    } else if (!options_end && (arg == "--help" || arg == "-h")) {
      std::fputs(usage, stdout);
      return std::fflush(stdout) == 0 ? 0 : 2;
    } else if (!options_end && arg.size() > 1 && arg[0] == '-') {
      std::fprintf(stderr, "kestrane-export: unknown option %s\n%s",
                   arg.c_str(), usage);
      return 2;
    } else {
      files.push_back(arg);
    }
  }
  if (files.size() != 2) {
    std::fputs(usage, stderr);
    return 2;
  }
  const std::string& design = files[0];
  const std::string& output = files[1];

  // What stops the translator stops the export, reported as the checker
  // reports it.
  const check::PortIndex index = check::load_index();
  // The loop goes on past the first error so that one run prints them all; findings of lower
  // severity are not printed.
  bool failed = false;
  for (const check::Finding& f : check::check_file(design, index))
    if (f.severity == check::Severity::error) {
      std::fputs(check::format_text(f).c_str(), stderr);
      failed = true;
    }
  if (failed) return 2;

  const int fd = check::open_to_read(design);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    std::fprintf(stderr, "%s:1:1: error: cannot open the file [unreadable]\n",
                 design.c_str());
    return 2;
  }
  exporter::Model model;
  const bool translated = exporter::translate_body(fd, model.body);
  ::close(fd);
  if (!translated) {
    std::fprintf(stderr, "%s:1:1: error: the translation failed [syntax]\n",
                 design.c_str());
    return 2;
  }
  // Must come before the ports are settled, since derive_ports works from the items.
  model.items = exporter::read_body(model.body);
  if (check::gives_ports(index, design)) {
    model.name =
        index.model ? *index.model : std::string(model_name_from_path(design));
    for (const auto& [from, to] : {std::pair{&index.inputs, &model.inputs},
                                   std::pair{&index.outputs, &model.outputs}})
      for (const check::PortIndex::Port& p : *from)
        to->push_back({p.name, p.bus, p.low, p.high});
  } else {
    model.name = std::string(model_name_from_path(design));
    exporter::derive_ports(model);
  }
  // The cells flag matters to Verilog only; write_blif appends the models it finds either way.
  const std::string text = blif ? exporter::write_blif(model)
                                : exporter::write_verilog(model, cells);
  // st was taken from the open descriptor, so the output is compared with the file that was really
  // translated.
  return write_output(output, text, st, index);
}

}  // namespace

int main(int argc, char** argv) {
  return kestrane::check::run_program("kestrane-export", run, argc, argv);
}
