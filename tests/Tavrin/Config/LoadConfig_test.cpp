/*
 * Loads key and value files into maps and checks the options, the target maps, the locks, the
 * refusals and the cache. loadConfig reads a file and returns the map, a message and, if asked to
 * keep the file open, the handle and lock that the caller must then close. _parse_text does the
 * same parse on a text in hand with the options in one map, and the table runs its rows through
 * both so that they cannot drift apart. The cache test goes from name to write to load, and moves
 * file times to make the cache valid or stale.
 */
#include "Tavrin/Config/LoadConfig.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include "Tavrin/JSON.hpp"
#include "Tavrin/Local.hpp"
#include "Tavrin/Seams.hpp"
#include "tests/support/DropUid.hpp"
#include "tests/support/Fixture.hpp"

namespace LC = Tavrin::Config::LoadConfig;
using Tavrin::Map;
using Tavrin::Value;
using Tavrin::Test::TempDir;
using Tavrin::Test::write_file;

namespace {

Value opts(std::initializer_list<std::pair<std::string, Value>> items) {
  return Value::map(items);
}

// A null map becomes the text null, so a failed load shows up as a mismatch instead of being
// dereferenced.
std::string dump(const Tavrin::MapPtr& m) {
  return m ? Tavrin::JSON::Dump(Value(m)) : "null";
}

}  // namespace

