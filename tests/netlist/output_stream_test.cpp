// The output stream writes exactly the bytes given, in whole pages while it
// can, and after a failed write the file holds what a plain write of the
// same bytes would have left there.

#include "netlist/output_stream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iterator>
#include <new>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace kestrane {
namespace {

constexpr std::size_t page = OutputStream::page_alignment;
constexpr std::size_t buffer = OutputStream::buffer_size;

// One step of a writer: text through write, put, reserve or write_int.
struct Step {
  enum Kind { text, byte, in_place, number, long_text } kind;
  std::string bytes;
  std::int64_t value = 0;
};

// Steps of every kind, of sizes around a page and the buffer.
std::vector<Step> random_steps(unsigned seed, std::size_t total) {
  std::mt19937 random(seed);
  const std::size_t sizes[] = {0,          1,         7,          page - 1,
                               page,       page + 1,  buffer - 1, buffer,
                               buffer + 1, 3 * buffer};
  std::vector<Step> steps;
  std::size_t written = 0;
  while (written < total) {
    Step s{static_cast<Step::Kind>(random() % 5), {}, 0};
    std::size_t n =
        random() % 5 == 0 ? sizes[random() % std::size(sizes)] : random() % 300;
    if (s.kind == Step::byte) n = 1;
    if (s.kind == Step::number) {
      s.value = static_cast<std::int64_t>(random()) - (1 << 30);
      s.bytes = std::to_string(s.value);
    } else {
      for (std::size_t i = 0; i < n; ++i)
        s.bytes += static_cast<char>('a' + (written + i) % 26);
    }
    written += s.bytes.size();
    steps.push_back(std::move(s));
  }
  return steps;
}

// The plain reference: every step's bytes one after another.
std::string plain(const std::vector<Step>& steps) {
  std::string out;
  for (const Step& s : steps) out += s.bytes;
  return out;
}

void play(OutputStream& out, const std::vector<Step>& steps) {
  for (const Step& s : steps) {
    switch (s.kind) {
      case Step::text:
        out.write(s.bytes);
        break;
      case Step::byte:
        out.put(s.bytes[0]);
        break;
      case Step::in_place:
        if (char* p = out.reserve(s.bytes.size())) {
          std::memcpy(p, s.bytes.data(), s.bytes.size());
          out.commit(s.bytes.size());
        } else {
          out.write(s.bytes);
        }
        break;
      case Step::number:
        out.write_int(s.value);
        break;
      case Step::long_text:
        out.write_long(s.bytes);
        break;
    }
  }
}

std::string contents(int fd) {
  std::string text;
  char chunk[65536];
  ssize_t n;
  off_t at = 0;
  while ((n = ::pread(fd, chunk, sizeof chunk, at)) > 0) {
    text.append(chunk, static_cast<std::size_t>(n));
    at += n;
  }
  return text;
}

// A file of no name, removed when its last descriptor closes.
int temporary_file() {
  std::FILE* file = std::tmpfile();
  if (file == nullptr) return -1;
  int fd = ::dup(fileno(file));
  std::fclose(file);
  return fd;
}

TEST(OutputStream, WritesTheStepsBytes) {
  for (unsigned seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const std::vector<Step> steps = random_steps(seed, 5 * buffer);
    int fd = temporary_file();
    ASSERT_GE(fd, 0);
    OutputStream out;
    out.attach(::dup(fd));
    play(out, steps);
    ASSERT_TRUE(out.close());
    EXPECT_TRUE(contents(fd) == plain(steps));
    ::close(fd);
  }
}

// Under a file-size limit the file holds the first bytes up to the limit,
// wherever the limit falls against the pages and the buffer.
TEST(OutputStream, FailedWriteLeavesThePrefix) {
  const std::vector<Step> steps = random_steps(9, 4 * buffer);
  const std::string whole = plain(steps);
  for (std::size_t cap : {std::size_t{0}, page - 1, page, 3 * page + 5,
                          buffer - 1, buffer, buffer + 1, 2 * buffer + page}) {
    SCOPED_TRACE("limit " + std::to_string(cap));
    int fd = temporary_file();
    ASSERT_GE(fd, 0);
    file_size_cap = static_cast<std::int64_t>(cap);
    OutputStream out;
    out.attach(::dup(fd));
    play(out, steps);
    EXPECT_FALSE(out.close());
    file_size_cap = -1;
    EXPECT_TRUE(contents(fd) == whole.substr(0, cap));
    ::close(fd);
  }
}

// Small pieces reach the kernel in whole pages, a nearly full buffer at a
// time, and so do long texts among them, from where they are; only the
// flush at the end writes a part of a page. Each write is one packet of a
// sequenced-packet socket.
TEST(OutputStream, SmallPiecesGoOutInWholePages) {
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, pair) != 0)
    GTEST_SKIP() << "no sequenced-packet sockets";
  // A packet of a whole buffer must fit in the socket's send buffer.
  int size = static_cast<int>(2 * buffer);
  ::setsockopt(pair[0], SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
  socklen_t length = sizeof size;
  if (::getsockopt(pair[0], SOL_SOCKET, SO_SNDBUF, &size, &length) != 0 ||
      static_cast<std::size_t>(size) < buffer + page) {
    ::close(pair[0]);
    ::close(pair[1]);
    GTEST_SKIP() << "the system allows no socket buffer of " << buffer + page
                 << " bytes";
  }
  std::vector<std::size_t> writes;
  std::string received;
  std::thread reader([&] {
    std::vector<char> packet(2 * buffer);
    ssize_t n;
    while ((n = ::recv(pair[1], packet.data(), packet.size(), 0)) > 0) {
      writes.push_back(static_cast<std::size_t>(n));
      received.append(packet.data(), static_cast<std::size_t>(n));
    }
  });
  std::mt19937 random(3);
  std::string expected;
  OutputStream out;
  out.attach(pair[0]);
  int long_texts = 0;
  while (expected.size() < 6 * buffer) {
    std::string piece(random() % 700, static_cast<char>('a' + random() % 26));
    out.write(piece);
    out.put('\n');
    expected += piece + '\n';
    if (random() % 200 == 0) {
      const std::string long_text(OutputStream::direct_size + random() % 9000,
                                  'L');
      out.write_long(long_text);
      expected += long_text;
      ++long_texts;
    }
  }
  ASSERT_GT(long_texts, 0);
  ASSERT_TRUE(out.close());
  reader.join();
  ::close(pair[1]);
  EXPECT_TRUE(received == expected);
  // A full buffer a write, and two more for each long text.
  EXPECT_LE(writes.size(),
            expected.size() / (buffer - page - 700) + 2 * long_texts + 1);
  for (std::size_t i = 0; i + 1 < writes.size(); ++i) {
    SCOPED_TRACE("write " + std::to_string(i));
    EXPECT_EQ(writes[i] % page, 0u);
  }
}

