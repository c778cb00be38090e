// The plain road says what the Map road says: the client objects written straight to JSON from a
// listing's records are the text of the Map conversions' output for the records as maps, after
// the same filtering, and the listing's own filter keeps what the frame's filter keeps.
#include "Tavrin/ElFinder/Plain.hpp"

#include <gtest/gtest.h>

#include "Tavrin/API.hpp"
#include "Tavrin/ElFinder.hpp"
#include "Tavrin/JSON.hpp"
#include "Tavrin/Result.hpp"
#include "tests/Tavrin/API/FilemanFixture.hpp"

using namespace Tavrin;
using Tavrin::ElFinder::FileObjectList;

namespace {

// Adds awkward entries to the fixture account's docs folder and holds what both tests need to
// produce the same listing by the two roads.
class PlainRoad : public ::testing::Test, public Test::FilemanHome {
 protected:
  // The names test the JSON writer: a quote, a backslash, a control byte, a DEL and a byte that is
  // not valid UTF-8 by itself. The base class has already set up the home when this body runs.
  PlainRoad() {
    Tavrin::Test::write_file(home + "/docs/q\"uote\\\x01\x7f.txt", "odd");
    Tavrin::Test::write_file(home + "/docs/caf\xe9.cgi", "#!/bin/sh\n");
    // The length is given because the text would otherwise end at its first NUL and the file would
    // be empty.
    Tavrin::Test::write_file(home + "/docs/bin.cgi", std::string("\0\0\0", 3));
    Tavrin::Test::write_file(home + "/docs/arch.tgz", "");
    // A folder inside "sub" makes "sub" a folder that is not a leaf, so the leaf check has both
    // outcomes to report.
    Tavrin::Test::make_dirs(home + "/docs/sub/inner");
    ::symlink("nowhere", (home + "/docs/dangling").c_str());
    ::mkfifo((home + "/docs/pipe").c_str(), 0600);
  }

  // Asks for every kind of detail the client objects are made from. The extra arguments are set
  // last, so they replace a default of the same name.
  Map listing(Map extra = {}) {
    Map args{{"dir", Value("docs")},
             {"include_mime", Value(1)},
             {"include_hash", Value(1)},
             {"include_permissions", Value(1)},
             {"include_user", Value(1)},
             {"include_group", Value(1)},
             {"check_for_leaf_directories", Value(1)},
             {"show_parent", Value(1)},
             {"show_hidden", Value(1)}};
    for (const auto& [k, v] : extra) args.set(k, v);
    return args;
  }
  std::shared_ptr<Result> call(Map args) { return API::execute("Fileman", "list_files", args); }
  // Gives null when the reply is a plain list or some other object, which tells a test that the
  // records were not handed over as they are.
  static std::shared_ptr<const API::Fileman::Records> records_of(const Result& r) {
    return r.data().is_object() ? std::dynamic_pointer_cast<const API::Fileman::Records>(r.data().object())
                                : nullptr;
  }
  // The old road: the Map conversions of Tavrin/ElFinder.hpp over a listing's Map form.
  static Value map_road(FileObjectList::Command command, const List& maps) {
    // Open also returns the current folder, but only its list of objects is compared here, since
    // that is what the direct writer produces.
    switch (command) {
      case FileObjectList::Command::Open:
        return Value(ElFinder::_convert_file_info_to_elfinder_open_command_data({}, maps).first);
      case FileObjectList::Command::Search:
        return Value(ElFinder::_convert_file_info_to_elfinder_search_command_data({}, maps));
      case FileObjectList::Command::Tree:
        return Value(ElFinder::_convert_file_info_to_elfinder_tree_command_data({}, maps));
      case FileObjectList::Command::Parents:
        return Value(ElFinder::_convert_file_info_to_elfinder_parents_command_data({}, maps));
    }
    return Value();
  }
  static constexpr FileObjectList::Command kCommands[] = {
      FileObjectList::Command::Open, FileObjectList::Command::Search, FileObjectList::Command::Tree,
      FileObjectList::Command::Parents};
};

}  // namespace