TEST(LoadConfig, OptionsTable) {
  struct Case {
    const char* name;
    std::string text;
    // A column left as {} is undefined and means "not given": the loader's default applies, and
    // the second pass leaves the key out of its options.
    Value delimiter, comment, prune, allow_undef, options;
    std::string want;
  };
  // Blanks around the default delimiter are kept: "b = x " gives the key "b " and the value " x ".
  // With a limit of 2, a=3 still replaces a=1 but c=4 is not taken. An empty delimiter makes the
  // whole line the key, with an empty value, or null where undefined values are allowed. In
  // reverse, "1=a" is stored under a.
  const std::vector<Case> cases = {
      {"defaults", "a=1\n# c=2\n ; d=3\nb = x \n", {}, {}, {}, {}, {}, R"({"a":"1","b ":" x "})"},
      {"later line wins", "a=1\na=2\n", {}, {}, {}, {}, {}, R"({"a":"2"})"},
      {"first delimiter only", "a=b=c\n", {}, {}, {}, {}, {}, R"({"a":"b=c"})"},
      {"crlf like lf", "a=1\r\n#x=1\r\nb=2\r\n", {}, {}, {}, {}, {}, R"({"a":"1","b":"2"})"},
      {"crlf without comments", "a=1\r\nb=2", {}, Value("off"), {}, {}, {}, R"({"a":"1","b":"2"})"},
      {"comments off", "#a=1\n", {}, Value("off"), {}, {}, {}, R"({"#a":"1"})"},
      {"custom comment", "//a=1\nb=2\n", {}, Value("^//"), {}, {}, {}, R"({"b":"2"})"},
      {"regex delimiter", "a : 1\nb:2\n", Value("\\s*:\\s*"), {}, {}, {}, {}, R"({"a":"1","b":"2"})"},
      {"no delimiter skipped", "lonely\na=1\n", {}, {}, {}, {}, {}, R"({"a":"1"})"},
      {"allow undef", "lonely\n\na=1\n", {}, {}, {}, Value(1), {}, R"({"lonely":null,"a":"1"})"},
      {"map overrides positional",
       "a:1\na=2\n",
       Value(":"),
       {},
       {},
       {},
       opts({{"delimiter", Value("=")}}),
       R"({"a":"2"})"},
      {"prune", "a = 1 2\n", {}, {}, Value("\\s+"), {}, {}, R"({"a":"12"})"},
      {"lists",
       "a=1\nb=2\na=3\n",
       {},
       {},
       {},
       {},
       opts({{"use_hash_of_arr_refs", Value(1)}}),
       R"({"a":["1","3"],"b":["2"]})"},
      {"reverse", "1=a\n2=b\n", {}, {}, {}, {}, opts({{"use_reverse", Value(1)}}), R"({"a":"1","b":"2"})"},
      {"limit", "a=1\nb=2\na=3\nc=4\n", {}, {}, {}, {}, opts({{"limit", Value(2)}}), R"({"a":"3","b":"2"})"},
      {"empty delimiter", "one\ntwo\n", Value(""), {}, {}, {}, {}, R"({"one":"","two":""})"},
      {"empty delimiter undef", "one\n", Value(""), {}, {}, Value(1), {}, R"({"one":null})"},
      {"skip list",
       "a=1\nb=2\n",
       {},
       {},
       {},
       {},
       opts({{"skip_keys", Value::list({Value("a")})}}),
       R"({"b":"2"})"},
      {"skip map",
       "a=1\nb=2\n",
       {},
       {},
       {},
       {},
       opts({{"skip_keys", Value::map({{"b", Value(1)}})}}),
       R"({"a":"1"})"},
      {"empty key with value kept", "=v\n", {}, {}, {}, {}, {}, R"({"":"v"})"},
      {"comment first line", "#x\na=1", {}, {}, {}, {}, {}, R"({"a":"1"})"},
  };
  TempDir dir;
  for (const auto& c : cases) {
    // The rows share one path, so a result remembered by file name from an earlier row would show
    // as a mismatch.
    std::string file = dir / "conf";
    write_file(file, c.text);
    // The -1 in the target's place means that no map is given; the result comes back in r.conf.
    auto r = LC::loadConfig(file, Value(-1), c.delimiter, c.comment, c.prune, c.allow_undef, c.options);
    EXPECT_EQ(dump(r.conf), c.want) << c.name;
    // The handle parse gives the same map for the merged options.
    Value merged = c.options.is_map() ? c.options.deep_copy() : Value::map();
    // Adds a positional argument only where the options map lacks the key, the same precedence
    // that loadConfig has: in the row "map overrides positional" the "=" stays and the ":" is
    // dropped. It works on a deep copy, so the table's own options are not changed.
    auto positional = [&](const char* key, const Value& v) {
      if (!v.is_undef() && !merged.as_map().contains(key)) merged[key] = v;
    };
    positional("delimiter", c.delimiter);
    positional("comment", c.comment);
    positional("regexp_to_preprune", c.prune);
    positional("allow_undef_values", c.allow_undef);
    auto p = LC::_parse_text(c.text, merged);
    ASSERT_TRUE(p.ok()) << c.name << ": " << p.error();
    EXPECT_EQ(dump(p.value()), c.want) << c.name;
  }
}

TEST(LoadConfig, TargetsAndFailures) {
  TempDir dir;
  std::string file = dir / "conf";
  write_file(file, "a=1\n");
  // A map target is filled and keeps its other entries.
  Value target = Value::map({{"a", Value("0")}, {"z", Value("9")}});
  auto r = LC::loadConfig(file, target);
  // The result is the target's own map and not a copy, so the caller's variable shows a going from
  // 0 to 1 while z stays 9.
  EXPECT_EQ(r.conf, target.map_ptr());
  EXPECT_EQ(Tavrin::JSON::Dump(target), R"({"a":"1","z":"9"})");
  // A target that is not a map is refused; a pointer to a plain value ends up holding the map.
  EXPECT_FALSE(LC::loadConfig(file, Value("text")));
  Value plain("x");
  ASSERT_TRUE(LC::loadConfig(file, &plain));
  EXPECT_EQ(Tavrin::JSON::Dump(plain), R"({"a":"1"})");
  // Missing file, bad name, file dated 0: nothing; with keep_locked_open a message.
  EXPECT_FALSE(LC::loadConfig(dir / "missing"));
  EXPECT_FALSE(LC::loadConfig(std::string("a\nb")));
  utimbuf zero{0, 0};
  // The contents are still a=1; the modification time of 0 is enough for the load to be refused.
  ASSERT_EQ(utime(file.c_str(), &zero), 0);
  auto z = LC::loadConfig(file, Value(-1), {}, {}, {}, {}, opts({{"keep_locked_open", Value(1)}}));
  EXPECT_FALSE(z);
  EXPECT_NE(z.message.find("conf"), std::string::npos);
  // skip_keys of the wrong kind fails the parse.
  auto bad = LC::_parse_text("a=1", opts({{"skip_keys", Value("a")}}));
  ASSERT_FALSE(bad.ok());
  EXPECT_FALSE(bad.error().empty());
  // empty_is_invalid is taken out of the caller's map.
  write_file(file, "a=1\n");
  // The file is written again first because it was still dated 0. The loader works on the caller's
  // own options map, so a caller that reuses o has to set the option again for the next load.
  Value o = opts({{"empty_is_invalid", Value(1)}});
  EXPECT_TRUE(LC::loadConfig(file, Value(-1), {}, {}, {}, {}, o));
  EXPECT_FALSE(o.as_map().contains("empty_is_invalid"));
}

TEST(LoadConfig, KeepLockedOpenHoldsTheLock) {
  TempDir dir;
  std::string file = dir / "conf";
  write_file(file, "a=1\n");
  auto r = LC::loadConfig(file, Value(-1), {}, {}, {}, {}, opts({{"keep_locked_open", Value(1)}}));
  ASSERT_TRUE(r);
  ASSERT_TRUE(r.fh && r.fh->is_open());
  EXPECT_TRUE(r.lock);
  EXPECT_EQ(Tavrin::SafeFile::is_locked(file), 1);
  // The handle and the lock are given up together; until this call the file counts as locked for
  // others.
  EXPECT_TRUE(Tavrin::SafeFile::safeclose(*r.fh, r.lock));
  EXPECT_EQ(Tavrin::SafeFile::is_locked(file), 0);
  // rw reads under the lock and releases it.
  auto rw = LC::loadConfig(file, Value(-1), {}, {}, {}, {}, opts({{"rw", Value(1)}}));
  ASSERT_TRUE(rw);
  // No handle comes back in this mode, so the caller has nothing to close.
  EXPECT_FALSE(rw.fh);
  EXPECT_EQ(Tavrin::SafeFile::is_locked(file), 0);
}

TEST(LoadConfig, UnreadableFileAsUnprivilegedUser) {
  if (!Tavrin::Test::can_drop_privileges()) GTEST_SKIP() << "needs root";
  TempDir dir;
  std::string file = dir / "secret";
  write_file(file, "a=1\n", 0600);
  // Root can read a file whatever its mode, so 0600 only has an effect once the load runs as
  // another user. The answer comes back as the return code, 0 for a refused load.
  int rc = Tavrin::Test::run_as_user([&] { return LC::loadConfig(file) ? 1 : 0; });
  EXPECT_EQ(rc, 0);
}

TEST(LoadConfig, CacheOperations) {
  TempDir dir;
  std::string src = dir / "etc/src.conf";
  write_file(src, "a=1\n");
  Value o = opts({{"cache_dir", Value(dir / "home/u/.cache/conf")}, {"file", Value(src)}});
  std::string cache = LC::get_cache_file(o);
  // A search from position 0 backwards can match only at the very start, so the result 0 means
  // that the name begins with the cache folder.
  EXPECT_EQ(cache.rfind(dir / "home/u/.cache/conf/", 0), 0u) << cache;
  EXPECT_NE(cache.find("default"), std::string::npos) << cache;
  Value o2 = opts({{"cache_dir", Value("/c")}, {"file", Value(src)}, {"use_reverse", Value(1)}});
  EXPECT_NE(LC::get_cache_file(o2), LC::get_cache_file(o)) << "extra options change the name";

  // Only the home folder is made here; write_cache has to create the levels below it. The checks
  // that follow want them closed to other users: 0700 for the folder and 0600 for the file.
  Tavrin::Test::make_dirs(dir / "home/u");
  EXPECT_EQ(LC::write_cache(cache, dir / "home/u/.cache/conf", dir / "home/u", false,
                            Value::map({{"a", Value("1")}})),
            1);
  struct stat st;
  ASSERT_EQ(stat(cache.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  ASSERT_EQ(stat((dir / "home/u/.cache").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);

  // Valid only when newer than the source and not in the future.
  utimbuf old{1000, 1000};
  // The source goes back to second 1000 while the cache keeps its present time, which makes the
  // cache the newer of the two.
  ASSERT_EQ(utime(src.c_str(), &old), 0);
  auto ok = LC::load_from_cache_if_valid(cache, src, Value(), false, 1000, false);
  ASSERT_TRUE(ok.ok()) << ok.error();
  EXPECT_EQ(dump(ok.value()), R"({"a":"1"})");
  Value into = Value::map({{"b", Value("2")}});
  auto merged = LC::load_from_cache_if_valid(cache, src, into, true, 1000, false);
  ASSERT_TRUE(merged.ok()) << merged.error();
  // With a target given, the cached entries are added to that map and the same map is returned, so
  // b stays beside the new a.
  EXPECT_EQ(merged.value(), into.map_ptr());
  EXPECT_EQ(Tavrin::JSON::Dump(into), R"({"b":"2","a":"1"})");
  // The fifth argument is the time of the source. Zero is refused, and 4e9 lies after the time of
  // the cache.
  EXPECT_FALSE(LC::load_from_cache_if_valid(cache, src, Value(), false, 0, false).ok());
  EXPECT_FALSE(LC::load_from_cache_if_valid(cache, src, Value(), false, 4e9, false).ok());
  utimbuf future{4000000000, 4000000000};
  // Being newer than the source is not enough: a cache dated ahead of the clock would go on
  // looking newer than later edits of the source.
  ASSERT_EQ(utime(cache.c_str(), &future), 0);
  EXPECT_FALSE(LC::load_from_cache_if_valid(cache, src, Value(), false, 1000, false).ok());
  // An empty map is refused with empty_is_invalid.
  LC::write_cache(cache, dir / "home/u/.cache/conf", dir / "home/u", false, Value::map());
  // The write above gave the cache a present time again, so what differs between this call and the
  // next is only the last argument.
  EXPECT_TRUE(LC::load_from_cache_if_valid(cache, src, Value(), false, 1000, false).ok());
  EXPECT_FALSE(LC::load_from_cache_if_valid(cache, src, Value(), false, 1000, true).ok());
  EXPECT_FALSE(LC::load_from_cache_if_valid(dir / "none", src, Value(), false, 1000, false).ok());
  // Whole-second comparison when either time is whole.
  EXPECT_EQ(LC::_compare_times(10.0, 10.5), 0);
  // Both times have a fraction here, so 10.25 counts as older than 10.5. In the line above 10.0
  // has none, so 10.5 is taken as 10 and the two are equal.
  EXPECT_EQ(LC::_compare_times(10.25, 10.5), -1);
}
