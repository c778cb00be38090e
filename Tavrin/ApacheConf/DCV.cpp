#include "Tavrin/ApacheConf/DCV.hpp"

namespace Tavrin::ApacheConf::DCV {

std::vector<std::string> get_patterns() {
  return {
      // ACME (RFC 8555, section 8.3): a token of base64url characters.
      "^/\\.well-known/acme-challenge/[0-9a-zA-Z_-]+$",
      // A certificate authority's validation file: a name of letters, digits, "_" and "-".
      "^/\\.well-known/pki-validation/[0-9a-zA-Z_-]+\\.txt$",
  };
}

}  // namespace Tavrin::ApacheConf::DCV
