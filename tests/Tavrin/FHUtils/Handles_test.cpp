/*
 * Checks the handle helpers against real pipes, so that the results reflect what the kernel
 * reports for a descriptor. The cases cover handle identity, descriptor bitmasks, the blocking
 * flag, the test for a real descriptor and autoflush, with closed and in-memory handles as the
 * edge cases.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>

#include "Tavrin/Autodie.hpp"
#include "Tavrin/Exception.hpp"
#include "Tavrin/FHUtils/Autoflush.hpp"
#include "Tavrin/FHUtils/Blocking.hpp"
#include "Tavrin/FHUtils/OS.hpp"
#include "Tavrin/FHUtils/Tiny.hpp"
#include "tests/support/Pipe.hpp"

namespace FH = Tavrin::FHUtils;
using Tavrin::Handle;
using Tavrin::Value;

namespace {

using Tavrin::Test::Pipe;

TEST(FHUtilsTiny, IsAAndAreSame) {
  Pipe p;
  auto shared = std::make_shared<Handle>(std::move(p.r));
  EXPECT_EQ(FH::Tiny::is_a(Value(Tavrin::ObjectPtr(shared))), 1);
  EXPECT_EQ(FH::Tiny::is_a(Value("STDIN")), 0);
  EXPECT_EQ(FH::Tiny::is_a(Value()), 0);

  // A second object on the same descriptor: sameness is decided by descriptor and not by object.
  Handle dup = Handle::borrow(p.w.fd(), "again");
  EXPECT_EQ(FH::Tiny::are_same(p.w, dup), 1);
  EXPECT_EQ(FH::Tiny::are_same(p.w, *shared), 0);
  Handle closed_a, closed_b;
  // Without descriptors to compare, only an object compared with itself counts as the same.
  EXPECT_EQ(FH::Tiny::are_same(closed_a, closed_b), 0) << "two closed handles are not the same";
  EXPECT_EQ(FH::Tiny::are_same(closed_a, closed_a), 1);
}

TEST(FHUtilsTiny, BitmaskHasOneBitPerDescriptor) {
  Handle h = Handle::borrow(9, "nine");
  Handle closed;
  // Descriptor n sets bit n % 8 of byte n / 8. So 0 and 3 fill byte 0, and 9 sets bit 1 of byte 1,
  // which makes the mask two bytes long. The closed handle adds nothing.
  std::string mask = FH::Tiny::to_bitmask({0, 3, h, closed});
  ASSERT_EQ(mask.size(), 2u);
  EXPECT_EQ(static_cast<unsigned char>(mask[0]), 0b00001001);
  EXPECT_EQ(static_cast<unsigned char>(mask[1]), 0b00000010);
  EXPECT_EQ(FH::Tiny::to_bitmask({}), "");
}

TEST(FHUtilsBlocking, SwitchesTheFlag) {
  Pipe p;
  EXPECT_EQ(FH::Blocking::is_set_to_block(p.w), 1);
  EXPECT_EQ(FH::Blocking::set_non_blocking(p.w), 1);
  EXPECT_EQ(FH::Blocking::is_set_to_block(p.w), 0);
  // Asks the kernel directly, so the check does not rest on is_set_to_block() alone.
  EXPECT_NE(fcntl(p.w.fd(), F_GETFL) & O_NONBLOCK, 0);
  EXPECT_EQ(fcntl(p.w.fd(), F_GETFL) & O_ACCMODE, O_WRONLY) << "other status flags stay";
  FH::Blocking::set_blocking(p.w);
  EXPECT_EQ(FH::Blocking::is_set_to_block(p.w), 1);
  Handle closed;
  EXPECT_THROW(FH::Blocking::set_non_blocking(closed), Tavrin::Exceptions::IO::FcntlError);
}

TEST(FHUtilsOS, RealDescriptorsOnly) {
  Pipe p;
  EXPECT_TRUE(FH::OS::is_os_filehandle(p.r));
  Handle mem = Handle::memory(std::make_shared<std::string>("x"));
  EXPECT_FALSE(FH::OS::is_os_filehandle(mem));
  // Has to be taken before the close, while the number is still known.
  Handle stale = Handle::borrow(p.r.fd(), "stale");
  p.r.close();
  EXPECT_FALSE(FH::OS::is_os_filehandle(stale)) << "a descriptor number that is no longer open";
  // A bare number is not a handle, whether or not that descriptor is open.
  EXPECT_FALSE(FH::OS::is_os_filehandle(Value(3)));
  EXPECT_TRUE(FH::OS::is_os_filehandle(Value(Tavrin::ObjectPtr(std::make_shared<Handle>(std::move(p.w))))));
}

TEST(FHUtilsAutoflush, PrintsAreVisibleAtOnceAndSelectionStays) {
  Pipe p;
  Handle* selected = &Tavrin::Autodie::selected_output();
  FH::Autoflush::enable(p.w);
  EXPECT_TRUE(p.w.autoflush());
  EXPECT_EQ(&Tavrin::Autodie::selected_output(), selected);
  Tavrin::Autodie::print(p.w, "now");
  // Without this a print still held in a buffer would leave the read waiting forever; now it would
  // return -1 and fail the check for 3 bytes.
  FH::Blocking::set_non_blocking(p.r);
  char buf[8];
  EXPECT_EQ(::read(p.r.fd(), buf, sizeof buf), 3);
}

}  // namespace
