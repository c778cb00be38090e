#include "Tavrin/API/Analytics.hpp"

#include <fcntl.h>
#include <unistd.h>

#include "Tavrin/ErrnoGuard.hpp"
#include "Tavrin/Exception.hpp"
#include "Tavrin/JSON.hpp"
#include "Tavrin/Paths.hpp"

namespace Tavrin::Analytics {

Operation::Settings Operation::settings;

Operation::Operation(Map record) : record_(std::move(record)) {
  for (const char* key : {"verb", "noun"}) {
    const Value* v = record_.find(key);
    if (!v || !truthy(*v))
      throw_exception<Exceptions::InvalidParameter>("An analytics operation needs a “[_1]”.", {Value(key)});
  }
}

void Operation::persist() const {
  ErrnoGuard keep;
  Map line = record_;
  if (!payload_.empty()) line.set("payload", Value(payload_));
  const std::string text = JSON::canonical_dump(Value(line)) + "\n";
  const std::string path = Paths::rooted(settings.LOG_FILE);
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0)
    throw_exception<Exceptions::IO::FileOpenError>(
        Map{{"path", Value(path)}, {"error", Value(errno)}, {"mode", ">>"}});
  // One write of the whole line keeps concurrent appends whole.
  ssize_t n = ::write(fd, text.data(), text.size());
  int err = errno;
  ::close(fd);
  if (n != static_cast<ssize_t>(text.size()))
    throw_exception<Exceptions::IO::WriteError>(
        Map{{"path", Value(path)}, {"error", Value(n < 0 ? err : EIO)}});
}

}  // namespace Tavrin::Analytics
