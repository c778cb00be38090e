/*
 * Supplies the offered key types as identifiers, as identifier and label pairs built from OPTIONS,
 * and as localized descriptions.
 */
#include "Tavrin/SSL/DefaultKey/Constants.hpp"

#include "Tavrin/ErrnoGuard.hpp"
#include "Tavrin/Imports.hpp"
#include "Tavrin/SSL/KeyTypeLabel.hpp"

namespace Tavrin::SSL::DefaultKey::Constants {

const std::vector<std::string>& OPTIONS() {
  static const std::vector<std::string> ids = {"rsa-2048", "ecdsa-secp384r1", "ecdsa-prime256v1", "rsa-4096"};
  return ids;
}

std::vector<std::string> OPTIONS_AND_LABELS() {
  ErrnoGuard keep;
  std::vector<std::string> out;
  for (const auto& id : OPTIONS()) {
    // Two entries per type, such as “rsa-2048” and “RSA, 2048-bit”. to_label raises for an
    // algorithm or curve it does not know, so OPTIONS may hold only types it accepts.
    out.push_back(id);
    out.push_back(KeyTypeLabel::to_label(id));
  }
  return out;
}

// Written out apart from OPTIONS, so a new type needs an entry here too; the map sorts by
// identifier, not in display order.
std::map<std::string, std::string> KEY_DESCRIPTIONS() {
  auto lh = Imports::locale();
  return {
      {"rsa-2048", lh->maketext("RSA 2048-bit keys work with almost every client, including very old ones.")},
      {"ecdsa-secp384r1",
       lh->maketext(
           "ECDSA P-384 keys are stronger than P-256 keys, and a few older clients cannot use them.")},
      {"ecdsa-prime256v1",
       lh->maketext("ECDSA P-256 keys are small and fast, and almost every current client accepts them.")},
      {"rsa-4096",
       lh->maketext("RSA 4096-bit keys are slower to create and to use than keys on the [_1] curve, "
                    "for little practical gain.",
                    {Value("prime256v1")})},
  };
}

}  // namespace Tavrin::SSL::DefaultKey::Constants
