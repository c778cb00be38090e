// Tavrin::App: the identity of the running application.
#pragma once

#include <string>

namespace Tavrin::App {

struct Settings {
  std::string appname = "tavrin";  // the control panel itself
  std::string context;
};
extern Settings settings;

// The control panel ("tavrin", "tavrind").
int is_tavrin();
// The webmail application ("webmail", "webmaild").
int is_webmail();
// The administrator interface ("vokpanel", "vok", "vokpaneld").
int is_vok();
// "tavrin", "vokpanel" or "webmail"; raises InvalidParameter for any other application.
std::string get_normalized_name();
// "Webmail", "VOK" or "Tavrin".
std::string get_context_display_name();

}  // namespace Tavrin::App
