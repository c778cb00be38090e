#!/bin/bash
# Runs the connector for real: installs what is missing, builds and installs the program,
# creates a demo system user with sample files, and serves the connector through lighttpd's CGI
# on loopback behind HTTP authentication. The CGI runs as the demo user; REMOTE_USER comes from
# the authentication. The server stays in the foreground; stop it with Ctrl-C. Its own messages go
# to /var/lib/tavrin-demo/error.log, the CGI program's standard error (its error messages and log
# lines) to /var/lib/tavrin-demo/cgi-error.log.
#
#   PORT      port on 127.0.0.1 (default 8088)
#   DEMO_USER the demo account (default tvdemo)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
[[ $(id -u) -eq 0 ]] || { echo "serve.sh creates a system user and must run as root" >&2; exit 1; }
port="${PORT:-8088}"
user="${DEMO_USER:-tvdemo}"
prefix=/usr/local/tavrin
state=/var/lib/tavrin-demo
secrets=/etc/tavrin-demo

bash scripts/setup.sh
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVRIN_BUILD_TESTS=OFF -DTAVRIN_BUILD_BENCH=OFF >/dev/null
cmake --build build-release -j "$(nproc)" --target tavrin-connector
install -d -m 0755 "$prefix/cgi-bin"
install -m 0755 build-release/tavrin-connector "$prefix/cgi-bin/connector.cgi"
install -d -m 0755 "$prefix/libexec"
install -m 0755 libexec/charset-guesser "$prefix/libexec/charset-guesser"

# The demo account: a real system user with a home holding sample files.
if ! id "$user" >/dev/null 2>&1; then
  useradd --create-home --home-dir "/home/$user" --shell /usr/sbin/nologin --user-group "$user"
fi
home="$(getent passwd "$user" | cut -d: -f6)"
install -d -m 0711 -o "$user" -g "$user" "$home"
if [[ ! -e "$home/.demo-ready" ]]; then
  su -s /bin/sh "$user" -c "
    umask 022
    mkdir -p '$home/public_html/images' '$home/docs/reports' '$home/mail'
    printf '<!doctype html><title>demo</title><p>It works.</p>\n' > '$home/public_html/index.html'
    printf 'Quarterly figures\n' > '$home/docs/reports/q1.txt'
    printf 'hello\n' > '$home/docs/readme.txt'
    printf 'caf\351\n' > '$home/docs/caf'\$(printf '\351')'.txt'
    : > '$home/docs/empty.txt'
    printf 'secret\n' > '$home/.hidden-notes'
    ln -sfn public_html '$home/www'
    touch '$home/.demo-ready'
  "
fi
# The account record and the server configuration the account context reads.
install -d -m 0755 /var/tavrin /var/tavrin/users /var/tavrin/users.cache /var/tavrin/features
[[ -e /var/tavrin/tavrin.conf ]] || printf 'server_locale=en\nfile_upload_max_bytes=unlimited\n' >/var/tavrin/tavrin.conf
[[ -e "/var/tavrin/users/$user" ]] ||
  printf 'USER=%s\nDNS=%s.localhost\nDEMO=0\nLOCALE=en\n' "$user" "$user" >"/var/tavrin/users/$user"
chown root:"$user" "/var/tavrin/users/$user"
chmod 0640 "/var/tavrin/users/$user"

# The password: generated once, kept readable only by root; the server gets only its hash.
install -d -m 0750 -o root -g "$user" "$secrets"
if [[ ! -s "$secrets/password" ]]; then
  (umask 077; openssl rand -base64 18 | tr -d '/+=' >"$secrets/password")
fi
chmod 0600 "$secrets/password"
password="$(cat "$secrets/password")"
printf '%s:%s\n' "$user" "$(openssl passwd -6 -stdin <<<"$password")" >"$secrets/htpasswd"
chown root:"$user" "$secrets/htpasswd"
chmod 0640 "$secrets/htpasswd"

install -d -m 0750 -o "$user" -g "$user" "$state"
cat >"$state/lighttpd.conf" <<CONF
server.document-root = "$prefix/cgi-bin"
server.bind = "127.0.0.1"
server.port = $port
server.username = "$user"
server.groupname = "$user"
server.pid-file = "$state/lighttpd.pid"
server.errorlog = "$state/error.log"
server.breakagelog = "$state/cgi-error.log"
server.modules = ("mod_auth", "mod_authn_file", "mod_cgi")
auth.backend = "htpasswd"
auth.backend.htpasswd.userfile = "$secrets/htpasswd"
auth.require = ("/" => ("method" => "basic", "realm" => "file manager", "require" => "valid-user"))
cgi.assign = (".cgi" => "")
CONF
echo "user: $user"
echo "password: $password (kept in $secrets/password, readable only by root)"
echo "try: curl -u $user:$password 'http://127.0.0.1:$port/connector.cgi?cmd=open&init=1'"
echo "logs: server $state/error.log, connector (its standard error) $state/cgi-error.log"
echo "serving in the foreground; stop with Ctrl-C"
exec lighttpd -D -f "$state/lighttpd.conf"
