#include "Tavrin/ElFinder/Plain.hpp"

#include "Tavrin/ElFinder.hpp"

namespace Tavrin::ElFinder {

namespace {

using API::Fileman::FileRecord;
using JSON::Coder::append_int;
using JSON::Coder::append_string;

// Appends `"key":` with the separator before it.
void key(std::string& out, std::string_view k, bool first = false) {
  if (!first) out.push_back(',');
  out.push_back('"');
  out.append(k);
  out.append("\":");
}

// A status number as the record holds it: 0 is the empty text, an unread status is null.
void status_number(std::string& out, const FileRecord& r, long long n) {
  if (!r.exists)
    out.append("null");
  else if (n == 0)
    out.append("\"\"");
  else
    append_int(out, n);
}

// The volume identifier and the record's hash (or its folder's); the hash alphabet needs no
// escapes. No hash without include_hash.
void hash(std::string& out, const FileRecord* r, bool of_folder = false) {
  out.push_back('"');
  out.append(DEFAULT_VOLUME_ID);
  if (r && r->has_hash) {
    if (of_folder)
      out.append(r->folder->phash);
    else
      r->append_hash(out);
  }
  out.push_back('"');
}

void permission(std::string& out, const FileRecord& r, mode_t bit) {
  if (!r.has_permissions || !r.exists)
    out.append("null");
  else
    out.push_back((r.st.mode & bit) ? '1' : '0');
}

}  // namespace

FileObjectList::FileObjectList(std::shared_ptr<const API::Fileman::Records> records, Command command,
                               std::string home_name)
    : FileObjectList(std::vector{std::move(records)}, command, std::move(home_name)) {}

FileObjectList::FileObjectList(std::vector<std::shared_ptr<const API::Fileman::Records>> parts,
                               Command command, std::string home_name)
    : parts_(std::move(parts)), command_(command), home_name_(std::move(home_name)) {}

std::size_t FileObjectList::size() const {
  std::size_t n = 0;
  for (const auto& part : parts_) n += part->records.size();
  return n;
}

namespace {

std::size_t base64_size(std::size_t bytes) {
  return (bytes + 2) / 3 * 4;
}

// At least the size of a record's object: the fixed text, the numbers at their widest, the name
// with its escapes, the hashes and the MIME type. The text then never moves while it grows.
std::size_t size_bound(const FileRecord& r, std::size_t home_name) {
  std::size_t name = r.file.empty() ? home_name : 0;
  for (unsigned char c : r.file) name += c < 0x20 ? 6 : (c == '"' || c == '\\') ? 2 : 1;
  std::size_t path = r.folder->path.size() + 1 + r.file.size();
  return 192 + name + 2 * base64_size(path) + r.folder->phash.size() +
         (r.mime ? 2 * r.mime->rawmimetype.size() : 0);
}

}  // namespace

void FileObjectList::append_json(std::string& out) const {
  std::size_t bound = out.size() + 2;
  for (const auto& part : parts_)
    for (const FileRecord& r : part->records) bound += size_bound(r, 6 * home_name_.size());
  out.reserve(bound);
  out.push_back('[');
  bool first = true;
  for (const auto& part : parts_)
    for (const FileRecord& r : part->records) append_object(out, r, first);
  out.push_back(']');
}

void FileObjectList::append_object(std::string& out, const FileRecord& r, bool& first) const {
  if (!first) out.push_back(',');
  first = false;
  out.push_back('{');
  key(out, "mime", true);
  if (!r.has_mime)
    out.append("null");
  else if (r.mime->rawmimetype == kFolderMimeType)
    out.append("\"directory\"");
  else
    append_string(out, r.mime->rawmimetype);
  key(out, "ts");
  status_number(out, r, r.st.mtime);
  key(out, "size");
  status_number(out, r, r.st.size);
  key(out, "hash");
  hash(out, &r);
  key(out, "name");
  append_string(out, r.file.empty() && command_ != Command::Tree ? std::string_view(home_name_) : r.file);
  // The home folder's own entry is the volume's root wherever it is shown; a tree never
  // holds it.
  if (command_ != Command::Tree && r.isparent && r.file.empty()) {
    key(out, "locked");
    out.push_back('1');
    key(out, "volumeid");
    hash(out, nullptr);
  } else {
    key(out, "phash");
    hash(out, &r, true);
  }
  key(out, "read");
  permission(out, r, 0400);
  key(out, "write");
  permission(out, r, 0200);
  key(out, "dirs");
  out.append(r.isleaf > 0 ? "\"\"" : "\"1\"");
  out.push_back('}');
}

namespace {
List converted(const List& list, FileObjectList::Command command) {
  switch (command) {
    case FileObjectList::Command::Open:
      return _convert_file_info_to_elfinder_open_command_data({}, list).first;
    case FileObjectList::Command::Search:
      return _convert_file_info_to_elfinder_search_command_data({}, list);
    case FileObjectList::Command::Tree:
      return _convert_file_info_to_elfinder_tree_command_data({}, list);
    case FileObjectList::Command::Parents:
      return _convert_file_info_to_elfinder_parents_command_data({}, list);
  }
  return {};
}
}  // namespace

Value FileObjectList::to_json_value() const {
  List out;
  for (const auto& part : parts_) {
    Value records = part->to_json_value();
    for (auto& o : converted(records.as_list(), command_)) out.push_back(std::move(o));
  }
  return Value(std::move(out));
}

Map FileObjectList::cwd() const {
  if (parts_.empty()) return Map{};
  for (const FileRecord& r : parts_.front()->records)
    if (r.isparent)
      return _convert_file_info_to_elfinder_open_command_data({}, List{Value(r.to_map())}).second;
  return Map{};
}

}  // namespace Tavrin::ElFinder
