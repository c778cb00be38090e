// The safe-path functions on a listing's usual road: safedir of the same folder again (memo),
// safedir computed afresh, the safe path of a file, and opening it beneath the home.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "Tavrin/SafeDir.hpp"
#include "Tavrin/SafeDir/Beneath.hpp"
#include "Tavrin/SafeDir/Home.hpp"

namespace SD = Tavrin::SafeDir;

namespace {

// A home with a few nested folders and a file, set as the account's home for the process.
struct Home {
  std::string abs;
  Home() {
    char tmpl[] = "/tmp/tavrin-bench-XXXXXX";
    abs = ::mkdtemp(tmpl);
    std::string dir = abs;
    for (const char* d : {"/public_html", "/site", "/assets", "/img"}) ::mkdir((dir += d).c_str(), 0755);
    ::close(::open((dir + "/logo.png").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
    SD::Home::settings.provider = SD::Home::fixed({abs, abs, "1000", std::nullopt});
  }
  ~Home() { SD::safermdir(abs); }
};
Home& home() {
  static Home h;
  return h;
}

void BM_safedir_memo(benchmark::State& state) {
  home();
  SD::clearcache();
  for (auto _ : state) benchmark::DoNotOptimize(SD::safedir("public_html/site/assets/img"));
}
BENCHMARK(BM_safedir_memo);

void BM_safedir_fresh(benchmark::State& state) {
  home();
  for (auto _ : state) {
    SD::clearcache();
    benchmark::DoNotOptimize(SD::safedir("public_html/site/assets/img"));
  }
}
BENCHMARK(BM_safedir_fresh);

void BM_get_safe_path(benchmark::State& state) {
  home();
  SD::clearcache();
  for (auto _ : state) benchmark::DoNotOptimize(SD::get_safe_path("public_html/site/assets/img/logo.png"));
}
BENCHMARK(BM_get_safe_path);

void BM_open_beneath(benchmark::State& state) {
  std::string file = home().abs + "/public_html/site/assets/img/logo.png";
  for (auto _ : state) {
    auto fd = SD::Beneath::open_beneath(file, O_RDONLY);
    benchmark::DoNotOptimize(fd.fd());
  }
}
BENCHMARK(BM_open_beneath);

}  // namespace
