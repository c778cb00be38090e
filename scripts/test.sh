#!/bin/bash
# The whole test suite on a fresh machine: checks the layers and the format, installs what is
# missing, builds, runs every test and clang-tidy, then builds and runs the same suite under the
# address and undefined-behaviour sanitizers, and the fuzz targets for a short time.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
bash scripts/check-layers.sh
bash scripts/setup.sh
# Every C and C++ file follows .clang-format (bash scripts/check-format.sh --fix formats them).
bash scripts/check-format.sh
jobs="$(nproc)"
run_suite() {
  local dir="$1"; shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  (cd "$dir" && ctest --output-on-failure -j "$jobs" --timeout 300)
  # clang-tidy reads the first build's compile_commands.json, so it runs before the tree may go.
  if [[ "$dir" == build && "${TAVRIN_SKIP_TIDY:-0}" != 1 ]]; then bash scripts/tidy.sh "$dir"; fi
  # CI (.ci/run) asks for each build tree to go once its suite has passed: the disk holds one tree
  # at a time.
  if [[ "${TAVRIN_DROP_BUILDS:-0}" == 1 ]]; then rm -rf "$dir"; fi
}
# A compiler warning in the project's own code fails the build.
run_suite build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVRIN_WERROR=ON -DTAVRIN_LINE_TABLES=ON
if [[ "${TAVRIN_SKIP_SANITIZERS:-0}" != 1 ]]; then
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    run_suite build-asan -DCMAKE_BUILD_TYPE=Debug -DTAVRIN_SANITIZE=ON -DTAVRIN_WERROR=ON -DTAVRIN_LINE_TABLES=ON
fi
if [[ -f scripts/fuzz.sh && "${TAVRIN_SKIP_FUZZ:-0}" != 1 ]]; then bash scripts/fuzz.sh; fi
echo "all tests passed"
