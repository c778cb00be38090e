// Tavrin::ConfigFiles::Apache: where the web server's folders, configuration files and programs
// are, for one paths file.
//
// The values start from a built-in template below the web server's installation folder and are
// overridden key by key by the paths file that the web server's packaging installs. One object
// lives per paths file for the life of the process; a later `new_` for the same file after the
// file changed refreshes that same object in place, so every holder sees the new values.
//
//   auto paths = Tavrin::ConfigFiles::apache_paths_facade();
//   std::string conf = paths->file_conf();
#pragma once

#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Tavrin::ConfigFiles {

// The default paths file (below the paths root).
std::string QX4_PATHS_PATH();

class Apache;
using ApachePtr = std::shared_ptr<Apache>;

class Apache {
 public:
  struct Meta {
    std::string path;  // the paths file the object was built from
    time_t mtime = 0;  // that file's modification time; 0 when it was missing
  };

  // The field names, in template order.
  static const std::vector<std::string>& field_names();

  // The object for a paths file (default QX4_PATHS_PATH): unchanged when the file's time is the
  // one it was built with, else rebuilt in place from the template and the file.
  static ApachePtr new_(std::optional<std::string> paths_file = std::nullopt);
  // The shared object: the one for the default paths file, created on the first call and never
  // replaced by another object afterwards.
  static ApachePtr apache_paths_facade();
  // Whether the web server program of the object (default: the shared one) exists.
  static bool is_installed(const ApachePtr& object = nullptr);
  // Forgets every object of the table (and the shared one).
  static void _clear_cache();
  // The import step: the one accepted name is "apache_paths_facade"; a request without it
  // raises an error naming this module and the names asked for. Nothing asked: nothing happens.
  static void import(const std::vector<std::string>& names);

  // A copy of all fields (without the meta record).
  std::map<std::string, std::string> get_template_hashref() const { return fields_; }
  const Meta& _meta() const { return meta_; }
  // The value of a field by name; empty for a name that is not a field.
  std::string get(std::string_view field) const;

  std::string dir_base() const { return get("dir_base"); }
  std::string dir_logs() const { return get("dir_logs"); }
  std::string dir_domlogs() const { return get("dir_domlogs"); }
  std::string dir_modules() const { return get("dir_modules"); }
  std::string dir_run() const { return get("dir_run"); }
  std::string dir_conf() const { return get("dir_conf"); }
  std::string dir_conf_includes() const { return get("dir_conf_includes"); }
  std::string dir_conf_userdata() const { return get("dir_conf_userdata"); }
  std::string dir_docroot() const { return get("dir_docroot"); }
  std::string file_access_log() const { return get("file_access_log"); }
  std::string file_error_log() const { return get("file_error_log"); }
  std::string file_conf() const { return get("file_conf"); }
  std::string file_conf_mime_types() const { return get("file_conf_mime_types"); }
  std::string file_conf_srm_conf() const { return get("file_conf_srm_conf"); }
  std::string file_conf_php_conf() const { return get("file_conf_php_conf"); }
  std::string bin_httpd() const { return get("bin_httpd"); }
  std::string bin_apachectl() const { return get("bin_apachectl"); }
  std::string bin_suexec() const { return get("bin_suexec"); }

 private:
  void rebuild(const std::string& path, time_t mtime);

  std::map<std::string, std::string> fields_;
  Meta meta_;
};

// What a module that imported "apache_paths_facade" calls: the shared object.
inline ApachePtr apache_paths_facade() {
  return Apache::apache_paths_facade();
}

}  // namespace Tavrin::ConfigFiles
