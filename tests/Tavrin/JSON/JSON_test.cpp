/*
 * Pins down the JSON text that each dump form writes and the texts that the strict and relaxed
 * loaders accept. Dump tests compare whole output strings, so key order, spacing, escapes and
 * number format are all part of the contract. Load tests mostly compare the loaded value, or its
 * canonical dump, which hides differences in key order and layout. Both directions share a nesting
 * limit of 512, and one test lowers it through JSON::settings.
 */
#include "Tavrin/JSON.hpp"

#include <gtest/gtest.h>

#include "Tavrin/Exception.hpp"
#include "Tavrin/JSON/Coder.hpp"
#include "Tavrin/Local.hpp"

namespace Tavrin {
namespace {

// A value with every kind of member, in an insertion order that differs from the sorted one.
Value sample() {
  // Members are chosen to tell the forms apart: the slash in the name for SafeDump, a whole double
  // that prints as 3, a large double that prints with an exponent, and empty containers that must
  // not be dropped.
  Value v = Value::map({{"name", "a/b.txt"},
                        {"size", 3.0},
                        {"ratio", 0.1},
                        {"big", 1e20},
                        {"list", Value::list({1, true, Value(), "x\"y"})},
                        {"empty_list", Value::list()},
                        {"empty_map", Value::map()},
                        {"b", false}});
  return v;
}

TEST(JSONDump, GoldenOutputOfEachForm) {
  Value v = sample();
  // Plain Dump keeps the insertion order and leaves the slash bare.
  EXPECT_EQ(JSON::Dump(v),
            R"({"name":"a/b.txt","size":3,"ratio":0.1,"big":1e+20,"list":[1,true,null,"x\"y"],)"
            R"("empty_list":[],"empty_map":{},"b":false})");
  // Keys are sorted as strings, so "b" comes before "big" although it was inserted last.
  EXPECT_EQ(JSON::canonical_dump(v),
            R"({"b":false,"big":1e+20,"empty_list":[],"empty_map":{},"list":[1,true,null,"x\"y"],)"
            R"("name":"a/b.txt","ratio":0.1,"size":3})");
  // Differs from Dump in one place: the slash is written as \/, with the insertion order kept.
  EXPECT_EQ(JSON::SafeDump(v),
            R"({"name":"a\/b.txt","size":3,"ratio":0.1,"big":1e+20,"list":[1,true,null,"x\"y"],)"
            R"("empty_list":[],"empty_map":{},"b":false})");
  Value small = Value::map({{"z", Value::list({1, Value::map({{"k", "v"}})})}, {"a", Value::map()}});
  // Pretty output indents by three spaces, puts a space on both sides of the colon, keeps an empty
  // map on one line and ends with a line feed.
  EXPECT_EQ(JSON::pretty_dump(small),
            "{\n"
            "   \"z\" : [\n"
            "      1,\n"
            "      {\n"
            "         \"k\" : \"v\"\n"
            "      }\n"
            "   ],\n"
            "   \"a\" : {}\n"
            "}\n");
  EXPECT_EQ(JSON::pretty_canonical_dump(small),
            "{\n"
            "   \"a\" : {},\n"
            "   \"z\" : [\n"
            "      1,\n"
            "      {\n"
            "         \"k\" : \"v\"\n"
            "      }\n"
            "   ]\n"
            "}\n");
}

// A top-level value need not be a list or map. Doubles are written with up to 15 significant
// digits, so 1.0 / 3 does not survive a round trip exactly. 1e300 * 1e300 overflows to infinity,
// which JSON cannot express and which comes out as null. Control bytes are escaped, while DEL (7F)
// is written raw.
TEST(JSONDump, ScalarsAtTopLevelAndNumberForms) {
  struct Case {
    Value v;
    const char* json;
  } cases[] = {
      {Value(), "null"},
      {Value(true), "true"},
      {Value(-42), "-42"},
      {Value(3.0), "3"},
      {Value(-0.5), "-0.5"},
      {Value(1.0 / 3), "0.333333333333333"},
      {Value(""), "\"\""},
      {Value(1e300 * 1e300), "null"},
      {Value(std::string("\x01\t\n\r\b\f\\\x7f", 8)), R"("\u0001\t\n\r\b\f\\)"
                                                      "\x7f\""},
  };
  for (const auto& c : cases) EXPECT_EQ(JSON::Dump(c.v), c.json);
  // The closing line feed is added for a bare scalar too.
  EXPECT_EQ(JSON::pretty_dump(Value(5)), "5\n");
}

