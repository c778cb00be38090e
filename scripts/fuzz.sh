#!/bin/bash
# Builds every fuzz/*_fuzz.cpp with clang and libFuzzer (address and undefined-behaviour
# sanitizers, the library instrumented for coverage; a compiler warning fails the build) and runs
# each for a short bounded time.
#   FUZZ_SECONDS   time per target (default 20)
#   FUZZ_JOBS      build jobs (default: number of cores)
# A target's seed inputs, when present, live in fuzz/corpus/<target name>/; new inputs found in a
# run go to build-fuzz/corpus/<target name>/ and are not kept in the repository.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
bash scripts/setup.sh
shopt -s nullglob
targets=(fuzz/*_fuzz.cpp)
# No target is a fault of the tree (moved or renamed sources), never a clean run.
if ((${#targets[@]} == 0)); then echo "fuzz: no fuzz/*_fuzz.cpp target in $root" >&2; exit 1; fi
seconds="${FUZZ_SECONDS:-20}"
jobs="${FUZZ_JOBS:-$(nproc)}"
dir="$root/build-fuzz"
# clang 16 (scripts/packages.txt): clang 14 lacks what libstdc++ 12 needs for std::source_location.
cc=clang-16 cxx=clang++-16
command -v "$cxx" >/dev/null || { echo "fuzz: $cxx is missing (scripts/packages.txt)"; exit 1; }
cmake -S . -B "$dir" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link" -DCMAKE_C_FLAGS="-fsanitize=fuzzer-no-link" \
  -DTAVRIN_SANITIZE=ON -DTAVRIN_WERROR=ON -DTAVRIN_LINE_TABLES=ON -DTAVRIN_BUILD_TESTS=OFF -DTAVRIN_BUILD_BENCH=OFF \
  -DCMAKE_PROJECT_INCLUDE="$root/fuzz/targets.cmake" >/dev/null
cmake --build "$dir" -j "$jobs" --target fuzz_targets
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:${UBSAN_OPTIONS:-}"
failed=()
for src in "${targets[@]}"; do
  name="$(basename "$src" .cpp)"
  corpus="$dir/corpus/$name"
  mkdir -p "$corpus" "$dir/artifacts/$name"
  seeds=()
  [[ -d "$root/fuzz/corpus/$name" ]] && seeds=("$root/fuzz/corpus/$name")
  echo "fuzz: $name for ${seconds}s"
  if ! (cd "$dir/artifacts/$name" && "$dir/$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 "$corpus" "${seeds[@]}" </dev/null >"$dir/$name.log" 2>&1); then
    tail -n 60 "$dir/$name.log"
    failed+=("$name")
  else
    grep -E "^stat::number_of_executed_units|^Done" "$dir/$name.log" | tail -n 2 || true
  fi
done
if ((${#failed[@]})); then
  echo "fuzz: failed: ${failed[*]} (inputs in $dir/artifacts/)"
  exit 1
fi
echo "fuzz: all ${#targets[@]} targets ran clean"
if [[ "${TAVRIN_DROP_BUILDS:-0}" == 1 ]]; then rm -rf "$dir"; fi
