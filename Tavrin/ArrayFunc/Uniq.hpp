// Tavrin::ArrayFunc::Uniq: values without repeats, in the order of first appearance.
#pragma once

#include <string>
#include <vector>

#include "Tavrin/Value.hpp"

namespace Tavrin::ArrayFunc::Uniq {

// Values compare by their text form; undefined is distinct from "".
List uniq(const List& values);
std::vector<std::string> uniq(const std::vector<std::string>& values);

}  // namespace Tavrin::ArrayFunc::Uniq
