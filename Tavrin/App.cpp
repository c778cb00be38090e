#include "Tavrin/App.hpp"

#include "Tavrin/Exception.hpp"

namespace Tavrin::App {

Settings settings;

int is_tavrin() {
  return settings.appname == "tavrin" || settings.appname == "tavrind";
}
int is_webmail() {
  return settings.appname == "webmail" || settings.appname == "webmaild";
}
int is_vok() {
  return settings.appname == "vokpanel" || settings.appname == "vok" || settings.appname == "vokpaneld";
}

std::string get_normalized_name() {
  if (is_tavrin()) return "tavrin";
  if (is_vok()) return "vokpanel";
  if (is_webmail()) return "webmail";
  throw_raw<Exceptions::InvalidParameter>("Unknown application name: " + settings.appname);
}

std::string get_context_display_name() {
  if (is_webmail()) return "Webmail";
  if (is_vok()) return "VOK";
  return "Tavrin";
}

}  // namespace Tavrin::App
