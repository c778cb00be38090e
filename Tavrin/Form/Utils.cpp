#include "Tavrin/Form/Utils.hpp"

#include <algorithm>
#include <optional>
#include <string_view>

namespace Tavrin::Form::Utils {
namespace {

struct Numbered {
  std::string_view base;
  std::string_view digits;  // without leading zeros
};

// base "-" digits, split at the last "-".
std::optional<Numbered> split_numbered(std::string_view key) {
  std::size_t dash = key.rfind('-');
  if (dash == std::string_view::npos || dash + 1 == key.size()) return std::nullopt;
  std::string_view digits = key.substr(dash + 1);
  if (digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  std::size_t nz = digits.find_first_not_of('0');
  digits = nz == std::string_view::npos ? std::string_view("0") : digits.substr(nz);
  return Numbered{key.substr(0, dash), digits};
}

bool key_less(const std::string& a, const std::string& b) {
  if (a == b) return false;
  auto na = split_numbered(a);
  auto nb = split_numbered(b);
  if (na && nb && na->base == nb->base) {
    // Numbers of any length: the shorter digit string is the smaller number.
    if (na->digits.size() != nb->digits.size()) return na->digits.size() < nb->digits.size();
    return na->digits < nb->digits;
  }
  return a < b;
}

}  // namespace

std::vector<std::string> restore_same_name_keys_order(Want want, std::vector<std::string> keys) {
  Context::must_be_list(want, "restore_same_name_keys_order");
  // The comparison mixes numeric and text order, which is not transitive for every set of keys
  // (x-9, x-10, x-1z); a merge sort stays in bounds and deterministic even then.
  std::stable_sort(keys.begin(), keys.end(), key_less);
  return keys;
}

}  // namespace Tavrin::Form::Utils
