#include "Tavrin/Analytics/Config.hpp"

#include "Tavrin/Paths.hpp"

namespace Tavrin::Analytics::Config {

std::string ANALYTICS_USER() {
  return "tavrinanalytics";
}
std::string ANALYTICS_DIR() {
  return Paths::rooted("/var/tavrin/analytics");
}
std::string ANALYTICS_DATA_DIR() {
  return ANALYTICS_DIR() + "/data";
}
std::string ANALYTICS_LOGS_DIR() {
  return ANALYTICS_DIR() + "/logs";
}
std::string ANALYTICS_RUN_DIR() {
  return ANALYTICS_DIR() + "/run";
}
std::string ANALYTICS_PID_FILE() {
  return ANALYTICS_RUN_DIR() + "/analytics.pid";
}
std::string ANALYTICS_SOCKET() {
  return ANALYTICS_RUN_DIR() + "/analytics.sock";
}
std::string ERROR_LOG() {
  return ANALYTICS_LOGS_DIR() + "/error.log";
}
std::string OPERATIONS_LOG(std::string_view facility) {
  return ANALYTICS_DATA_DIR() + "/" + std::string(facility) + ".json";
}
std::string OPERATIONS_LOG_LOCK() {
  return ANALYTICS_RUN_DIR() + "/operations.lock";
}
std::string SYSTEM_ID_NAME() {
  return "system_id";
}
std::string SYSTEM_ID_PATH() {
  return ANALYTICS_DIR() + "/" + SYSTEM_ID_NAME();
}
std::string FEATURE_TOGGLES_DIR() {
  return Paths::rooted("/var/tavrin/feature_toggles");
}
std::string TOUCH_FILE() {
  return FEATURE_TOGGLES_DIR() + "/analytics";
}
std::string SERVICE_MANAGER_TOUCH_FILE() {
  return FEATURE_TOGGLES_DIR() + "/analytics_service_manager";
}
std::string UI_INCLUDES_TOUCH_FILE() {
  return FEATURE_TOGGLES_DIR() + "/analytics_ui_includes";
}

}  // namespace Tavrin::Analytics::Config
