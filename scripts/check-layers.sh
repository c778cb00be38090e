#!/bin/bash
# Checks the layering of the library: every file of Tavrin/ and base/ lies on one floor (the
# table scripts/layers.txt, by path), and no file includes a header of a higher floor.
# Prints each offending include and fails when there is one; --count prints only their number.
# A file that the table does not place is an error too, so that new modules get a floor. The
# table's "allow <file> <header>" lines name the known exceptions; --count counts them as well
# (the number of includes against the layers), a plain run fails only on the others.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
table="${LAYERS_TABLE:-scripts/layers.txt}"
mode="${1:-}"
files="$(find Tavrin base -type f \( -name '*.hpp' -o -name '*.cpp' -o -name '*.h' \) | sort)"
# file:line:#include ... for every include, quoted or angled: either spelling can reach a project
# header, so both are resolved the way the compiler does before their floors are compared.
# shellcheck disable=SC2086
grep -Hn -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]' $files /dev/null >/tmp/check-layers.$$ || true
trap 'rm -f /tmp/check-layers.$$' EXIT
printf '%s\n' "$files" | awk -v mode="$mode" -v table="$table" -v incs="/tmp/check-layers.$$" '
  # The key of a path: without its extension, so Foo.hpp, Foo.cpp and Foo/ share the entry Foo.
  function key(p) { sub(/\.(hpp|cpp|h)$/, "", p); return p }
  # The floor of a path: the longest table entry that is the key or a folder above it.
  function floor_of(p,    k, best, blen, pat) {
    k = key(p); best = -1; blen = -1
    for (pat in floors)
      if ((k == pat || index(k, pat "/") == 1) && length(pat) > blen) { best = floors[pat]; blen = length(pat) }
    return best
  }
  # A path without its "." and ".." steps, so that Tavrin/../Tavrin/X.hpp is the table key Tavrin/X.
  function tidy_path(p,    n, i, part, out, k) {
    n = split(p, part, "/"); k = 0
    for (i = 1; i <= n; i++) {
      if (part[i] == "" || part[i] == ".") continue
      if (part[i] == "..") { if (k > 0 && out[k] != "..") k--; else out[++k] = ".."; continue }
      out[++k] = part[i]
    }
    p = ""
    for (i = 1; i <= k; i++) p = p (i > 1 ? "/" : "") out[i]
    return p
  }
  # The project file an include names, as the compiler finds it ("" for none): a quoted name is
  # first looked for beside the including file, then, as an angled one, from the repository root
  # (the one include folder of the project).
  function resolve(file, inc, quoted,    dir, p) {
    if (quoted) {
      dir = file; sub(/\/[^\/]*$/, "", dir)
      p = tidy_path(dir "/" inc)
      if (p in fl) return p
    }
    p = tidy_path(inc)
    return (p in fl) ? p : ""
  }
  BEGIN {
    while ((getline line < table) > 0) {
      sub(/#.*/, "", line)
      if (split(line, f, " ") < 2) continue
      if (f[1] ~ /^[0-9]+$/) { floors[f[2]] = f[1] + 0; if (f[3] != "") name[f[1] + 0] = f[3] }
      else if (f[1] == "floor") name[f[2] + 0] = f[3]
      else if (f[1] == "allow") allowed[f[2] " " f[3]] = 1
    }
  }
  { fl[$0] = floor_of($0); if (fl[$0] < 0) { print "no floor for " $0; bad++ } }
  END {
    while ((getline line < incs) > 0) {
      split(line, a, ":"); file = a[1]; ln = a[2]
      spelled = line; sub(/^[^:]*:[0-9]+:[[:space:]]*#[[:space:]]*include[[:space:]]*/, "", spelled)
      quoted = substr(spelled, 1, 1) == "\""
      if (quoted ? !match(spelled, /^"[^"]*"/) : !match(spelled, /^<[^>]*>/)) continue
      spelled = substr(spelled, 1, RLENGTH)
      inc = resolve(file, substr(spelled, 2, RLENGTH - 2), quoted)
      if (inc == "") continue                          # a system or generated header
      if (fl[inc] > fl[file]) {
        if (mode == "--count") { n++; continue }
        if ((file " " inc) in allowed) { known++; continue }
        n++
        printf "%s:%s: floor %d (%s) includes %s of floor %d (%s)%s\n", file, ln, fl[file], name[fl[file]], inc, fl[inc], name[fl[inc]], \
          (spelled == "\"" inc "\"") ? "" : " as #include " spelled
      }
    }
    if (mode == "--count") { print n + 0; exit (bad > 0) }
    if (n > 0 || bad > 0) { printf "%d include(s) against the layers, %d file(s) without a floor\n", n, bad; exit 1 }
    printf "layers: no include against the layers beyond the %d known one(s) of %s\n", known, table
  }'
