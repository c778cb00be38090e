#!/bin/bash
# Runs clang-tidy (the checks of .clang-tidy) over the library's own sources, Tavrin/ and base/,
# with the compile commands of a configured build folder; the headers they include are checked
# through the HeaderFilterRegex of .clang-tidy. Quiet when clean; prints each finding once and
# fails otherwise.
# Usage: scripts/tidy.sh [BUILD_DIR] (default: build). TIDY_JOBS sets the parallelism (nproc).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
build="${1:-build}"
tidy="${CLANG_TIDY:-clang-tidy-16}"
jobs="${TIDY_JOBS:-$(nproc)}"
db="$build/compile_commands.json"
[[ -f "$db" ]] || { echo "tidy: $db is missing: configure the build folder first" >&2; exit 2; }
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
# The library's units of the database. None is a fault of the database (empty, or made in another
# checkout whose paths lie outside this one), never a clean run.
units="$(jq -r '.[].file' "$db" | sort -u | awk -v r="$root/" 'index($0, r "Tavrin/") == 1 || index($0, r "base/") == 1')"
[[ -n "$units" ]] || { echo "tidy: $db names no file of $root/Tavrin or $root/base" >&2; exit 2; }
# One clang-tidy per unit, each into its own file, so that parallel output does not interleave.
status=0
printf '%s\n' "$units" |
  xargs -r -P "$jobs" -I{} sh -c 'exec "$1" -p "$2" --quiet --warnings-as-errors="*" "$3" >"$4/$(printf %s "$3" | md5sum | cut -c1-32)" 2>&1' \
    _ "$tidy" "$build" {} "$out" || status=$?
((status == 0)) && exit 0
# A header's finding shows up once for each unit that includes it: print each block once.
cat "$out"/* | { grep -v -E '^[0-9]+ warnings?( and [0-9]+ errors?)? (generated|treated as errors)\.$|^Error while processing ' || true; } |
  awk '
    function flush() { if (block != "" && !(block in seen)) { seen[block] = 1; print block } block = "" }
    /^[^ ].*:[0-9]+:[0-9]+: (warning|error): / { flush(); block = $0; next }
    { if (block != "") block = block "\n" $0; else print }
    END { flush() }'
echo "tidy: clang-tidy found problems (exit $status)" >&2
exit 1
