// Fuzzes the design checker over the translator's corpus: the input is the
// source text, optionally followed by index_marker and the text of
// topent.idx, as for fuzz_translate. Each design is checked with that index
// and with none; the checker must not crash, must place every finding
// inside the text, and must give the same findings again.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "checker/check.h"

namespace {

constexpr std::string_view index_marker = "\n%%topent.idx\n";

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "fuzz_check: %s\n", what);
  std::abort();
}

// The index text read as from a file: through a pipe, which holds it.
kestrane::check::PortIndex index_of(std::string_view text) {
  int fds[2];
  if (::pipe(fds) != 0) fail("no pipe");
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fds[1], text.data() + done, text.size() - done);
    if (n <= 0) fail("the pipe does not take the index");
    done += static_cast<std::size_t>(n);
  }
  ::close(fds[1]);
  kestrane::check::PortIndex index =
      kestrane::check::read_index(fds[0], "topent.idx");
  ::close(fds[0]);
  return index;
}

void check_once(const kestrane::check::Design& design,
                const kestrane::check::PortIndex& index) {
  using namespace kestrane::check;
  const std::vector<Finding> findings = check_design(design, index);
  long long lines = 1;
  for (const char c : design.bytes) lines += c == '\n';
  for (const Finding& f : findings) {
    if (f.line < 1 || f.column < 1) fail("a finding before the text");
    if (f.file == design.path && f.line > lines)
      fail("a finding after the text");
    if (f.message.empty() || f.check.empty()) fail("a finding without words");
    if (format_text(f).find('\n') + 1 != format_text(f).size())
      fail("a finding of more than one line");
  }
  const std::vector<Finding> again = check_design(design, index);
  if (again.size() != findings.size()) fail("another number of findings");
  for (std::size_t i = 0; i < again.size(); ++i)
    if (format_json(again[i]) != format_json(findings[i]))
      fail("another finding the second time");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t marker = input.find(index_marker);
  const kestrane::check::Design design{"in.txt",
                                       std::string(input.substr(0, marker))};
  // A pipe holds 64 KiB: a larger index is left out.
  if (marker != std::string_view::npos &&
      size - marker - index_marker.size() < 65536)
    check_once(design, index_of(input.substr(marker + index_marker.size())));
  check_once(design, kestrane::check::PortIndex{});
  return 0;
}
