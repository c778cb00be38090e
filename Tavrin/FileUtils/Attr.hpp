// Tavrin::FileUtils::Attr: the file-system attribute flags of a file (chattr's i and a), which
// explain why a write to an otherwise writable file fails.
#pragma once

#include <string_view>

namespace Tavrin {
class Handle;
}

namespace Tavrin::FileUtils::Attr {

struct Attributes {
  bool IMMUTABLE = false;
  bool APPEND_ONLY = false;
};

// The flags of a path (of the file it leads to) or of an open handle. Only regular files and
// directories are looked at; anything unreadable gives no flags. Keeps errno.
Attributes get_file_or_fh_attributes(std::string_view path);
Attributes get_file_or_fh_attributes(const Handle& fh);

}  // namespace Tavrin::FileUtils::Attr
