// Every failed write of the output or of blif.tmp is reported, never taken
// for success, and a source that cannot be read stops the run.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e_runner.h"

namespace kestrane::e2e {
namespace {

const std::string started = "Skanowanie rozpoczete...\n";
const std::string write_failure =
    started + "Nie mozna zapisac pliku wyjsciowego!!!\n";

// The shell ignores SIGXFSZ, so writes past the limit fail with EFBIG
// instead of killing the process; the run inherits both.
const std::string limit_prefix = "trap '' XFSZ; ulimit -f 8;";

// How many bytes a file may hold under limit_prefix (ulimit's unit differs
// between shells).
off_t file_size_limit() {
  std::string templ = std::filesystem::temp_directory_path().string() +
                      "/kestrane-limit-XXXXXX";
  if (!::mkdtemp(templ.data())) return -1;
  std::string probe = templ + "/probe";
  std::string command = "sh -c \"" + limit_prefix +
                        " head -c 1000000 /dev/zero > '" + probe +
                        "'\" 2>/dev/null";
  (void)std::system(command.c_str());
  struct stat st {};
  off_t size = ::stat(probe.c_str(), &st) == 0 ? st.st_size : -1;
  std::filesystem::remove_all(templ);
  return size;
}

bool is_prefix(const std::string& prefix, const std::string& text) {
  return prefix.size() <= text.size() &&
         text.compare(0, prefix.size(), prefix) == 0;
}

// A body of exactly `size` bytes: one comment line.
std::string comment_body(std::size_t size) {
  return "#" + std::string(size - 2, 'x') + "\n";
}
std::string comment_source(std::size_t size) {
  return "--" + std::string(size - 2, 'x') + "\n";
}

struct Design {
  std::string what;
  std::string source;
  std::string index;   // topent.idx when not empty
  std::string header;  // what the header lines come to
  std::string body;    // what blif.tmp holds after the parse
  std::string full() const { return header + "\n\n" + body + "\n.end"; }
};

Result run_design(const Design& d, const std::string& output,
                  const std::string& shell_prefix) {
  e2e::Run run;
  run.args = {"in.txt", output};
  run.files["in.txt"] = d.source;
  if (!d.index.empty()) run.files["topent.idx"] = d.index;
  run.shell_prefix = shell_prefix;
  run.read_back = {"blif.tmp"};
  if (output[0] != '/') run.read_back.push_back(output);
  return run_kestrane(run);
}

TEST(Faults, FileSizeLimitOnOutputAndBody) {
  const off_t limit = file_size_limit();
  ASSERT_GT(limit, 100) << "the shell's file-size limit could not be probed";
  const auto l = static_cast<std::size_t>(limit);
  constexpr std::size_t frame = 17;  // ".model in\n", "\n\n", "\n.end"

  std::vector<Design> designs;
  // Bodies around the limit: the output, 17 bytes longer, crosses it first;
  // then blif.tmp itself; the last ones outgrow the write buffer.
  for (std::size_t size :
       {l - frame - 1, l - frame, l - frame + 1, l - 1, l, l + 1, 2 * l,
        std::size_t{40000}, std::size_t{100000}})
    designs.push_back({"body of " + std::to_string(size) + " bytes",
                       comment_source(size), "", ".model in\n",
                       comment_body(size)});
  // A header that alone is over the limit: it is written before the body.
  std::string ports = ".inputs";
  for (int i = 0; i < 1000; ++i) ports += " p(" + std::to_string(i) + ")";
  designs.push_back({"header over the limit", "y = a;\n", "input [0:999] p\n",
                     ports + " \n", ".names a  y\n1 1\n\n"});

  for (const Design& d : designs) {
    SCOPED_TRACE(d.what);
    const std::string full = d.full();
    Result r = run_design(d, "out.blif", limit_prefix);
    EXPECT_EQ("", r.err);
    ASSERT_TRUE(r.files["out.blif"].has_value());
    const std::string& out = *r.files["out.blif"];
    if (full.size() <= l) {
      EXPECT_EQ(0, r.status);
      EXPECT_EQ(success_out, r.out);
      EXPECT_EQ(full, out);
      EXPECT_FALSE(r.files["blif.tmp"].has_value());
      continue;
    }
    EXPECT_EQ(1, r.status);
    EXPECT_EQ(write_failure, r.out);
    // A reader that misses the status must not take it for a netlist.
    EXPECT_FALSE(out.size() >= 5 &&
                 out.compare(out.size() - 5, 5, "\n.end") == 0)
        << "an output that failed ends like a complete one";
    ASSERT_TRUE(r.files["blif.tmp"].has_value()) << "blif.tmp must stay";
    const std::string& body = *r.files["blif.tmp"];
    if (d.body.size() <= l) {
      // The body was whole; the output holds what fitted.
      EXPECT_EQ(d.body, body);
      EXPECT_LE(out.size(), l);
      EXPECT_TRUE(is_prefix(out, full)) << "the output's bytes are wrong";
    } else {
      EXPECT_EQ(l, body.size());
      EXPECT_TRUE(is_prefix(body, d.body)) << "blif.tmp's bytes are wrong";
    }
  }
}

TEST(Faults, OutputOnAFullDevice) {
  // /dev/full fails every write with ENOSPC; the large body goes through
  // the copy that bypasses the write buffer.
  for (std::size_t size : {std::size_t{20}, std::size_t{100000}}) {
    Design d{"body of " + std::to_string(size) + " bytes", comment_source(size),
             "", ".model in\n", comment_body(size)};
    SCOPED_TRACE(d.what);
    Result r = run_design(d, "/dev/full", "");
    EXPECT_EQ(1, r.status);
    EXPECT_EQ(write_failure, r.out);
    EXPECT_EQ("", r.err);
    ASSERT_TRUE(r.files["blif.tmp"].has_value());
    EXPECT_EQ(d.body, *r.files["blif.tmp"]);
  }
}

TEST(Faults, SourceThatCannotBeRead) {
  // A directory opens for reading, but every read of it fails.
  e2e::Run run;
  run.args = {"folder", "out.blif"};
  run.directories = {"folder"};
  run.read_back = {"out.blif", "blif.tmp"};
  Result r = run_kestrane(run);
  EXPECT_EQ(2, r.status);
  EXPECT_EQ(started, r.out);
  EXPECT_EQ("input in flex scanner failed\n", r.err);
  EXPECT_EQ(std::optional<std::string>(""), r.files["out.blif"]);
  EXPECT_EQ(std::optional<std::string>(""), r.files["blif.tmp"]);
}

}  // namespace
}  // namespace kestrane::e2e
