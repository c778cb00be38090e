// The client's file objects, built from file information records.
#include "Tavrin/ElFinder.hpp"
#include "Tavrin/Exception.hpp"
#include "Tavrin/Locale.hpp"
#include "Tavrin/Tavrin.hpp"

namespace Tavrin::ElFinder {

// By default phrases go through the request's locale handle, and the account context is the
// system's own.
Settings settings{
    .maketext = [](std::string_view phrase,
                   const List& args) { return Locale::get_handle()->maketext(phrase, args); },
    .inittn =
        [](const std::string& user) { Tavrin::inittn(user.empty() ? std::nullopt : std::optional(user)); },
};

std::string _maketext(std::string_view phrase, const List& args) {
  if (settings.maketext) return settings.maketext(phrase, args);
  return Exception::fill_in(phrase, args);
}

namespace {

enum class Command { Open, Search, Tree, Parents };

Value field(const Map& record, std::string_view key) {
  const Value* v = record.find(key);
  return v ? *v : Value();
}

Value prefixed(const Value& hash) {
  return Value(std::string(DEFAULT_VOLUME_ID) + to_text(hash));
}

Map file_object(const Map& record, Command command) {
  Map o;
  o.reserve(12);
  Value raw = field(record, "rawmimetype");
  o.set("mime",
        raw.is_scalar() && !raw.is_undef() && to_text(raw) == kFolderMimeType ? Value("directory") : raw);
  o.set("ts", field(record, "mtime"));
  o.set("size", field(record, "size"));
  o.set("hash", prefixed(field(record, "hash")));
  Value name = field(record, "file");
  // The home folder's own entry has no name of its own.
  if (command != Command::Tree && to_text(name).empty()) name = Value(_maketext("Home"));
  o.set("name", name);
  return o;
}

void add_access(Map& o, const Map& record) {
  o.set("read", field(record, "read"));
  o.set("write", field(record, "write"));
  // A truth value as the client has always received it: "1" or the empty text.
  o.set("dirs", Value(truthy(field(record, "isleaf")) ? "" : "1"));
}

const Map& as_map(const Value& v) {
  static const Map none;
  return v.is_map() ? v.as_map() : none;
}

// The home folder's own entry is the volume's root wherever the client meets it: it has no
// parent, and it carries the volume's identifier and lock. Every other entry names its parent.
void add_parent_or_root(Map& o, const Map& record) {
  if (truthy(field(record, "isparent")) && to_text(field(record, "file")).empty()) {
    o.set("locked", Value(1));
    o.set("volumeid", Value(std::string(DEFAULT_VOLUME_ID)));
  } else {
    o.set("phash", prefixed(field(record, "phash")));
  }
}

}  // namespace

std::pair<List, Map> _convert_file_info_to_elfinder_open_command_data(const Map&, const List& records) {
  List files;
  files.reserve(records.size());
  Map cwd;
  for (const auto& rv : records) {
    const Map& record = as_map(rv);
    Map o = file_object(record, Command::Open);
    bool is_parent = truthy(field(record, "isparent"));
    add_parent_or_root(o, record);
    add_access(o, record);
    if (is_parent) cwd = o;
    files.emplace_back(std::move(o));
  }
  return {std::move(files), std::move(cwd)};
}

namespace {
List convert_plain(const List& records, Command command) {
  List out;
  out.reserve(records.size());
  for (const auto& rv : records) {
    const Map& record = as_map(rv);
    Map o = file_object(record, command);
    // A tree lists sub-folders only: the root never appears in it.
    if (command != Command::Tree)
      add_parent_or_root(o, record);
    else
      o.set("phash", prefixed(field(record, "phash")));
    add_access(o, record);
    out.emplace_back(std::move(o));
  }
  return out;
}
}  // namespace

List _convert_file_info_to_elfinder_search_command_data(const Map&, const List& records) {
  return convert_plain(records, Command::Search);
}

List _convert_file_info_to_elfinder_tree_command_data(const Map&, const List& records) {
  return convert_plain(records, Command::Tree);
}

List _convert_file_info_to_elfinder_parents_command_data(const Map&, const List& records) {
  return convert_plain(records, Command::Parents);
}

}  // namespace Tavrin::ElFinder
