#include "Tavrin/Buffer.hpp"

#include "Tavrin/Exception.hpp"

namespace Tavrin::Buffer {

std::string move_bytes_from_buffer_ref_to_buffer_ref(std::string& source, std::string& destination,
                                                     std::size_t count, std::size_t offset) {
  if (offset > destination.size())
    throw_raw<Exceptions::Generic>("The offset " + std::to_string(offset) +
                                   " lies beyond the end of the buffer (" +
                                   std::to_string(destination.size()) + " bytes).");
  std::size_t take = std::min(count, source.size());
  std::size_t replace = std::min(count, destination.size() - offset);
  std::string replaced = destination.substr(offset, replace);
  destination.replace(offset, replace, source, 0, take);
  source.erase(0, take);
  return replaced;
}

}  // namespace Tavrin::Buffer
