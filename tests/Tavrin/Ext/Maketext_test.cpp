#include "Tavrin/Ext/Locale/Maketext.hpp"

#include <gtest/gtest.h>

#include "Tavrin/Exception.hpp"
#include "Tavrin/ProcessState.hpp"

using Tavrin::List;
using Tavrin::Value;
using namespace Tavrin::Ext::Locale;

namespace {

// A language class "T::xx" below base "T" with an in-memory lexicon.
HandlePtr test_handle(const std::string& tag = "xx") {
  auto base = Maketext::language_class("T", true);
  base->isa = {Maketext::ROOT_CLASS};
  if (!base->lexicon) base->lexicon = std::make_shared<Lexicon>();
  auto c = Maketext::language_class("T::" + tag, true);
  c->isa = {"T"};
  if (!c->lexicon) c->lexicon = std::make_shared<Lexicon>();
  Tavrin::reset_process_state();
  return Maketext::new_handle("T::" + tag);
}

std::string run(const std::string& text, const List& args = {}) {
  auto h = test_handle();
  auto c = h->_compile(text);
  return c->run(*h, args);
}

std::string compile_error(const std::string& text) {
  auto h = test_handle();
  try {
    h->_compile(text);
  } catch (const Tavrin::Exception& e) {
    return e.to_string_no_id();
  }
  return "";
}

}  // namespace

TEST(MaketextGrammar, TableOfTexts) {
  struct Case {
    const char* text;
    List args;
    const char* want;
  } cases[] = {
      {"Hello", {}, "Hello"},
      {"a~~b", {}, "a~b"},
      {"a\\b~~", {}, "a\\b~"},
      {"~[x~]", {}, "[x]"},
      {"a~,b", {}, "a~,b"},  // outside a group the escape stays
      {"a~xb", {}, "a~xb"},  // an unknown escape keeps both characters
      {"end~", {}, "end~"},  // a lone final tilde
      {"[_1] and [_2]", {"x", "y"}, "x and y"},
      {"[_-1]", {"x", "y", "z"}, "z"},
      {"[_*]", {"x", "y", "z"}, "xyz"},
      {"[,_1]", {"x"}, "x"},
      {"[_1,-,_2]", {"x", "y"}, "x-y"},
      {"a[]b[  ]c", {}, "abc"},
      {"[_5]|[_-9]", {"x"}, "|"},  // references out of range are empty
      {"[quant,_1,file,files]", {1}, "1 file"},
      {"[quant,_1,file,files]", {1234}, "1,234 files"},
      {"[*,_1,file,files,no files]", {0}, "no files"},
      {"[*,_1,file]", {2}, "2 files"},
      {"[#,_1]", {-1234567}, "-1,234,567"},
      {"[numerate,_1,box,boxes]", {1}, "box"},
      {"[quant,_1]", {"7"}, "7"},
      {"[sprintf,%s-%05.1f,_1,_2]", {"a", 3.14159}, "a-003.1"},
      {"[sprintf,~,%s~,,_1]", {"x"}, ",x,"},  // escaped commas inside a group
      {"[sprintf,%s%s,_1,]", {"x"}, "x"},     // a trailing empty field is an argument
      {"[_0]", {}, "T::xx=HASH"},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.text, c.args), c.want) << c.text;
}

TEST(MaketextGrammar, MethodResultsAreSplicedIn) {
  // A method that gives several values: they follow each other in the text.
  Maketext::register_method("test_wrap", [](Maketext&, const List& a) {
    return Value(List{Value("<"), a.empty() ? Value() : a[0], Value(">")});
  });
  EXPECT_EQ(run("a[test_wrap,_1]b", {"x"}), "a<x>b");
  EXPECT_EQ(run("[test_wrap]"), "<>");
}

TEST(MaketextGrammar, PlainTextsCompileToPlainEntries) {
  auto h = test_handle();
  EXPECT_TRUE(h->_compile("Hello")->is_plain());
  EXPECT_TRUE(h->_compile("a~~b")->is_plain());
  EXPECT_TRUE(h->_compile("a[]b")->is_plain());
  EXPECT_EQ(h->_compile("a[ ]b")->text(), "ab");
  EXPECT_TRUE(h->_compile("")->is_plain());
  EXPECT_FALSE(h->_compile("[_1]")->is_plain());
}

