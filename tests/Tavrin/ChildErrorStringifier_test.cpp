/*
 * Checks how a raw wait status is turned into codes, names, text and exceptions. The table goes
 * through the plain accessors, and the later tests cover the longer message, the exception chosen
 * for an exit code or a signal, and the two hooks by which a subclass adds to both.
 */
#include "Tavrin/ChildErrorStringifier.hpp"

#include <gtest/gtest.h>

#include "Tavrin/Exception.hpp"

using Tavrin::ChildErrorStringifier;
namespace PF = Tavrin::Exceptions::ProcessFailed;

TEST(ChildErrorStringifier, TableOfStatuses) {
  struct Case {
    int status;
    std::optional<int> code;
    std::optional<int> sig;
    int core;
    std::string name, signame, terse;
    size_t phrases;
  };
  // The exit code sits in the high byte and the signal in the low seven bits, with 128 as the core
  // flag. So 512 is 2 * 256, exit 2, and 139 is 128 + 11, signal 11 with a core, which adds a
  // second phrase. Status 0 leaves both codes unset, whereas a failure sets the one that doesn't
  // apply to 0.
  const Case cases[] = {
      {0, std::nullopt, std::nullopt, 0, "", "", "OK", 0},
      {512, 2, 0, 0, "ENOENT", "", "exit 2", 1},
      {9, 0, 9, 0, "", "KILL", "SIGKILL (#9)", 1},
      {139, 0, 11, 1, "", "SEGV", "SIGSEGV (#11) (cored)", 2},
      {200 << 8, 200, 0, 0, "", "", "exit 200", 1},
  };
  for (const auto& c : cases) {
    ChildErrorStringifier s(c.status, "/bin/prog");
    SCOPED_TRACE(c.status);
    EXPECT_EQ(s.CHILD_ERROR(), c.status);
    EXPECT_EQ(s.error_code(), c.code);
    EXPECT_EQ(s.signal_code(), c.sig);
    EXPECT_EQ(s.dumped_core(), c.core);
    EXPECT_EQ(s.error_name(), c.name);
    EXPECT_EQ(s.signal_name(), c.signame);
    EXPECT_EQ(s.terse_autopsy(), c.terse);
    EXPECT_EQ(s.autopsy_phrases().size(), c.phrases);
    EXPECT_EQ(s.exec_failed(), 0);
  }
}

TEST(ChildErrorStringifier, AutopsyNamesProgramCodeAndSignal) {
  EXPECT_FALSE(ChildErrorStringifier(0, "x").autopsy());
  EXPECT_FALSE(ChildErrorStringifier(std::nullopt, "x").autopsy());

  auto exit2 = *ChildErrorStringifier(512, "/bin/prog").autopsy();
  EXPECT_NE(exit2.find("/bin/prog"), std::string::npos) << exit2;
  EXPECT_NE(exit2.find(" 2 "), std::string::npos) << exit2;
  auto anon = *ChildErrorStringifier(512).autopsy();
  EXPECT_EQ(anon.find("“"), std::string::npos) << "no program name: the phrase without one";

  auto cored = *ChildErrorStringifier(139, "p").autopsy();
  EXPECT_NE(cored.find("SEGV"), std::string::npos) << cored;
  EXPECT_NE(cored.find("(11)"), std::string::npos) << cored;
  EXPECT_NE(cored.find("core"), std::string::npos) << cored;
}

TEST(ChildErrorStringifier, ExceptionsTestTheSignalFirst) {
  ChildErrorStringifier ok(0, "p");
  EXPECT_EQ(ok.to_exception(), nullptr);
  // On success the call returns the object itself, so it can be chained.
  EXPECT_EQ(&ok.die_if_error(), &ok);

  ChildErrorStringifier err(512, "/bin/prog");
  auto e = err.to_exception();
  ASSERT_TRUE(e);
  EXPECT_TRUE(e->isa("ProcessFailed::Error"));
  EXPECT_EQ(e->get("error_code").as_int(), 2);
  EXPECT_EQ(e->get("program").as_bytes(), "/bin/prog");
  EXPECT_THROW(err.die_if_error(), PF::Error);

  ChildErrorStringifier sig(9, "p");
  auto s = sig.to_exception();
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->isa("ProcessFailed::Signal"));
  EXPECT_EQ(s->get("signal_code").as_int(), 9);
  EXPECT_THROW(sig.die_if_error(), PF::Signal);
}

TEST(ChildErrorStringifier, ProgramNameAndSubclassHooks) {
  // 256 is exit code 1.
  ChildErrorStringifier s(256);
  EXPECT_FALSE(s.program());
  s.set_program("tool");
  EXPECT_EQ(s.program(), "tool");

  struct Sub : ChildErrorStringifier {
    using ChildErrorStringifier::ChildErrorStringifier;
    // What this hook returns is merged into the exception's fields, so stdout can be read from it
    // below.
    Tavrin::Map _extra_error_args_for_die_if_error() const override { return {{"stdout", "out"}}; }
    std::vector<Tavrin::Phrase> _additional_phrases_for_autopsy() const override {
      // The number takes the place of [_1], which gives "Extra 7." in the autopsy.
      return {{"Extra [_1].", {7}}};
    }
  };
  Sub sub(256, "tool");
  EXPECT_EQ(sub.to_exception()->get("stdout").as_bytes(), "out");
  auto text = *sub.autopsy();
  EXPECT_NE(text.find("Extra 7."), std::string::npos) << text;
}
