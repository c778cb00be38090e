#include "Tavrin/Config/LoadTnUserFile/CurrentUser.hpp"

#include <string>

#include "Tavrin/Config/LoadTnUserFile.hpp"
#include "Tavrin/ProcessState.hpp"

namespace Tavrin::Config::LoadTnUserFile::CurrentUser {

namespace {
std::string last_user;
TnUser::ObjectPtr last_record;
ProcessStateRegistrar reset_memo("Tavrin::Config::LoadTnUserFile::CurrentUser", [] { _reset(); });
}  // namespace

TnUser::ObjectPtr load(std::string_view user) {
  if (last_record && truthy(Value(last_user)) && last_user == user) return last_record;
  last_record = LoadTnUserFile::load(user);
  last_user = std::string(user);
  return last_record;
}

void _reset() {
  last_user.clear();
  last_record.reset();
}

}  // namespace Tavrin::Config::LoadTnUserFile::CurrentUser
