// The file-manager connector, run as a CGI program.
#include <cstdio>

#include "Tavrin/Paths.hpp"

int main() {
#ifdef TAVRIN_BAKED_PATHS_ROOT
  Tavrin::Paths::settings.root = TAVRIN_BAKED_PATHS_ROOT;
#endif
  static const char body[] = "{\"error\":\"errUnknownCmd\"}";
  std::printf("Content-Type: application/json; charset=utf-8\r\nContent-Length: %zu\r\n\r\n%s", sizeof body - 1,
              body);
  return 0;
}