// In memory a stream keeps every byte of every way of writing, counts its
// position, refuses a write past its limit and, kept in memory again with
// another limit, starts empty on the buffer it has.
TEST(OutputStream, KeepsWhatItIsGivenInMemoryUpToItsLimit) {
  OutputStream out;
  std::string want;
  for (std::size_t most :
       {std::size_t{5000}, std::size_t{3} << 20, std::size_t{700}}) {
    SCOPED_TRACE(most);
    out.keep_in_memory(most);
    want.clear();
    std::mt19937 random(static_cast<unsigned>(most));
    bool refused = false;
    try {
      while (want.size() < 2 * most + 140000) {
        const std::size_t n =
            random() % 3 == 0 ? random() % 70000 : random() % 40;
        const std::string text(n, static_cast<char>('a' + random() % 26));
        switch (random() % 4) {
          case 0:
            out.write(text);
            break;
          case 1:
            out.write_long(text);
            break;
          case 2:
            for (char c : text) {
              out.put(c);
              want += c;
            }
            continue;
          default: {
            char* at = out.reserve(n);
            ASSERT_NE(at, nullptr);
            std::memcpy(at, text.data(), n);
            out.commit(n);
          }
        }
        want += text;
        ASSERT_EQ(out.position(), want.size());
      }
    } catch (const std::bad_alloc&) {
      refused = true;
    }
    EXPECT_TRUE(refused);
    EXPECT_LE(out.memory_text().size(), most);
    EXPECT_EQ(out.memory_text(), want);
    EXPECT_GE(want.size() + 70000, most);
  }
}

}  // namespace
}  // namespace kestrane
