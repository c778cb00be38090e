// Tavrin::ConfigFiles: the absolute paths of the product's and the system's configuration files
// and folders, defined in this one place. Each is a function because every path takes the
// current root prefix (Tavrin::Paths); the raw path without the prefix is in the table.
#pragma once

#include <string>
#include <vector>

#include "Tavrin/Paths.hpp"

namespace Tavrin::ConfigFiles {

// The path table: name and absolute path without the root prefix.
struct Entry {
  const char* name;
  const char* path;
};
const std::vector<Entry>& table();

inline std::string tavrin_users() {
  return Paths::rooted("/var/tavrin/users");
}
inline std::string tavrin_config_file() {
  return Paths::rooted("/var/tavrin/tavrin.conf");
}
inline std::string tavrin_config_cache_file() {
  return Paths::rooted("/var/tavrin/tavrin.conf.cache.json");
}
inline std::string features_cache_dir() {
  return Paths::rooted("/var/tavrin/features.cache");
}
inline std::string RESELLERS_FILE() {
  return Paths::rooted("/var/tavrin/resellers");
}
inline std::string TRUEUSERDOMAINS_FILE() {
  return Paths::rooted("/etc/trueuserdomains");
}
inline std::string USERDOMAINS_FILE() {
  return Paths::rooted("/etc/userdomains");
}
inline std::string VALIASES_DIR() {
  return Paths::rooted("/etc/valiases");
}
inline std::string TAVRIN_ROOT() {
  return Paths::rooted("/usr/local/tavrin");
}
inline std::string ACCOUNTING_LOG_FILE() {
  return Paths::rooted("/var/tavrin/accounting.log");
}
inline std::string ACCOUNT_ENHANCEMENTS_CONFIG_DIR() {
  return Paths::rooted("/var/tavrin/account_enhancements/config");
}
inline std::string ACCOUNT_ENHANCEMENTS_DIR() {
  return Paths::rooted("/var/tavrin/account_enhancements");
}
inline std::string ACCOUNT_ENHANCEMENTS_INSTALL_FILE() {
  return Paths::rooted("/var/tavrin/account_enhancements/installed");
}
inline std::string ACL_LISTS_DIR() {
  return Paths::rooted("/var/tavrin/acllists");
}
inline std::string APACHE_CONFIG_DIR() {
  return Paths::rooted("/etc/apache2/conf.d");
}
inline std::string APACHE_LOGFILE_CLEANUP_QUEUE() {
  return Paths::rooted("/var/tavrin/apache_logfile_cleanup.json");
}
inline std::string APACHE_PRIMARY_VHOSTS_FILE() {
  return Paths::rooted("/var/tavrin/apache_primary_vhosts");
}
inline std::string BANDWIDTH_CACHE_DIRECTORY() {
  return Paths::rooted("/var/tavrin/bwusagecache");
}
inline std::string BANDWIDTH_DIRECTORY() {
  return Paths::rooted("/var/tavrin/bandwidth");
}
inline std::string BANDWIDTH_LIMIT_DIR() {
  return Paths::rooted("/var/tavrin/bwlimited");
}
inline std::string BANDWIDTH_USAGE_CACHE_DIRECTORY() {
  return Paths::rooted("/var/tavrin/bandwidth.cache");
}
inline std::string BASE_INSTALL_IN_PROGRESS_FILE() {
  return Paths::rooted("/root/installer.lock");
}
inline std::string TAVRIN_MAIL_NETBLOCKS_FILE() {
  return Paths::rooted("/etc/tavrin_mail_netblocks");
}
inline std::string CUSTOM_SCRIPT_MODULES_DIR() {
  return Paths::rooted("/var/tavrin/perl/Tavrin/Custom");
}
inline std::string DATABASES_INFO_DIR() {
  return Paths::rooted("/var/tavrin/databases");
}
inline std::string DBOWNERS_FILE() {
  return Paths::rooted("/etc/dbowners");
}
inline std::string DEDICATED_IPS_FILE() {
  return Paths::rooted("/etc/domainips");
}
inline std::string DELEGATED_IPS_DIR() {
  return Paths::rooted("/var/tavrin/dips");
}
inline std::string DISABLED_ROLES_FILE() {
  return Paths::rooted("/var/tavrin/disabled_roles");
}
inline std::string DEMOUSERS_FILE() {
  return Paths::rooted("/etc/demousers");
}
inline std::string DOMAINUSERS_FILE() {
  return Paths::rooted("/etc/domainusers");
}
inline std::string DOMAIN_KEYS_ROOT() {
  return Paths::rooted("/var/tavrin/domain_keys");
}
inline std::string DORMANT_SERVICES_DIR() {
  return Paths::rooted("/var/tavrin/dormant_services");
}
inline std::string DOVECOT_SNI_CONF() {
  return Paths::rooted("/etc/dovecot/sni.conf");
}
inline std::string DOVECOT_SSL_CONF() {
  return Paths::rooted("/etc/dovecot/ssl.conf");
}
inline std::string DOVECOT_SSL_CRT() {
  return Paths::rooted("/etc/dovecot/dovecot.crt");
}
inline std::string DOVECOT_SSL_KEY() {
  return Paths::rooted("/etc/dovecot/dovecot.key");
}
inline std::string FEATURES_DIR() {
  return Paths::rooted("/var/tavrin/features");
}
inline std::string FPM_CONFIG_ROOT() {
  return Paths::rooted("/var/tavrin/userdata/fpm");
}
inline std::string FPM_ROOT() {
  return Paths::rooted("/opt/tavrin/php-fpm");
}
inline std::string FTP_PASSWD_DIR() {
  return Paths::rooted("/etc/proftpd");
}
inline std::string FTP_SYMLINKS_DIR() {
  return Paths::rooted("/etc/pure-ftpd");
}
inline std::string GOOGLE_AUTH_TEMPFILE_PREFIX() {
  return Paths::rooted("/var/tavrin/googleauth_");
}
inline std::string GREYLIST_COMMON_MAIL_PROVIDERS_FILE() {
  return Paths::rooted("/var/tavrin/greylist/common_mail_providers");
}
inline std::string GREYLIST_TRUSTED_NETBLOCKS_FILE() {
  return Paths::rooted("/etc/greylist_trusted_netblocks");
}
inline std::string IP_ADDRESS_POOL_FILE() {
  return Paths::rooted("/etc/ipaddrpool");
}
inline std::string JAILSHELL_PATH() {
  return Paths::rooted("/usr/local/tavrin/bin/jailshell");
}
inline std::string LOCALDOMAINS_FILE() {
  return Paths::rooted("/etc/localdomains");
}
inline std::string MAILHELO_FILE() {
  return Paths::rooted("/etc/mailhelo");
}
inline std::string MAILIPS_FILE() {
  return Paths::rooted("/etc/mailips");
}
inline std::string MAILMAN_LISTS_DIR() {
  return Paths::rooted("/usr/local/tavrin/3rdparty/mailman/lists");
}
inline std::string MAILMAN_ROOT() {
  return Paths::rooted("/usr/local/tavrin/3rdparty/mailman");
}
inline std::string MAILMAN_USER() {
  return "mailman";
}  // a user name, not a path
inline std::string MAIN_IPS_DIR() {
  return Paths::rooted("/var/tavrin/mainips");
}
inline std::string MANUALMX_FILE() {
  return Paths::rooted("/etc/manualmx");
}
inline std::string MYSQL_CNF() {
  return Paths::rooted("/etc/my.cnf");
}
inline std::string NEIGHBOR_NETBLOCKS_FILE() {
  return Paths::rooted("/etc/neighbor_netblocks");
}
inline std::string OUTGOING_MAIL_HOLD_USERS_FILE() {
  return Paths::rooted("/etc/outgoing_mail_hold_users");
}
inline std::string OUTGOING_MAIL_SUSPENDED_USERS_FILE() {
  return Paths::rooted("/etc/outgoing_mail_suspended_users");
}
inline std::string PACKAGES_DIR() {
  return Paths::rooted("/var/tavrin/packages");
}
inline std::string RECENT_RECIPIENT_MAIL_SERVER_IPS_FILE() {
  return Paths::rooted("/etc/recent_recipient_mail_server_ips");
}
inline std::string REMOTEDOMAINS_FILE() {
  return Paths::rooted("/etc/remotedomains");
}
inline std::string RESELLERS_NAMESERVERS_FILE() {
  return Paths::rooted("/var/tavrin/resellers-nameservers");
}
inline std::string RESERVED_IPS_FILE() {
  return Paths::rooted("/etc/reservedips");
}
inline std::string RESERVED_IP_REASONS_FILE() {
  return Paths::rooted("/etc/reservedipreasons");
}
inline std::string ROOT_TAVRIN_HOMEDIR() {
  return Paths::rooted("/var/tavrin/root");
}
inline std::string SECONDARYMX_FILE() {
  return Paths::rooted("/etc/secondarymx");
}
inline std::string SERVICEAUTH_DIR() {
  return Paths::rooted("/var/tavrin/serviceauth");
}
inline std::string SKIP_REPO_SETUP_FLAG() {
  return Paths::rooted("/etc/tavrin_skip_repo_setup");
}
inline std::string TEMPLATE_COMPILE_DIR() {
  return Paths::rooted("/var/tavrin/template_compiles");
}
inline std::string TRUEUSEROWNERS_FILE() {
  return Paths::rooted("/etc/trueuserowners");
}
inline std::string USERBWLIMITS_FILE() {
  return Paths::rooted("/etc/userbwlimits");
}
inline std::string USER_NOTIFICATIONS_DIR() {
  return Paths::rooted("/var/tavrin/user_notifications");
}
inline std::string VDOMAINALIASES_DIR() {
  return Paths::rooted("/etc/vdomainaliases");
}
inline std::string VFILTERS_DIR() {
  return Paths::rooted("/etc/vfilters");
}
inline std::string backup_config() {
  return Paths::rooted("/var/tavrin/backups/config");
}
inline std::string backup_config_touchfile() {
  return Paths::rooted("/var/tavrin/backups/config.touch");
}
inline std::string backup_config_touchfile_dir() {
  return Paths::rooted("/var/tavrin/backups");
}
inline std::string tavrin_config_defaults_file() {
  return Paths::rooted("/usr/local/tavrin/etc/tavrin.conf.defaults");
}
inline std::string tavrin_users_cache() {
  return Paths::rooted("/var/tavrin/users.cache");
}
// The two files of common (shared, not ownable) domains.
std::vector<std::string> COMMONDOMAINS_FILES();

}  // namespace Tavrin::ConfigFiles
