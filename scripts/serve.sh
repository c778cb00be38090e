#!/bin/bash
# Builds the connector and serves it as a CGI program behind lighttpd on loopback, for a demo
# account below a private root. Stop it with Ctrl-C.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target tavrin-connector-test
demo="$root/build/demo"
port="${PORT:-8088}"
mkdir -p "$demo/cgi" "$demo/home/demo/public_html"
cp build/tavrin-connector-test "$demo/cgi/connector.cgi"
cat >"$demo/lighttpd.conf" <<CONF
server.document-root = "$demo/cgi"
server.bind = "127.0.0.1"
server.port = $port
server.modules = ("mod_cgi", "mod_setenv")
cgi.assign = (".cgi" => "")
setenv.add-environment = ("REMOTE_USER" => "demo", "HOME" => "$demo/home/demo", "USER" => "demo")
CONF
echo "serving http://127.0.0.1:$port/connector.cgi?cmd=open&init=1"
exec lighttpd -D -f "$demo/lighttpd.conf"