TEST(JSONDump, ObjectsGoThroughTheirJSONForm) {
  // Supplies a JSON form, and the encoder writes that map in place of the object.
  struct Named : Object {
    std::string class_name() const override { return "Named"; }
    Value to_json_value() const override { return Value::map({{"n", 1}}); }
  };
  // Does not override to_json_value, so dumping it is an error rather than a silent null.
  struct Formless : Object {
    std::string class_name() const override { return "Formless"; }
  };
  EXPECT_EQ(JSON::Dump(Value::list({Value(ObjectPtr(std::make_shared<Named>()))})), R"([{"n":1}])");
  EXPECT_THROW(JSON::Dump(Value(ObjectPtr(std::make_shared<Formless>()))), Exceptions::Generic);

  // An object that writes itself is appended in place in compact output; canonical and pretty
  // output take its JSON form.
  struct Writer : Object, JSON::Coder::Appender {
    std::string class_name() const override { return "Writer"; }
    Value to_json_value() const override { return Value::map({{"b", 2}, {"a", 1}}); }
    // The "own" key appears here and not in to_json_value, so the output shows which of the two
    // paths the encoder took.
    void append_json(std::string& out) const override { out += "{\"b\":2,\"a\":1,\"own\":1}"; }
  };
  Value w = Value::list({Value(ObjectPtr(std::make_shared<Writer>()))});
  EXPECT_EQ(JSON::Dump(w), R"([{"b":2,"a":1,"own":1}])");
  // The keys come out sorted and "own" is gone, since text appended by the object itself could not
  // be reordered.
  EXPECT_EQ(JSON::canonical_dump(w), R"([{"a":1,"b":2}])");
  std::string text;
  JSON::Coder::append_string(text, std::string("q\"\x01\xe9", 4));
  JSON::Coder::append_int(text, -7);
  EXPECT_EQ(text, "\"q\\\"\\u0001\xe9\"-7") << "the encoder's own escapes";
}

TEST(JSONDump, DepthLimitStopsDeepAndCyclicData) {
  Value deep = Value::list();
  // `cur` shares its list with `deep`, so pushing to it makes the whole structure deeper. The
  // outer list and 511 pushes give 512 levels.
  Value cur = deep;
  for (int i = 1; i < 512; ++i) {
    Value next = Value::list();
    cur.push(next);
    cur = next;
  }
  EXPECT_NO_THROW(JSON::Dump(deep));  // exactly 512 levels
  // Adds level 513, the first one over the limit.
  cur.push(Value::list());
  EXPECT_THROW(JSON::Dump(deep), Exceptions::Generic);

  Value cyclic = Value::map();
  // The map now contains itself. A walk over it would never end, so the depth limit is what turns
  // the cycle into an error.
  cyclic["self"] = cyclic;
  EXPECT_THROW(JSON::Dump(cyclic), Exceptions::Generic);
  cyclic.as_map().clear();  // break the cycle so the test leaks nothing
}

