// A pipe as two Handles (both close-on-exec), for tests that write into one end and read the other.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "Tavrin/Handle.hpp"

namespace Tavrin::Test {

struct Pipe {
  Handle r, w;
  Pipe() {
    int p[2];
    EXPECT_EQ(pipe2(p, O_CLOEXEC), 0);
    r = Handle(p[0], "r");
    w = Handle(p[1], "w");
  }
};

}  // namespace Tavrin::Test
