// Tavrin::ApacheConf::DCV: the request paths that domain-control validation of certificate
// authorities must always reach, whatever redirects a site has: the ACME challenge folder and
// the PKI validation folder below /.well-known/. Each is a pattern on the request path, as a
// RewriteCond on %{REQUEST_URI} tests it.
#pragma once

#include <string>
#include <vector>

namespace Tavrin::ApacheConf::DCV {

// The patterns, in a fixed order.
std::vector<std::string> get_patterns();

}  // namespace Tavrin::ApacheConf::DCV