TEST(MaketextGrammar, SyntaxErrorsPointIntoTheText) {
  std::string e = compile_error("abcdef [x");
  EXPECT_NE(e.find("Unterminated"), std::string::npos) << e;
  EXPECT_NE(e.find("abcdef [x\n========^"), std::string::npos) << e;
  e = compile_error("abcdef x]");
  EXPECT_NE(e.find("Unbalanced"), std::string::npos) << e;
  EXPECT_NE(e.find("abcdef x]\n========^"), std::string::npos) << e;
  e = compile_error("[a[b]]");
  EXPECT_NE(e.find("nested"), std::string::npos) << e;
  EXPECT_NE(e.find("[a[b]]\n"), std::string::npos) << e;
  // Near the margin or after a tab the pointer keeps the white space of the text.
  e = compile_error("]");
  EXPECT_NE(e.find("]\n^--- near here"), std::string::npos) << e;
  e = compile_error("\tab]");
  EXPECT_NE(e.find("\tab]\n\t^--- near here"), std::string::npos) << e;
  e = compile_error("abc]\tx");  // a tab after the position does not count
  EXPECT_NE(e.find("abc]\tx\n===^ near here"), std::string::npos) << e;
  // A text ending in its only line end gets the pointer directly; one with inner line ends none.
  e = compile_error("abcd]\n");
  EXPECT_NE(e.find("abcd]\n====^ near here"), std::string::npos) << e;
  e = compile_error("ab\ncd]");
  EXPECT_EQ(e.find("near here"), std::string::npos) << e;
  EXPECT_NE(e.find("(class T::xx)"), std::string::npos) << e;
}

TEST(MaketextGrammar, BlacklistAndWhitelistRefuseMethodNames) {
  std::string e = compile_error("x [_compile,y] z");
  EXPECT_NE(e.find("Can't use \"_compile\" as a method name"), std::string::npos) << e;
  EXPECT_NE(compile_error("[maketext,x]").find("maketext"), std::string::npos);
  EXPECT_NE(compile_error("[a b,x]").find("\"a b\""), std::string::npos);
  auto h = test_handle();
  h->blacklist({"numf"});
  EXPECT_THROW(h->_compile("[numf,1]"), Tavrin::Exception);
  h = test_handle();
  h->whitelist({"quant"});
  EXPECT_NO_THROW(h->_compile("[quant,_1,a]"));
  EXPECT_THROW(h->_compile("[numf,1]"), Tavrin::Exception);
  // Interpolation is not a method call: whitelists do not restrict it.
  EXPECT_NO_THROW(h->_compile("[_1]"));
}

TEST(Maketext, LookupAlongTheClassChainWithCaches) {
  auto h = test_handle("yy");
  Maketext::language_class("T::yy")->lexicon->store("Hi [_1]", "Salut [_1]");
  Maketext::language_class("T")->lexicon->store("Bye", "Base bye");
  Maketext::language_class("T")->lexicon->store("Same", "");
  Maketext::language_class("T")->one_sided = true;
  Maketext::clear_isa_scan();
  Tavrin::reset_process_state();
  EXPECT_EQ(h->maketext("Hi [_1]", {"Ann"}), "Salut Ann");
  EXPECT_EQ(h->maketext("Bye"), "Base bye");
  EXPECT_EQ(h->maketext("Same"), "Same");
  // Without a failure handler a missing phrase is an error that quotes it.
  try {
    h->maketext("Nowhere [_1]");
    FAIL();
  } catch (const Tavrin::Exception& e) {
    EXPECT_NE(e.to_string().find("Nowhere [_1]"), std::string::npos);
  }
  // The auto lexicon compiles missing phrases from themselves, except names with "_".
  Maketext::language_class("T")->lexicon->store("_AUTO", "1");
  EXPECT_EQ(h->maketext("Nowhere [_1]", {"x"}), "Nowhere x");
  EXPECT_THROW(h->maketext("_private"), Tavrin::Exception);
  // With the handle's own cache, compiled entries go there and survive a lexicon change.
  h->use_external_lex_cache = true;
  EXPECT_EQ(h->maketext("Bye"), "Base bye");
  ASSERT_TRUE(h->_external_lex_cache);
  EXPECT_TRUE(h->_external_lex_cache->entries.count("Bye"));
  // A list change drops the cache.
  h->whitelist({"quant"});
  EXPECT_FALSE(h->_external_lex_cache);
  Maketext::language_class("T")->lexicon->clear();
  Maketext::language_class("T")->one_sided.reset();
}

