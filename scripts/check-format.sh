#!/bin/bash
# Checks that every C and C++ file of the project follows .clang-format; prints the files that do
# not and fails. `--fix` formats them in place instead.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
command -v clang-format >/dev/null || { echo "check-format: clang-format is missing (scripts/packages.txt)"; exit 1; }
list() { find Tavrin base tests bench fuzz -type f \( -name '*.cpp' -o -name '*.hpp' -o -name '*.c' -o -name '*.h' \) -print0; }
if [[ "${1:-}" == --fix ]]; then
  list | xargs -0 -n 32 -P "$(nproc)" clang-format -i
  exit 0
fi
# clang-format fails for a misformatted file and for anything else (a broken .clang-format, a file it
# cannot read): both fail the check, the second with clang-format's own words, since it names no file.
status=0
out="$(list | xargs -0 -n 32 -P "$(nproc)" clang-format --dry-run -Werror 2>&1)" || status=$?
bad="$(grep -E '\[-Wclang-format-violations\]$' <<<"$out" | grep -oE '^[^:]+\.(cpp|hpp|c|h):' | sort -u | tr -d ':')" || true
if [[ -n "$bad" ]]; then
  echo "check-format: these files do not follow .clang-format (bash scripts/check-format.sh --fix):"
  printf '  %s\n' $bad
  exit 1
fi
if ((status != 0)); then
  echo "check-format: clang-format failed (exit $status):"
  # Once more in one process, so that the parallel runs' messages do not interleave.
  out="$(list | xargs -0 -n 32 clang-format --dry-run -Werror 2>&1)" || true
  awk '!seen[$0]++ && n++ < 20' <<<"$out"
  exit 1
fi
