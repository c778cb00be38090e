// Tavrin::Config::Httpd::Paths: the reader of the paths file that the web server's packaging
// installs ("key = value" lines, "#" comments, an empty value counts as no value). The paths
// object Tavrin::ConfigFiles::Apache lays it over its built-in template.
#pragma once

#include <string>

#include "Tavrin/Value.hpp"

namespace Tavrin::Config::Httpd::Paths {

// The keys and values of the paths file; null when the file could not be loaded.
MapPtr load(const std::string& path);

}  // namespace Tavrin::Config::Httpd::Paths
