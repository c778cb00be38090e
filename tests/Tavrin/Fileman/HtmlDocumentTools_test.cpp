/*
 * Checks the two charset helpers on small literal pages: one replaces a page's declarations, the
 * other reads the charset back. The rewritten page is also fed to the reader, so both must agree
 * on the tag's form.
 */
#include "Tavrin/Fileman/HtmlDocumentTools.hpp"

#include <gtest/gtest.h>

using namespace Tavrin::Fileman::HtmlDocumentTools;

TEST(HtmlDocumentTools, UpdateLeavesExactlyOneDeclarationAfterTheHead) {
  std::string page =
      "<html><head><title>t</title>"
      "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=iso-8859-1\">"
      "<meta content=\"text/html\" http-equiv=\"content-type\">"
      "<meta charset=\"windows-1252\"></head><body>charset</body></html>";
  std::string out = update_html_document_encoding(page, "utf-8");
  // All three old tags go, whatever their case or attribute order, while the word charset in the
  // body stays.
  EXPECT_EQ(out, "<html><head><meta charset=\"utf-8\"><title>t</title></head><body>charset</body></html>");
  EXPECT_EQ(get_html_document_encoding(out), "utf-8");
  EXPECT_EQ(update_html_document_encoding("<head>"), "<head><meta charset=\"utf-8\">");
}

TEST(HtmlDocumentTools, UpperCaseHeadLosesDeclarationsAndGetsNone) {
  // Removal ignores case, but insertion needs a lower-case <head>, so this page ends up with no
  // declaration.
  EXPECT_EQ(update_html_document_encoding("<HEAD><meta charset='x'></HEAD>", "utf-8"), "<HEAD></HEAD>");
  EXPECT_EQ(update_html_document_encoding("", "utf-8"), "");
}

TEST(HtmlDocumentTools, ReadsTheDeclaredCharset) {
  struct Case {
    const char* page;
    std::optional<std::string> charset;
  };
  // Quotes decide the last case: charset=utf-8 without them reads as no declaration.
  for (const auto& c :
       {Case{"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=iso-8859-1\">", "iso-8859-1"},
        Case{"<META CHARSET=\"Shift_JIS\">", "Shift_JIS"}, Case{"<meta charset='koi8-r'>", "koi8-r"},
        Case{"<html><body>no declaration</body></html>", std::nullopt},
        Case{"<meta charset=utf-8>", std::nullopt}}) {
    EXPECT_EQ(get_html_document_encoding(c.page), c.charset) << c.page;
  }
}
