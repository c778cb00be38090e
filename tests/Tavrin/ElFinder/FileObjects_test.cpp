// File information records become the client's file objects.
#include <gtest/gtest.h>

#include "Tavrin/ElFinder.hpp"

using namespace Tavrin;
using namespace Tavrin::ElFinder;

namespace {

// Makes one record as a listing would give it. The isleaf key is set only when a value is passed,
// because a missing key and a 0 are separate cases for the conversion. The isparent key marks the
// entry of the listed folder itself.
Value record(std::string file, std::string hash, std::string phash, std::string raw, Value isleaf = Value(),
             bool isparent = false) {
  Map r{{"file", Value(file)},       {"hash", Value(hash)},        {"phash", Value(phash)},
        {"rawmimetype", Value(raw)}, {"mtime", Value(1700000000)}, {"size", Value(4096)},
        {"read", Value(1)},          {"write", Value(0)}};
  if (!isleaf.is_undef()) r.set("isleaf", isleaf);
  if (isparent) r.set("isparent", Value(1));
  return Value(r);
}

// Returns a reference into the value, so the list that holds the value must outlive it.
const Map& obj(const Value& v) {
  return v.as_map();
}
std::string text(const Map& m, const char* k) {
  return m.find(k) ? to_text(*m.find(k)) : "<absent>";
}

// The home's own entry comes first, with an empty name, an empty parent hash and isparent set. The
// other two name it as their parent through the hash "HOME".
List home_listing() {
  return {record("", "HOME", "", "httpd/unix-directory", Value(0), true),
          record("docs", "DOCS", "HOME", "httpd/unix-directory", Value(1)),
          record("a.txt", "ATXT", "HOME", "text/plain")};
}

}  // namespace

TEST(ElFinderObjects, InitialOpenMarksTheRoot) {
  // The conversion returns the list of objects and, apart from it, the object of the listed
  // folder.
  auto [files, cwd] =
      _convert_file_info_to_elfinder_open_command_data(Map{{"init", Value("1")}}, home_listing());
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(text(cwd, "name"), "Home");
  EXPECT_EQ(text(cwd, "locked"), "1");
  EXPECT_EQ(text(cwd, "volumeid"), DEFAULT_VOLUME_ID);
  // The record has a parent hash, but an empty one. For the root the key is dropped, so that the
  // client does not look for a folder above it.
  EXPECT_FALSE(cwd.contains("phash"));
  EXPECT_EQ(text(cwd, "mime"), "directory");
  EXPECT_EQ(text(cwd, "hash"), std::string(DEFAULT_VOLUME_ID) + "HOME");
  EXPECT_TRUE(obj(files[0]) == cwd) << "the current folder also stays first in the list";

  // The dirs value is the reverse of isleaf: 1 gives an empty text, 0 gives "1", and a record
  // without the key, such as that of a file, also gives "1".
  const Map& docs = obj(files[1]);
  EXPECT_EQ(text(docs, "phash"), std::string(DEFAULT_VOLUME_ID) + "HOME");
  EXPECT_EQ(to_text(*docs.find("dirs")), "") << "a leaf folder has no sub-folders";
  EXPECT_EQ(to_text(*obj(files[0]).find("dirs")), "1");
  const Map& file = obj(files[2]);
  EXPECT_EQ(to_text(*file.find("dirs")), "1") << "files carry no isleaf";
  EXPECT_EQ(text(file, "mime"), "text/plain");
  EXPECT_EQ(text(file, "ts"), "1700000000");
  EXPECT_EQ(text(file, "read"), "1");
  EXPECT_EQ(text(file, "write"), "0");
  EXPECT_FALSE(file.contains("locked"));
}

