// Tavrin::Config::Httpd::QX4: whether the web server comes from the QX4 packaging.
//
// The packaging leaves a release file behind; its presence is the answer. Loaded on first use.
#pragma once

#include <string>

namespace Tavrin::Config::Httpd::QX4 {

// The release file of the packaging (below the paths root).
std::string release_file();
// True when the web server comes from the QX4 packaging.
bool is_qx4();

}  // namespace Tavrin::Config::Httpd::QX4
