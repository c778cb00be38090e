// The locale handle's hot paths: a translation that is already compiled, compiling a phrase,
// and fetching the cached handle.
#include <benchmark/benchmark.h>

#include "Tavrin/Locale.hpp"

namespace {

// The handle and the arguments are built before the loop, so an iteration pays for maketext alone.
// [_2] takes report.txt, and quant gets 1234, which selects the plural form.
void BM_MaketextCached(benchmark::State& state) {
  auto h = Tavrin::Locale::get_handle();
  Tavrin::List args{Tavrin::Value(1234), Tavrin::Value("report.txt")};
  for (auto _ : state) {
    benchmark::DoNotOptimize(h->maketext("The file “[_2]” has [quant,_1,line,lines].", args));
  }
}
BENCHMARK(BM_MaketextCached);

void BM_MaketextPlain(benchmark::State& state) {
  auto h = Tavrin::Locale::get_handle();
  for (auto _ : state) benchmark::DoNotOptimize(h->maketext("The operation succeeded."));
}
BENCHMARK(BM_MaketextPlain);

void BM_Compile(benchmark::State& state) {
  auto h = Tavrin::Locale::get_handle();
  for (auto _ : state) {
    // Calling _compile directly leaves maketext out of the timing. The phrase mixes a function
    // call, a single argument, all arguments and tilde escapes.
    benchmark::DoNotOptimize(h->_compile("You have [quant,_1,file,files] in [_2] ~[~] and [_*] ~, done."));
  }
}
BENCHMARK(BM_Compile);

void BM_GetHandleCached(benchmark::State& state) {
  // This untimed call makes sure the first iteration already finds a handle.
  Tavrin::Locale::get_handle();
  for (auto _ : state) benchmark::DoNotOptimize(Tavrin::Locale::get_handle());
}
BENCHMARK(BM_GetHandleCached);

}  // namespace
