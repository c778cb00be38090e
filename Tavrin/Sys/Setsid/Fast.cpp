#include "Tavrin/Sys/Setsid/Fast.hpp"

#include <unistd.h>

#include <cerrno>

#include "Tavrin/Exception.hpp"

namespace Tavrin::Sys::Setsid::Fast {

pid_t fast_setsid() {
  pid_t sid = ::setsid();
  if (sid < 0) throw_exception<Exceptions::SystemCall>({{"error", errno}, {"call", "setsid"}});
  return sid;
}

}  // namespace Tavrin::Sys::Setsid::Fast
