// The file-manager connector, run as a CGI program.
#include <csignal>
#include <cstdio>
#include <optional>
#include <string>

#include "Tavrin/BinCheck.hpp"
#include "Tavrin/Paths.hpp"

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

  static const char body[] = "{\"error\":\"errUnknownCmd\"}";
  std::printf("Content-Type: application/json; charset=utf-8\r\nContent-Length: %zu\r\n\r\n%s", sizeof body - 1,
              body);
  return 0;
}
