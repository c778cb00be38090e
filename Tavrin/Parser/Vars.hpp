// Tavrin::Parser::Vars: shared state of the legacy template parser. This system reads altmode
// (texts are not localized in the alternate output mode) and file (the page being processed).
#pragma once

#include <map>
#include <string>

namespace Tavrin::Parser::Vars {

struct Settings {
  int altmode = 0;
  std::string file = "unknown";
  std::string buffer, current_tag, input, textarea, style, embtag, title, javascript;
  int jsonmode = 0, sent_headers = 0, sent_content_type = 0;
  std::string loaded_api, live_socket_file, firstfile;
  int trap_defaultfh = 0, can_leave_tavrinaction = 0, intavrinaction = 0;
  std::string tntag;
  std::map<std::string, std::string> BACKCOMPAT;
};
extern Settings settings;

}  // namespace Tavrin::Parser::Vars
