// Starting /bin/true through the runners against a plain posix_spawn + waitpid loop.
// The runners do the complete work of a run: pipes, environment, collection, reaping.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>

#include "Tavrin/SafeRun/Object.hpp"
#include "Tavrin/SafeRun/Simple.hpp"

extern char** environ;

namespace {

void BM_PlainPosixSpawn(benchmark::State& state) {
  char prog[] = "/bin/true";
  char* argv[] = {prog, nullptr};
  for (auto _ : state) {
    pid_t pid;
    if (posix_spawn(&pid, prog, nullptr, nullptr, argv, environ) != 0) state.SkipWithError("spawn");
    int status;
    waitpid(pid, &status, 0);
    benchmark::DoNotOptimize(status);
  }
}

void BM_SafeRunObject(benchmark::State& state) {
  for (auto _ : state) {
    Tavrin::SafeRun::Object run({.program = "/bin/true"});
    benchmark::DoNotOptimize(run.CHILD_ERROR());
  }
}

void BM_SafeRunSimple(benchmark::State& state) {
  for (auto _ : state) {
    auto out = Tavrin::SafeRun::Simple::saferun({"/bin/true"});
    benchmark::DoNotOptimize(out);
  }
}

}  // namespace

BENCHMARK(BM_PlainPosixSpawn)->Iterations(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SafeRunObject)->Iterations(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SafeRunSimple)->Iterations(1000)->Unit(benchmark::kMicrosecond);