TEST(Maketext, FailureHandlersAndRunErrors) {
  auto h = test_handle("zz");
  h->fail_with(FailFunction([](Maketext&, std::string_view phrase, const List& args) {
    return "missing:" + std::string(phrase) + ":" + std::to_string(args.size());
  }));
  EXPECT_EQ(h->maketext("gone", {1, 2}), "missing:gone:2");
  h->fail_with(std::string("failure_handler_auto"));
  EXPECT_EQ(h->maketext("[quant,_1,cat,cats] here", {3}), "3 cats here");
  ASSERT_TRUE(h->failure_lex);
  EXPECT_EQ(h->failure_lex->size(), 1u);
  // A method that does not exist fails when the entry runs; the error names the phrase.
  try {
    h->maketext("[nosuchmethod,1]");
    FAIL();
  } catch (const Tavrin::Exception& e) {
    EXPECT_NE(e.to_string().find("[nosuchmethod,1]"), std::string::npos) << e.to_string();
    EXPECT_NE(e.to_string().find("nosuchmethod"), std::string::npos);
  }
  EXPECT_THROW(h->maketext_list({}), Tavrin::Exception);
  EXPECT_THROW(h->maketext_list({Value()}), Tavrin::Exception);
  EXPECT_EQ(h->maketext_list({"[_1]!", "a"}), "a!");
}

TEST(Maketext, NumbersAndTags) {
  auto h = test_handle();
  EXPECT_EQ(h->numf(Value(10000000000LL)), "1E+10");
  EXPECT_EQ(h->numf(Value(9999999999LL)), "9,999,999,999");
  EXPECT_EQ(h->numf(Value(1234.5)), "1,234.5");
  EXPECT_EQ(h->numf(Value(-12)), "-12");
  h->numf_comma = true;
  EXPECT_EQ(h->numf(Value(1234.5)), "1.234,5");
  EXPECT_EQ(h->numerate(1, {}), "");
  EXPECT_EQ(h->numerate(2, {"dog"}), "dogs");
  EXPECT_EQ(Maketext::language_tag("Tavrin::Locale::en_US"), "en-us");
  EXPECT_FALSE(Maketext::language_tag("Tavrin::Locale::en-US"));
  EXPECT_EQ(h->encoding(), "ISO-8859-1");
}

TEST(Maketext, GetHandleTriesTagsThenWidensThem) {
  auto base = Maketext::language_class("G", true);
  base->isa = {Maketext::ROOT_CLASS};
  for (const char* tag : {"de", "en", "pt_br"}) {
    auto c = Maketext::language_class(std::string("G::") + tag, true);
    c->isa = {"G"};
  }
  auto h = Maketext::get_handle("G", {"de"});
  ASSERT_TRUE(h);
  EXPECT_EQ(h->language_class_name(), "G::de");
  // "de-AT" is widened to its super-tag "de"; "pt-BR" becomes the class suffix "pt_br".
  EXPECT_EQ(Maketext::get_handle("G", {"de-AT"})->language_class_name(), "G::de");
  EXPECT_EQ(Maketext::get_handle("G", {"pt-BR"})->language_class_name(), "G::pt_br");
  // Unknown tags fall back to the base tag; characters outside class names are refused.
  EXPECT_EQ(Maketext::get_handle("G", {"xx"})->language_class_name(), "G::en");
  EXPECT_EQ(Maketext::get_handle("G", {"../de"})->language_class_name(), "G::en");
  EXPECT_FALSE(Maketext::get_handle("Nope", {"de"}));
  // A handle stands for its class.
  EXPECT_EQ(Maketext::new_handle(*h)->language_class_name(), "G::de");
  EXPECT_EQ(Maketext::get_handle(*Maketext::new_handle("G"), {"pt-BR"})->language_class_name(), "G::pt_br");
  // A loader makes classes present on demand, once.
  int calls = 0;
  Maketext::register_class_loader("L::", [&](const std::string& name) {
    ++calls;
    if (name != "L::fr") return false;
    Maketext::language_class(name, true)->isa = {Maketext::ROOT_CLASS};
    return true;
  });
  EXPECT_EQ(Maketext::get_handle("L", {"fr"})->language_class_name(), "L::fr");
  EXPECT_EQ(Maketext::_try_use("L::fr"), 1);
  EXPECT_EQ(Maketext::_try_use("L::es"), 0);
  EXPECT_EQ(Maketext::_try_use("L::es"), 0);
  EXPECT_EQ(calls, 2);
}