TEST(JSONLoad, TableOfInputs) {
  enum Kind { Valid, RelaxedOnly, Invalid };
  struct Case {
    // A std::string and not a char pointer, because one case has a NUL byte inside and gives its
    // length of 7 explicitly. The data after the NUL must be noticed, not cut off.
    std::string text;
    Kind kind;
    // Null for Invalid cases, so the loop must not compare against it in that branch. The expected
    // texts also record that the last of two duplicate keys wins, that -0 becomes 0, and that an
    // integer too large for 64 bits is kept as a string of its digits.
    const char* canonical;  // canonical_dump of the result for valid inputs
  } cases[] = {
      {"null", Valid, "null"},
      {" 12 ", Valid, "12"},
      {"-0", Valid, "0"},
      {"1.5e2", Valid, "150"},
      {"\"x\"", Valid, "\"x\""},
      {"true", Valid, "true"},
      {R"({"b":1,"a":[1,2.5,"s",null,false]})", Valid, R"({"a":[1,2.5,"s",null,false],"b":1})"},
      {R"({"a":1,"b":2,"a":3})", Valid, R"({"a":3,"b":2})"},
      {"99999999999999999999", Valid, "\"99999999999999999999\""},
      {"-9223372036854775808", Valid, "-9223372036854775808"},
      {R"("\u0022\\\/\n")", Valid, R"("\"\\/\n")"},
      {"[1,2,]", RelaxedOnly, "[1,2]"},
      {"{\"a\":1,}", RelaxedOnly, R"({"a":1})"},
      {"# leading\n[1, # one\n 2] # end", RelaxedOnly, "[1,2]"},
      {"[\"#not a comment\",]", RelaxedOnly, "[\"#not a comment\"]"},
      {"", Invalid, nullptr},
      {"   ", Invalid, nullptr},
      {"[1,,2]", Invalid, nullptr},
      {"[1", Invalid, nullptr},
      {"{\"a\"}", Invalid, nullptr},
      {"01", Invalid, nullptr},
      {"1 2", Invalid, nullptr},
      {"nul", Invalid, nullptr},
      {"'x'", Invalid, nullptr},
      {"[1] // c", Invalid, nullptr},
      {"/* c */ [1]", Invalid, nullptr},
      {"\"a\tb\"", Invalid, nullptr},
      {std::string("[1]\0[2]", 7), Invalid, nullptr},
      {"[,]", Invalid, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    if (c.kind == Valid) {
      EXPECT_EQ(JSON::canonical_dump(JSON::Load(std::string_view(c.text))), c.canonical);
      EXPECT_EQ(JSON::canonical_dump(JSON::LoadRelaxed(std::string_view(c.text))), c.canonical);
    } else if (c.kind == RelaxedOnly) {
      EXPECT_THROW(JSON::Load(std::string_view(c.text)), Exceptions::JSONParseError);
      EXPECT_EQ(JSON::canonical_dump(JSON::LoadRelaxed(std::string_view(c.text))), c.canonical);
    } else {
      EXPECT_THROW(JSON::Load(std::string_view(c.text)), Exceptions::JSONParseError);
      EXPECT_THROW(JSON::LoadRelaxed(std::string_view(c.text)), Exceptions::JSONParseError);
    }
  }
}

TEST(JSONLoad, NumbersKeepTheirKind) {
  // 7.0 stays a double although it is whole. 18446744073709551616 is 2 to the power of 64, too
  // large for a 64-bit integer, so its digits are kept as a string instead of being rounded to a
  // double.
  Value v = JSON::Load(std::string_view("[7, 7.0, 18446744073709551616, 1e2]"));
  EXPECT_TRUE(v.at(0).is_int());
  EXPECT_TRUE(v.at(1).is_double());
  EXPECT_EQ(v.at(2), Value("18446744073709551616"));
  EXPECT_EQ(v.at(3), Value(100.0));
}

TEST(JSONLoad, BytesAboveASCIIPassThroughBothWays) {
  std::string all;
  // The counter is an int because a signed char cannot reach FF. The resulting 128 bytes are not
  // valid UTF-8, and they serve as both key and value, so neither side may check or change them.
  for (int c = 0x80; c <= 0xFF; ++c) all.push_back(static_cast<char>(c));
  Value v = Value::map({{all, all}});
  std::string text = JSON::Dump(v);
  EXPECT_NE(text.find(all), std::string::npos);  // written raw, not escaped
  EXPECT_EQ(JSON::Load(std::string_view(text)), v);
}

TEST(JSONLoad, ParseErrorCarriesTheTextButShowsAnExcerpt) {
  // "[1, 2, " takes 7 bytes and the spaces 5000, so the bad word starts at offset 5007.
  std::string text = "[1, 2, " + std::string(5000, ' ') + "oops" + std::string(5000, 'x') + "]";
  try {
    JSON::Load(std::string_view(text), "/some/file.json");
    FAIL() << "no error";
  } catch (const Exceptions::JSONParseError& e) {
    // The exception keeps the full text of 10012 bytes for callers, while the message must stay
    // under 300 bytes and still show the offset, the surrounding text and the label.
    EXPECT_EQ(e.get("text"), Value(text));
    EXPECT_EQ(e.get("path"), Value("/some/file.json"));
    std::string shown = e.to_string();
    EXPECT_LT(shown.size(), 300u) << shown;
    EXPECT_NE(shown.find("offset 5007"), std::string::npos) << shown;
    EXPECT_NE(shown.find("oops"), std::string::npos) << shown;
    EXPECT_NE(shown.find("/some/file.json"), std::string::npos) << shown;
  }
  try {
    JSON::Load(std::string_view("[\x01]"));
    FAIL() << "no error";
  } catch (const Exceptions::JSONParseError& e) {
    // Without a label the path is undefined, not an empty string.
    EXPECT_TRUE(e.get("path").is_undef());
    // An unprintable byte appears in the message as a visible \x01 and not as the raw byte.
    EXPECT_NE(e.to_string().find("\\x01"), std::string::npos) << e.to_string();
  }
}

TEST(JSONLoad, DepthLimit) {
  // Gives n opening and n closing brackets, that is, exactly n levels.
  auto nested = [](int n) { return std::string(n, '[') + std::string(n, ']'); };
  EXPECT_NO_THROW(JSON::Load(std::string_view(nested(512))));
  EXPECT_THROW(JSON::Load(std::string_view(nested(513))), Exceptions::JSONParseError);
  // Lowers the limit to 2 for the loads below. The first text has two maps and a list inside them,
  // so it fails at level 3.
  Local guard(JSON::settings.max_depth, std::size_t{2});
  EXPECT_THROW(JSON::Load(std::string_view("{\"a\":{\"b\":[]}}")), Exceptions::JSONParseError);
  // A huge unclosed nesting ends at the limit without deep recursion.
  EXPECT_THROW(JSON::Load(std::string_view(std::string(1 << 20, '['))), Exceptions::JSONParseError);
}

TEST(JSONLoad, EscapesAreRewrittenInTheCallersText) {
  std::string text = R"(["\u00e9", "\ud83d\ude00", "\\u0041"])";
  Value v = JSON::Load(text);
  EXPECT_EQ(v.at(0), Value("\xC3\xA9"));
  EXPECT_EQ(v.at(1), Value("\xF0\x9F\x98\x80"));
  // In the text this is an escaped backslash followed by plain "u0041", so it must not turn into
  // "A".
  EXPECT_EQ(v.at(2), Value("\\u0041"));
  EXPECT_EQ(text, "[\"\xC3\xA9\", \"\xF0\x9F\x98\x80\", \"\\\\u0041\"]");
  const std::string kept = R"(["\u00e9"])";
  EXPECT_EQ(JSON::Load(std::string_view(kept)).at(0), Value("\xC3\xA9"));
  // A high surrogate without its low half stands for no character, so the load fails.
  EXPECT_THROW(JSON::Load(std::string_view(R"(["\ud83d"])")), Exceptions::Generic);
}

TEST(JSONMisc, LooksLikeJSONAndBooleans) {
  // Looks at the first byte after the blanks, which must be a bracket, a brace, a quote or a
  // digit. The words null and true and the number -1 are valid JSON but answer false, so a false
  // result does not mean that Load would fail.
  for (const char* yes : {"[1]", " \n{", "\"s\"", "7", "\t0"}) EXPECT_TRUE(JSON::looks_like_json(yes)) << yes;
  for (const char* no : {"", "  ", "null", "true", "-1", "x"}) EXPECT_FALSE(JSON::looks_like_json(no)) << no;
  EXPECT_EQ(JSON::Dump(Value::list({JSON::true_(), JSON::false_()})), "[true,false]");
  // A loaded true keeps its boolean kind and is not turned into the integer 1.
  EXPECT_TRUE(JSON::Load(std::string_view("true")).is_bool());
}

}  // namespace
}  // namespace Tavrin
