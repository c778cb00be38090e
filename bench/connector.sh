#!/bin/bash
# Whole-program benchmark of the CGI connector, run as root (it creates a system user).
#
# For folders of 1,000, 10,000 and 100,000 entries it times the program answering the client's
# `open` of the folder and, in the same run and on the same folder, `ls -l` and a hand-written
# lister (bench/lister.c: readdir, fstatat, owner, hash, JSON); all run as the benchmark account
# with output to /dev/null, alternately, after one warm-up run each. It prints the medians, the
# ratios of open to ls -l and to the lister, the peak resident memory and the response body's
# size, with the memory bound (twice the body plus 8 MiB). A request without a command is timed
# against /bin/true (the cost of starting the program). The client's `parents` of a folder two
# deep (n<N>/entry000500) is timed against the three `tree` requests of the same folders (the
# home, n<N>, the folder), which list the same sub-folders in three processes. The last lines
# say which targets were met.
#
#   RUNS        repetitions of each measurement, median taken (default 9)
#   SIZES       folder sizes (default "1000 10000 100000")
#   BENCH_USER  the benchmark account (default tvbench)
#   BUILD_DIR   build folder of the program (default build; built there when missing)
#   CONNECTOR   use this program instead of building one
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
[[ $(id -u) -eq 0 ]] || { echo "bench/connector.sh creates a system user and must run as root" >&2; exit 1; }
runs="${RUNS:-9}"
sizes="${SIZES:-1000 10000 100000}"
user="${BENCH_USER:-tvbench}"
build="${BUILD_DIR:-build}"

bash scripts/setup.sh
if [[ -z "${CONNECTOR:-}" ]]; then
  [[ -f "$build/build.ninja" ]] || cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build" -j "$(nproc)" --target tavrin-connector
  CONNECTOR="$root/$build/tavrin-connector"
fi
# The account must be able to run the programs wherever the checkout lies.
prog=/usr/local/libexec/tavrin-bench/connector.cgi
lister=/usr/local/libexec/tavrin-bench/lister
install -d -m 0755 "$(dirname "$prog")"
install -m 0755 "$CONNECTOR" "$prog"
cc -O2 -Wall -o "$lister.new" bench/lister.c && mv "$lister.new" "$lister"

# The benchmark account: a real system user whose home holds the generated folders.
if ! id "$user" >/dev/null 2>&1; then
  useradd --system --create-home --home-dir "/var/lib/$user" --shell /usr/sbin/nologin --user-group "$user"
fi
uid="$(id -u "$user")"
gid="$(id -g "$user")"
home="$(getent passwd "$user" | cut -d: -f6)"
install -d -m 0711 -o "$user" -g "$user" "$home"
# The account record and the server configuration the account context reads (as scripts/serve.sh).
install -d -m 0755 /var/tavrin /var/tavrin/users /var/tavrin/users.cache /var/tavrin/features
[[ -e /var/tavrin/tavrin.conf ]] || printf 'server_locale=en\nfile_upload_max_bytes=unlimited\n' >/var/tavrin/tavrin.conf
printf 'USER=%s\nDNS=%s.localhost\nDEMO=0\nLOCALE=en\n' "$user" "$user" >"/var/tavrin/users/$user"
chown root:"$user" "/var/tavrin/users/$user"
chmod 0640 "/var/tavrin/users/$user"

as_user() { setpriv --reuid "$uid" --regid "$gid" --init-groups -- "$@"; }

# Folders n<N> of N entries: mostly files of a few kinds and sizes, one in fifty a folder (every
# tenth of those holding a sub-folder), a few hidden names. Made in one process; a folder that
# already holds N entries is kept.
as_user env -i HOME="$home" perl -e '
  use strict; use warnings;
  my ($home, @sizes) = @ARGV;
  my @ext = qw(txt html php jpg png css js pdf gz);
  umask 022;
  for my $n (@sizes) {
    my $dir = "$home/n$n";
    if (-d $dir) {
      opendir(my $dh, $dir) or die "$dir: $!";
      my $have = grep { $_ ne "." && $_ ne ".." } readdir $dh;
      next if $have == $n;
      system("rm", "-rf", "--", $dir) == 0 or die "rm $dir";
    }
    mkdir $dir or die "$dir: $!";
    for my $i (1 .. $n) {
      my $name = sprintf("%s%06d", ($i % 500 == 7 ? ".hidden" : "entry"), $i);
      if ($i % 50 == 0) {
        mkdir "$dir/$name" or die "$dir/$name: $!";
        if ($i % 500 == 0) { mkdir "$dir/$name/sub" or die "$!" }
        next;
      }
      open(my $fh, ">", "$dir/$name.$ext[$i % @ext]") or die "$dir/$name: $!";
      print $fh "x" x ($i % 97);
      close $fh or die "$!";
    }
  }