TEST_F(PlainRoad, RecordsWriteTheObjectsOfTheMapRoadAfterTheFilterOfTheFrame) {
  struct Case {
    const char* name;
    Map extra;
    bool filtered;  // the listing filters its records itself, the frame filters the Map form
  };
  const Case cases[] = {
      {"everything", {}, false},
      {"types", {{"types", Value("file|link|fifo")}}, false},
      {"filter",
       {{"api.filter_column", Value("file")},
        {"api.filter_term", Value("CGI")},
        {"api.filter_type", Value("contains")}},
       true},
      {"empty term",
       {{"api.filter_column", Value("file")},
        {"api.filter_term", Value("")},
        {"api.filter_type", Value("contains")}},
       true},
      {"given names",
       {{"limit_to_list", Value(1)}, {"filepath_listing", Value(List{Value("bin.cgi"), Value("missing")})}},
       false},
  };
  // Each case runs the same listing twice, once as maps and once as plain records. The arguments
  // differ only in the key that asks for plain records, so any difference in the output comes from
  // the road taken.
  for (const auto& c : cases) {
    auto maps = call(listing(c.extra));
    Map plain_args = listing(c.extra);
    plain_args.set(API::Fileman::kPlainRecords, Value(1));
    auto plain = call(plain_args);
    ASSERT_EQ(maps->status(), 1) << c.name << ": " << maps->errors_as_string();
    ASSERT_TRUE(maps->data().is_list()) << c.name;
    auto records = records_of(*plain);
    ASSERT_NE(records, nullptr) << c.name;
    // Two empty lists would agree without showing anything, so each case must leave at least one
    // record. For the empty term this also means that such a filter does not drop everything.
    ASSERT_FALSE(records->records.empty()) << c.name;
    // Here the listing did the filtering itself, so its records, turned into maps, must equal what
    // the frame's filter kept.
    if (c.filtered) {
      EXPECT_EQ(JSON::Dump(records->to_json_value()), JSON::Dump(maps->data())) << c.name;
    }
    // One set of records serves all four commands. The objects take a shared pointer to it, so it
    // is not read again for each.
    for (auto command : kCommands) {
      FileObjectList objects(records, command, ElFinder::_maketext("Home"));
      std::string direct;
      objects.append_json(direct);
      EXPECT_EQ(direct, JSON::Dump(map_road(command, maps->data().as_list())))
          << c.name << " " << static_cast<int>(command);
    }
    // Errors and the number of records before filtering travel beside the data, and a caller must
    // not be able to tell the roads apart by them either.
    EXPECT_EQ(JSON::Dump(plain->errors()), JSON::Dump(maps->errors())) << c.name;
    EXPECT_EQ(to_text(plain->metadata(Value(Result::RECORDS_BEFORE_FILTER))),
              to_text(maps->metadata(Value(Result::RECORDS_BEFORE_FILTER))))
        << c.name;
  }
  // A transform that the listing does not apply itself leaves the Map form to the frame.
  Map sorted = listing({{"api.sort_column", Value("size")}});
  sorted.set(API::Fileman::kPlainRecords, Value(1));
  // With a sort requested, the reply is a list again although plain records were asked for, so
  // callers must handle both forms.
  EXPECT_TRUE(call(sorted)->data().is_list());
}

TEST_F(PlainRoad, ClientObjectsAreTheTextOfTheMapConversions) {
  Map args = listing({{"types", Value("file|dir|link|fifo")}});
  args.set(API::Fileman::kPlainRecords, Value(1));
  // The empty name lists the home itself, which brings in the root's own entry. The name "docs"
  // gives an ordinary folder with a parent.
  for (const char* dir : {"docs", ""}) {
    args.set("dir", Value(dir));
    auto records = records_of(*call(args));
    ASSERT_NE(records, nullptr);
    // Makes sure that the listing holds more than a few entries, so that separators and differing
    // kinds of entry are written too.
    ASSERT_GT(records->records.size(), 3u);
    for (auto command : kCommands) {
      FileObjectList objects(records, command, ElFinder::_maketext("Home"));
      std::string direct;
      objects.append_json(direct);
      // Compares the direct text with the object's own Map form, so the two ways one object can be
      // written are held to the same result.
      EXPECT_EQ(direct, JSON::Dump(objects.to_json_value())) << dir << " " << static_cast<int>(command);
      // The encoder writes it in place.
      EXPECT_EQ(JSON::Dump(Value(ObjectPtr(std::make_shared<FileObjectList>(objects)))), direct);
    }
  }
}
