/*
 * Sends the selected output into a shared string while a callback runs.
 */
#include "tests/support/Output.hpp"

#include <memory>

#include "Tavrin/Autodie.hpp"
#include "Tavrin/Finally.hpp"
#include "Tavrin/Handle.hpp"

namespace Tavrin::Test {

std::string printed(const std::function<void()>& fn) {
  auto text = std::make_shared<std::string>();
  Handle out = Handle::memory(text);
  Handle* previous = Autodie::select_output(&out);
  // Declared after out, so the previous output is back before out is destroyed.
  Finally restore([previous] { Autodie::select_output(previous); });
  fn();
  return *text;
}

}  // namespace Tavrin::Test
