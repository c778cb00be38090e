// Tavrin::Analytics::Config: the user, files and folders of the product's usage-analytics
// component, and the switch files that turn its parts on. Paths lie below the paths root.
#pragma once

#include <string>
#include <string_view>

namespace Tavrin::Analytics::Config {

std::string ANALYTICS_USER();
std::string ANALYTICS_DIR();
std::string ANALYTICS_DATA_DIR();
std::string ANALYTICS_LOGS_DIR();
std::string ANALYTICS_RUN_DIR();
std::string ANALYTICS_PID_FILE();
std::string ANALYTICS_SOCKET();
std::string ERROR_LOG();
// The operations log of a facility, in the data folder.
std::string OPERATIONS_LOG(std::string_view facility = "operations");
std::string OPERATIONS_LOG_LOCK();
std::string SYSTEM_ID_NAME();
std::string SYSTEM_ID_PATH();
std::string FEATURE_TOGGLES_DIR();
// The switch files in the feature-toggles folder.
std::string TOUCH_FILE();
std::string SERVICE_MANAGER_TOUCH_FILE();
std::string UI_INCLUDES_TOUCH_FILE();

}  // namespace Tavrin::Analytics::Config
