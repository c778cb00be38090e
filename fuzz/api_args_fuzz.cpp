// Transform arguments of an API request: lines of name=value become the argument map; the
// argument object is built from it and its filters, sorts, columns and pagination run over a
// small fixed list of records, whose reply is then written as JSON and as XML.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Tavrin/API.hpp"
#include "Tavrin/Args.hpp"
#include "Tavrin/Exception.hpp"
#include "Tavrin/Result.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace Tavrin;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  auto args = std::make_shared<Map>();
  std::size_t pos = 0;
  while (pos <= input.size()) {
    std::size_t end = input.find('\n', pos);
    if (end == std::string_view::npos) end = input.size();
    std::string_view line = input.substr(pos, end - pos);
    std::size_t eq = line.find('=');
    if (eq != std::string_view::npos)
      args->set("api." + std::string(line.substr(0, eq)), Value(line.substr(eq + 1)));
    pos = end + 1;
  }
  try {
    Args a(args);
    Result r;
    List rows;
    for (int i = 0; i < 7; ++i)
      rows.push_back(Value::map({{"name", "n" + std::to_string(i % 3)},
                                 {"size", i % 2 ? Value(i * 10) : Value("unlimited")},
                                 {"tags", Value::list({"a", std::to_string(i)})}}));
    r.data(Value(std::move(rows)));
    const std::size_t before = r.data().size();
    r.apply_any_filters_sorts_pagination(a);
    r.force_pagination(a);
    if (r.data().size() > before) std::abort();
    if (a.paginate() && r.data().size() > static_cast<std::size_t>(a.paginate()->size())) std::abort();
    API::_serialize_result(r, API::OUTPUT_JSON);
    API::_serialize_result(r, API::OUTPUT_XML);
  } catch (const Exception&) {
    // Invalid column selections and patterns past their match limits are reported errors.
  }
  return 0;
}
