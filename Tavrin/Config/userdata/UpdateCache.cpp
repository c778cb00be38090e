#include "Tavrin/Config/userdata/UpdateCache.hpp"

#include <sys/stat.h>

#include "Tavrin/Config/userdata/Cache.hpp"
#include "Tavrin/Config/userdata/Constants.hpp"
#include "Tavrin/Config/userdata/Load.hpp"
#include "Tavrin/Debug.hpp"
#include "Tavrin/Exception.hpp"
#include "Tavrin/FileUtils/Write.hpp"
#include "Tavrin/JSON.hpp"
#include "Tavrin/SafeDir/Read.hpp"
#include "Tavrin/Seams.hpp"

namespace Tavrin::Config::userdata::UpdateCache {

namespace C = Constants;

namespace {

std::string text_of(const Map& m, std::string_view key) {
  const Value* v = m.find(key);
  return v && v->is_scalar() && !v->is_undef() ? to_text(*v) : std::string();
}

std::string line_for(std::string_view user, const std::string& domain, std::string_view type,
                     const std::string& parent, const Map& data) {
  std::string owner = text_of(data, "owner");
  if (owner.empty()) owner = "root";
  const std::string fields[10] = {std::string(user),
                                  owner,
                                  std::string(type),
                                  parent,
                                  text_of(data, "documentroot"),
                                  text_of(data, "ip"),
                                  text_of(data, "ssl_ip"),
                                  text_of(data, "ipv6"),
                                  text_of(data, "modsecurity_disabled"),
                                  text_of(data, "phpversion")};
  std::string line = domain + ": ";
  for (int i = 0; i < 10; ++i) line += (i ? "==" : "") + fields[i];
  return line;
}

bool write_index(const std::string& path, const std::vector<std::string>& lines) {
  std::string text;
  Value copy = Value::map();
  for (const auto& l : lines) {
    text += l + "\n";
    if (auto e = Cache::parse_line(l)) {
      Value fields = Value::list();
      for (auto& f : e->fields) fields.push(Value(f));
      copy.as_map().set(e->domain, fields);
    }
  }
  try {
    FileUtils::Write::overwrite(path, text, 0644);
    FileUtils::Write::overwrite(path + std::string(C::CACHE_FILE_POSTFIX), JSON::Dump(copy), 0644);
    return true;
  } catch (const std::exception& e) {
    Debug::log_warn("The domain index “" + path + "” could not be written: " + get_string(e));
    return false;
  }
}

}  // namespace

std::vector<std::string> index_lines(std::string_view user) {
  std::vector<std::string> out;
  const Map main = Load::load_userdata_main(user);
  const std::string md = text_of(main, "main_domain");
  if (md.empty() || !Load::is_valid_name(md)) return out;
  const Map main_data = Load::load_userdata(user, md, C::ADDON_DOMAIN_CHECK_SKIP);
  out.push_back(line_for(user, md, C::TYPE_MAIN, md, main_data));
  if (const Value* p = main.find("parked_domains"); p && p->is_list())
    for (const auto& d : p->as_list())
      out.push_back(line_for(user, to_text(d), C::TYPE_PARKED, md, main_data));
  if (const Value* a = main.find("addon_domains"); a && a->is_map())
    for (const auto& [addon, sub] : a->as_map()) {
      const std::string s = to_text(sub);
      Map data = Load::is_valid_name(s) ? Load::load_userdata(user, s, C::ADDON_DOMAIN_CHECK_SKIP) : Map{};
      out.push_back(line_for(user, addon, C::TYPE_ADDON, md, data));
    }
  if (const Value* s = main.find("sub_domains"); s && s->is_list())
    for (const auto& d : s->as_list()) {
      const std::string sub = to_text(d);
      Map data =
          Load::is_valid_name(sub) ? Load::load_userdata(user, sub, C::ADDON_DOMAIN_CHECK_SKIP) : Map{};
      out.push_back(line_for(user, sub, C::TYPE_SUB, md, data));
    }
  return out;
}

int update_all_users() {
  auto names = SafeDir::Read::read_dir(C::USERDATA_DIR());
  if (!names) return 0;
  std::vector<std::string> all;
  int count = 0;
  for (const auto& user : *names) {
    if (!Load::is_valid_name(user)) continue;
    struct stat st {};
    if (::stat((C::userdata_dir(user) + "/" + std::string(C::MAIN_FILE)).c_str(), &st) != 0) continue;
    std::vector<std::string> lines;
    try {
      lines = index_lines(user);
    } catch (const std::exception& e) {
      Debug::log_warn("The user data of “" + user + "” could not be indexed: " + get_string(e));
      continue;
    }
    if (write_index(C::userdata_dir(user) + std::string(C::USER_CACHE_NAME), lines)) ++count;
    all.insert(all.end(), lines.begin(), lines.end());
  }
  if (seams.geteuid() == 0) write_index(C::CACHE_FILE(), all);
  Cache::reset_cache();
  return count;
}

}  // namespace Tavrin::Config::userdata::UpdateCache
