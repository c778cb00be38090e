#include "Tavrin/Parser/Vars.hpp"

namespace Tavrin::Parser::Vars {
Settings settings;
}  // namespace Tavrin::Parser::Vars
