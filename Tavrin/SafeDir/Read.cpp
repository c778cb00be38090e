/*
 * Lists a directory through a descriptor and then filters the names if asked to. A path with an
 * embedded NUL is refused first, because c_str() would end there and a different, shorter path
 * would be opened.
 */
#include "Tavrin/SafeDir/Read.hpp"

#include <fcntl.h>

#include <cerrno>

#include "Tavrin/Handle.hpp"
#include "Tavrin/SafeDir/Detail.hpp"

namespace Tavrin::SafeDir::Read {

std::optional<std::vector<std::string>> read_dir(std::string_view dir,
                                                 const std::function<bool(const std::string&)>& filter) {
  if (detail::has_nul(dir)) {
    errno = ENOENT;
    return std::nullopt;
  }
  Handle fd(::open(std::string(dir).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC),
            std::string(dir));
  if (!fd.is_open()) return std::nullopt;
  auto names = detail::read_names(fd.fd());
  if (!names || !filter) return names;
  std::vector<std::string> kept;
  for (auto& n : *names)
    if (filter(n)) kept.push_back(std::move(n));
  return kept;
}

}  // namespace Tavrin::SafeDir::Read
