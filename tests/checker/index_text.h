// An entity index read from text as the checker reads topent.idx.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "checker/index_check.h"

namespace kestrane::check {

// An index read from text, as from a file.
inline PortIndex index_from(const std::string& text) {
  int fds[2];
  EXPECT_EQ(0, ::pipe(fds));
  EXPECT_EQ(static_cast<ssize_t>(text.size()),
            ::write(fds[1], text.data(), text.size()));
  ::close(fds[1]);
  PortIndex index = read_index(fds[0], "topent.idx");
  ::close(fds[0]);
  return index;
}

}  // namespace kestrane::check
