// The build check on a mismatched version reports the running version and fails.
#include <gtest/gtest.h>

#include <cstdio>

#include "Tavrin/BinCheck.hpp"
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
  Tavrin::BinCheck::process(std::nullopt);
  Tavrin::BinCheck::process(std::string("--other"));
  Tavrin::BinCheck::Optimized::_EMPTY();
  SUCCEED();
}
