// The build check on a mismatched version reports the running version and fails.
#include "Tavrin/BinCheck.hpp"

#include <gtest/gtest.h>

#include <cstdio>

#include "Tavrin/Exception.hpp"
#include "Tavrin/Local.hpp"

TEST(BinCheck, VersionMismatchPrintsTheRunningVersionAndRaises) {
  std::FILE* out = std::tmpfile();
  Tavrin::Local<std::FILE*> to(Tavrin::BinCheck::settings.out, out);
  Tavrin::Local<std::string> running(Tavrin::BinCheck::settings.running_version, "0.9");
  EXPECT_THROW(Tavrin::BinCheck::bincheck(), Tavrin::Exception);
  std::rewind(out);
  char buf[64] = {};
  std::fread(buf, 1, sizeof buf - 1, out);
  std::fclose(out);
  EXPECT_STREQ(buf, "Wrong version:0.9\n");
}

TEST(BinCheck, NoArgumentDoesNothing) {
  // Neither the check's own output nor standard output receives a byte, and the process goes on.
  std::FILE* out = std::tmpfile();
  Tavrin::Local<std::FILE*> to(Tavrin::BinCheck::settings.out, out);
  testing::internal::CaptureStdout();
  Tavrin::BinCheck::process(std::nullopt);
  Tavrin::BinCheck::process(std::string("--other"));
  Tavrin::BinCheck::process(std::string(""));
  Tavrin::BinCheck::Optimized::_EMPTY();
  std::fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  std::fflush(out);
  EXPECT_EQ(std::ftell(out), 0L);
  std::fclose(out);
}
