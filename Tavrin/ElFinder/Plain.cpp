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
    : records_(std::move(records)), command_(command), home_name_(std::move(home_name)) {}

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
  for (const FileRecord& r : records_->records) bound += size_bound(r, 6 * home_name_.size());
  out.reserve(bound);
  out.push_back('[');
  bool first = true;
  for (const FileRecord& r : records_->records) {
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
    // The home folder's own entry is the volume's root in open and search answers.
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
  out.push_back(']');
}

Value FileObjectList::to_json_value() const {
  Value records = records_->to_json_value();
  const List& list = records.as_list();
  switch (command_) {
    case Command::Open:
      return Value(_convert_file_info_to_elfinder_open_command_data({}, list).first);
    case Command::Search:
      return Value(_convert_file_info_to_elfinder_search_command_data({}, list));
    case Command::Tree:
      return Value(_convert_file_info_to_elfinder_tree_command_data({}, list));
  }
  return Value();
}

Map FileObjectList::cwd() const {
  for (const FileRecord& r : records_->records)
    if (r.isparent)
      return _convert_file_info_to_elfinder_open_command_data({}, List{Value(r.to_map())}).second;
  return Map{};
}

}  // namespace Tavrin::ElFinder
