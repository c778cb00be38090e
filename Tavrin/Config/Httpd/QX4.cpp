#include "Tavrin/Config/Httpd/QX4.hpp"

#include <sys/stat.h>

#include "Tavrin/ErrnoGuard.hpp"
#include "Tavrin/LoadModule.hpp"
#include "Tavrin/Paths.hpp"

namespace Tavrin::Config::Httpd::QX4 {

namespace {
LoadModule::ModuleRegistrar module("Tavrin::Config::Httpd::QX4", {.load = [] {}});
}

std::string release_file() {
  return Paths::rooted("/etc/qx4-release");
}

bool is_qx4() {
  ErrnoGuard keep;
  struct stat st;
  return ::stat(release_file().c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace Tavrin::Config::Httpd::QX4