TEST(ElFinderObjects, OnlyTheHomeIsTheRoot) {
  // The home folder's own entry is the root whatever the request says (an Up to the home is an
  // open by hash, with no init).
  for (const char* init : {"1", "true", "0", ""}) {
    auto [files, cwd] =
        _convert_file_info_to_elfinder_open_command_data(Map{{"init", Value(init)}}, home_listing());
    EXPECT_EQ(text(cwd, "locked"), "1") << init;
    EXPECT_EQ(text(cwd, "volumeid"), DEFAULT_VOLUME_ID) << init;
    EXPECT_FALSE(cwd.contains("phash")) << init;
    // Starts at 1 because the first object is the home itself, which does carry the root's marks.
    for (size_t i = 1; i < files.size(); ++i) {
      EXPECT_FALSE(obj(files[i]).contains("locked")) << init;
      EXPECT_FALSE(obj(files[i]).contains("volumeid")) << init;
    }
  }
  // Any other listed folder names its parent, also on an initial open (a reload inside it), and
  // an entry with no name that is not the listed folder is not the root either.
  List docs_listing{record("docs", "DOCS", "HOME", "httpd/unix-directory", Value(1), true),
                    record("", "ODD", "DOCS", "text/plain")};
  // The current folder is the record with isparent set. The nameless record "ODD" lacks that mark,
  // so its empty name alone must not turn it into the root.
  auto [files, cwd] =
      _convert_file_info_to_elfinder_open_command_data(Map{{"init", Value("1")}}, docs_listing);
  EXPECT_EQ(text(cwd, "name"), "docs");
  EXPECT_EQ(text(cwd, "phash"), std::string(DEFAULT_VOLUME_ID) + "HOME");
  for (const auto& o : files) {
    EXPECT_FALSE(obj(o).contains("locked"));
    EXPECT_FALSE(obj(o).contains("volumeid"));
  }
  EXPECT_EQ(text(obj(files[1]), "phash"), std::string(DEFAULT_VOLUME_ID) + "DOCS");
  // Without a record marked isparent there is no current folder: that object stays empty, while
  // the file is still converted and listed.
  auto [none_files, none_cwd] = _convert_file_info_to_elfinder_open_command_data(Map{}, {home_listing()[2]});
  EXPECT_TRUE(none_cwd.empty());
  EXPECT_EQ(none_files.size(), 1u);
}

TEST(ElFinderObjects, SearchAndTreeForms) {
  // A search result has no current folder beside it, so the home is known as the root only by its
  // own record.
  List search = _convert_file_info_to_elfinder_search_command_data(Map{}, home_listing());
  EXPECT_EQ(text(obj(search[0]), "name"), "Home");
  EXPECT_EQ(text(obj(search[0]), "locked"), "1") << "the home found by a search is the root";
  EXPECT_EQ(text(obj(search[0]), "volumeid"), DEFAULT_VOLUME_ID);
  EXPECT_FALSE(obj(search[0]).contains("phash"));
  EXPECT_EQ(text(obj(search[1]), "phash"), std::string(DEFAULT_VOLUME_ID) + "HOME");
  EXPECT_FALSE(obj(search[1]).contains("locked"));
  // Even with init set, the tree form does not mark a root, and it leaves the home's empty name
  // without putting "Home" in its place.
  List tree = _convert_file_info_to_elfinder_tree_command_data(Map{{"init", Value("1")}}, home_listing());
  EXPECT_EQ(text(obj(tree[0]), "name"), "") << "tree names stay as they are";
  for (const auto& o : tree) {
    EXPECT_FALSE(obj(o).contains("locked"));
    EXPECT_FALSE(obj(o).contains("volumeid"));
  }
}

TEST(ElFinderObjects, ParentsAreTreesUnderTheRoot) {
  List listing = home_listing();
  // Removes "a.txt", the last entry, and leaves the home and "docs", hence the two objects below.
  listing.pop_back();  // a tree's listing holds folders only
  List parents = _convert_file_info_to_elfinder_parents_command_data(Map{}, listing);
  ASSERT_EQ(parents.size(), 2u);
  auto [open_files, cwd] = _convert_file_info_to_elfinder_open_command_data(Map{}, listing);
  // The parents reply mixes two forms: the home as open writes it, with name and root marks, and
  // every other folder as tree writes it. Comparing whole objects would show a change in any key.
  EXPECT_TRUE(obj(parents[0]) == cwd) << "the home's own entry as open shows it";
  List tree = _convert_file_info_to_elfinder_tree_command_data(Map{}, listing);
  EXPECT_TRUE(obj(parents[1]) == obj(tree[1])) << "a sub-folder as the tree shows it";
}

TEST(ElFinderObjects, HomeNameIsLocalized) {
  // The hook belongs to settings shared by the whole process. It is cleared right after the
  // conversion and before the check, so that other tests get the plain "Home" again.
  settings.maketext = [](std::string_view phrase, const List&) { return "[" + std::string(phrase) + "]"; };
  auto [files, cwd] = _convert_file_info_to_elfinder_open_command_data(Map{}, home_listing());
  settings.maketext = nullptr;
  EXPECT_EQ(text(cwd, "name"), "[Home]");
}
