/*
 * Checks that a reserved name matches as the whole first path component, with surrounding slashes
 * ignored and everything below it included.
 */
#include "Tavrin/Fileman/Reserved.hpp"

#include <gtest/gtest.h>

using Tavrin::Fileman::Reserved::is_reserved;

TEST(FilemanReserved, NamesAndWhatLiesInsideThem) {
  struct Case {
    const char* path;
    int reserved;
  };
  // "mailbox" merely shares a prefix and "x/mail" has the name second, so both give 0.
  for (auto c : {Case{"mail", 1}, Case{"/mail/", 1}, Case{"//mail", 1}, Case{"mail/cur/1", 1},
                 Case{"public_html", 1}, Case{"public_html/index.html", 1}, Case{"mailbox", 0},
                 Case{"public_html2", 0}, Case{"docs", 0}, Case{"", 0}, Case{"/", 0}, Case{"x/mail", 0}}) {
    EXPECT_EQ(is_reserved(c.path), c.reserved) << c.path;
  }
}
