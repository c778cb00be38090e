/*
 * Matches a path, stripped of its outer slashes, against the reserved names as text.
 */
#include "Tavrin/Fileman/Reserved.hpp"

#include <string>

namespace Tavrin::Fileman::Reserved {

int is_reserved(std::string_view path) {
  auto first = path.find_first_not_of('/');
  if (first == std::string_view::npos)
    path = {};
  else
    path = path.substr(first, path.find_last_not_of('/') - first + 1);
  // With the added slash "mail" and "mail/new" match "mail", while "mailbox" does not.
  std::string probe(path);
  probe += '/';
  for (auto name : _RESERVED)
    if (probe.size() > name.size() && probe.compare(0, name.size(), name) == 0 && probe[name.size()] == '/')
      return 1;
  return 0;
}

}  // namespace Tavrin::Fileman::Reserved
