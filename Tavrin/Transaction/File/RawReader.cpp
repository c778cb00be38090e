/*
 * Gives writable access to the loaded text, replacing data that is not bytes with an empty string.
 */
#include "Tavrin/Transaction/File/RawReader.hpp"

namespace Tavrin::Transaction::File {

std::string& RawReader::raw_text() {
  Value& v = get_data();
  if (!v.is_bytes()) v = Value(std::string());
  return v.as_bytes();
}

}  // namespace Tavrin::Transaction::File
