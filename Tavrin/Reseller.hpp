// Tavrin::Reseller: whether a user is a reseller and which reseller privileges it holds, from the
// resellers file (one "name:priv,priv" line per reseller). Lookups never raise: an unreadable file
// makes everyone but the administrators a non-reseller.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace Tavrin::Reseller {

using Privs = std::set<std::string>;

// The two administrator account names; they (and the empty user) count as resellers.
inline constexpr std::string_view kRootUser = "root";
inline constexpr std::string_view kSystemUser = "tavrin";
// The privilege that grants every privilege.
inline constexpr std::string_view kAllPriv = "all";

// Whether the name is empty or one of the two administrator names.
bool is_admin_name(const std::optional<std::string>& user);

bool isreseller(const std::optional<std::string>& user);
bool hasresellerpriv(std::string_view reseller, std::string_view priv);
// The reseller's privilege set, or an empty set.
Privs get_one_reseller_privs(std::string_view reseller);
// Every reseller with its privilege set (empty when the file does not exist); read once per process.
const std::map<std::string, Privs>& getresellersaclhash();
// The reseller names in byte order.
std::vector<std::string> getresellerslist();

// Looks up one reseller's line and memoizes what it finds; always true (as callers expect).
bool _load_one_reseller(std::string_view reseller);

}  // namespace Tavrin::Reseller
