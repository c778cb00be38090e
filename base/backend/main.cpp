// The file-manager connector, run as a CGI program.
#include <csignal>
#include <cstdio>
#include <optional>
#include <string>

#include "Tavrin/BinCheck.hpp"
#include "Tavrin/Exception.hpp"
#include "Tavrin/Logger.hpp"
#include "Tavrin/Paths.hpp"
#include "Tavrin/fmlink.hpp"

int main(int argc, char** argv) {
#ifdef TAVRIN_BAKED_PATHS_ROOT
  Tavrin::Paths::settings.root = TAVRIN_BAKED_PATHS_ROOT;
#endif
  Tavrin::BinCheck::process(argc > 1 ? std::optional<std::string>(argv[1]) : std::nullopt);
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGFPE, SIG_IGN);
  // An inherited "ignore" for SIGCHLD would make every child's status unreadable.
  struct sigaction old {};
  if (sigaction(SIGCHLD, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) std::signal(SIGCHLD, SIG_DFL);
  // The answer is the only thing on standard output.
  Tavrin::Logger::settings.DISABLE_OUTPUT = true;
  try {
    return fmlink::run() ? 0 : 14;
  } catch (const Tavrin::Exception& e) {
    std::fprintf(stderr, "%s\n", e.to_string().c_str());
    int code = e.error_number();
    return code > 0 && code < 256 ? code : 255;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 255;
  }
}