' "$home" $sizes

# The measurements run in one shell of the account with the CGI environment, so each timed run
# is one fork and exec of the command and nothing else.
measure() {
  set -euo pipefail
  local prog="$1" runs="$2" sizes="$3" lister="$4"
  cd "$HOME"
  tmp="$(mktemp -d)"
  trap 'rm -rf "$tmp"' EXIT
  connector() { QUERY_STRING="$1" "$prog"; }
  list() { ls -l -- "$1"; }
  own() { "$lister" "$1"; }
  # Wall time of one run in microseconds, into $us; the command's output goes to /dev/null.
  elapsed() {
    local t0=$EPOCHREALTIME
    "$@" >/dev/null 2>"$tmp/err" || { echo "failed: $* ($(cat "$tmp/err"))" >&2; exit 1; }
    local t1=$EPOCHREALTIME
    us=$(( ${t1/./} - ${t0/./} ))
  }
  median() { printf '%s\n' "$@" | sort -n | awk '{v[NR]=$1} END {print (NR%2) ? v[(NR+1)/2] : int((v[NR/2]+v[NR/2+1])/2)}'; }
  # Medians of <runs> alternate runs of two or three commands, after one warm-up run each, into
  # $med_a, $med_b and $med_c.
  alternate() {
    local -a a=() b=() c=(); local i
    eval "$1"; eval "$2"; [[ -z "${3:-}" ]] || eval "$3"
    for ((i = 0; i < runs; i++)); do
      eval "$1"; a+=("$us")
      eval "$2"; b+=("$us")
      if [[ -n "${3:-}" ]]; then eval "$3"; c+=("$us"); fi
    done
    med_a="$(median "${a[@]}")"; med_b="$(median "${b[@]}")"
    med_c=0; [[ -z "${3:-}" ]] || med_c="$(median "${c[@]}")"
  }
  # Peak resident memory of one run, in KiB.
  rss() { /usr/bin/time -f %M -o "$tmp/rss" "$@" >/dev/null 2>&1; cat "$tmp/rss"; }
  ms() { awk -v u="$1" 'BEGIN {printf "%.2f", u / 1000}'; }
  ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", b ? a / b : 0}'; }
  body_of() { sed '1,/^\r$/d' "$1"; }

  # Start-up: a request without a command against /bin/true.
  connector '' >"$tmp/none"
  grep -q errUnknownCmd "$tmp/none" || { echo "unexpected answer without a command: $(cat "$tmp/none")" >&2; exit 1; }
  alternate "elapsed connector ''" "elapsed /bin/true"
  local none_us=$med_a true_us=$med_b
  local r_none r_true
  r_none="$(QUERY_STRING='' rss "$prog")"; r_true="$(rss /bin/true)"
  echo "connector: $prog ($(stat -c %s "$prog") bytes), account $(id -un) ($HOME), medians of $runs runs, load average $(cut -d" " -f1-3 /proc/loadavg)"
  printf '%-14s %9s %9s %7s %10s %10s\n' "" ms true_ms ratio rss_KiB true_KiB
  printf '%-14s %9s %9s %7s %10s %10s\n' "no command" "$(ms "$none_us")" "$(ms "$true_us")" \
    "$(ratio "$none_us" "$true_us")" "$r_none" "$r_true"

  # The client's hash of each folder, from the first open of the home folder.
  connector 'cmd=open&init=1' >"$tmp/init"
  body_of "$tmp/init" >"$tmp/init.json"
  local verdicts=()
  target() { verdicts+=("target $1: $([[ $2 == 1 ]] && echo met || echo missed) ($3)"); }
  le() { awk -v a="$1" -v b="$2" 'BEGIN {print (a <= b) ? 1 : 0}'; }
  target "no command <= 2.5x /bin/true" "$(le "$(ratio "$none_us" "$true_us")" 2.5)" "$(ratio "$none_us" "$true_us")x"

  printf '%-14s %9s %9s %9s %7s %7s %10s %10s %10s\n' "open entries" ms ls_ms lister_ms /ls /lister rss_KiB body_KiB bound_KiB
  local n hash query got want bytes r_open bound x_ls x_own
  for n in $sizes; do
    hash="$(jq -r --arg n "n$n" '.files[] | select(.name == $n) | .hash' "$tmp/init.json")"
    [[ -n "$hash" ]] || { echo "no hash for n$n in the home listing: $(head -c 600 "$tmp/init")" >&2; exit 1; }
    query="cmd=open&target=$hash"
    connector "$query" >"$tmp/resp"
    body_of "$tmp/resp" >"$tmp/resp.json"
    got="$(jq '.files | length' "$tmp/resp.json")"
    want=$(( n - n / 500 + 1 ))  # hidden names are not listed; the folder itself is
    [[ "$got" -eq "$want" ]] || { echo "open of n$n listed $got entries, expected $want: $(head -c 600 "$tmp/resp")" >&2; exit 1; }
    bytes="$(stat -c %s "$tmp/resp.json")"
    alternate 'elapsed connector "$query"' 'elapsed list "n$n"' 'elapsed own "n$n"'
    r_open="$(QUERY_STRING="$query" rss "$prog")"
    bound=$(( 2 * bytes / 1024 + 8192 ))
    x_ls="$(ratio "$med_a" "$med_b")"; x_own="$(ratio "$med_a" "$med_c")"
    printf '%-14s %9s %9s %9s %7s %7s %10s %10s %10s\n' "$n" "$(ms "$med_a")" "$(ms "$med_b")" "$(ms "$med_c")" \
      "$x_ls" "$x_own" "$r_open" $((bytes / 1024)) "$bound"
    if [[ "$n" == 1000 ]]; then
      target "open($n) <= 1.0x ls -l" "$(le "$x_ls" 1.0)" "${x_ls}x"
    else
      target "open($n) <= 0.6x ls -l" "$(le "$x_ls" 0.6)" "${x_ls}x"
      target "open($n) <= 1.5x lister" "$(le "$x_own" 1.5)" "${x_own}x"
    fi
    target "memory($n) <= 2 x body + 8 MiB" "$(le "$r_open" "$bound")" "$r_open KiB against $bound KiB"
  done

  # parents of a folder two deep against the trees of the folders from the home down to it.
  printf '%-20s %9s %9s %7s %8s\n' "parents of" ms trees_ms ratio folders
  local home_hash n_hash leaf_hash trees_len parents_len
  trees() { connector "cmd=tree&target=$1" && connector "cmd=tree&target=$2" && connector "cmd=tree&target=$3"; }
  tree_len() { connector "cmd=tree&target=$1" | body_of /dev/stdin | jq '.tree | length'; }
  home_hash="$(jq -r '.cwd.hash' "$tmp/init.json")"
  for n in $sizes; do
    n_hash="$(jq -r --arg n "n$n" '.files[] | select(.name == $n) | .hash' "$tmp/init.json")"
    leaf_hash="$(connector "cmd=tree&target=$n_hash" | body_of /dev/stdin |
      jq -r '.tree[] | select(.name == "entry000500") | .hash')"
    [[ -n "$leaf_hash" ]] || { echo "no entry000500 in the tree of n$n" >&2; exit 1; }
    query="cmd=parents&target=$leaf_hash"
    connector "$query" | body_of /dev/stdin >"$tmp/parents.json"
    parents_len="$(jq '.tree | length' "$tmp/parents.json")"
    trees_len=$(( 1 + $(tree_len "$home_hash") + $(tree_len "$n_hash") + $(tree_len "$leaf_hash") ))
    [[ "$parents_len" -eq "$trees_len" && "$(jq -r '.tree[0].volumeid' "$tmp/parents.json")" != null ]] ||
      { echo "parents in n$n gave $parents_len folders, the trees and the root $trees_len: $(head -c 600 "$tmp/parents.json")" >&2; exit 1; }
    alternate 'elapsed connector "$query"' 'elapsed trees "$home_hash" "$n_hash" "$leaf_hash"'
    printf '%-20s %9s %9s %7s %8s\n' "n$n/entry000500" "$(ms "$med_a")" "$(ms "$med_b")" \
      "$(ratio "$med_a" "$med_b")" "$parents_len"
  done
  printf '%s\n' "${verdicts[@]}"
}

as_user env -i PATH=/usr/bin:/bin HOME="$home" LOGNAME="$user" GATEWAY_INTERFACE=CGI/1.1 REQUEST_METHOD=GET \
  SERVER_SOFTWARE=bench REMOTE_USER="$user" bash -c "$(declare -f measure); measure \"\$@\"" measure \
  "$prog" "$runs" "$sizes" "$lister"
