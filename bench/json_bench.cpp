// JSON encode and decode of a directory listing of 10,000 entries (the connector's largest
// usual reply), next to a plain memcpy of the same number of bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "Tavrin/JSON.hpp"

namespace {

// Builds the same tree for a given count on every run, so timings stay comparable. Size and mtime
// are int sums: at 10,000 entries the last size is 1000 + 9999 * 37 = 370963, but a far larger
// count would have to be checked against int overflow.
Tavrin::Value listing(int entries) {
  Tavrin::Value files = Tavrin::Value::list();
  for (int i = 0; i < entries; ++i) {
    // Every seventh name, starting with entry 0, carries a two-byte UTF-8 character and quotes, so
    // the encoder's escaping path is exercised too; entry 1 is plain "file-1.txt".
    std::string name = "file-" + std::to_string(i) + (i % 7 ? ".txt" : " caf\xC3\xA9 \"quoted\".html");
    files.push(Tavrin::Value::map({{"file", name},
                                   {"size", 1000 + i * 37},
                                   {"mtime", 1767000000 + i},
                                   {"type", i % 10 ? "file" : "dir"},
                                   {"hash", "l1_" + std::string(24, 'A' + i % 26)},
                                   {"phash", "l1_Lw"},
                                   {"read", 1},
                                   {"write", 1},
                                   {"user", "account"},
                                   {"group", "account"},
                                   {"mimetype", "text/plain"},
                                   {"mimename", "text-plain"},
                                   {"rawmimetype", "text/plain"},
                                   {"rawmimename", "text-plain"},
                                   {"isleaf", i % 10 ? 1 : 0},
                                   {"isparent", 0}}));
  }
  return Tavrin::Value::map(
      {{"cwd", Tavrin::Value::map({{"name", "public_html"}, {"hash", "l1_Lw"}})}, {"files", files}});
}

const Tavrin::Value& sample() {
  // Built once, on the first call. Callers fetch it before their timing loop, which keeps
  // construction out of the measurements, and they share it, so it must stay unmodified.
  static const Tavrin::Value v = listing(10000);
  return v;
}

void BM_DumpListing(benchmark::State& state) {
  const Tavrin::Value& v = sample();
  std::size_t bytes = 0;
  for (auto _ : state) {
    // The string is created and destroyed inside the loop, so allocation and release count towards
    // the time.
    std::string text = Tavrin::JSON::Dump(v);
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  // A plain counter, reported as a value rather than a rate; it gives the reply size behind the
  // throughput figure.
  state.counters["output_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_DumpListing)->Unit(benchmark::kMillisecond);

void BM_PrettyCanonicalDumpListing(benchmark::State& state) {
  const Tavrin::Value& v = sample();
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string text = Tavrin::JSON::pretty_canonical_dump(v);
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  // The rate is based on this format's own output length, so compare times, not bytes per second,
  // with the compact Dump.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_PrettyCanonicalDumpListing)->Unit(benchmark::kMillisecond);

// The floor: copying the same number of bytes as Dump writes, into a fresh buffer.
void BM_MemcpyOfDumpSize(benchmark::State& state) {
  const std::string text = Tavrin::JSON::Dump(sample());
  for (auto _ : state) {
    // The constructor zero-fills the buffer before memcpy overwrites it, so this floor includes an
    // allocation and two passes over the destination.
    std::string copy(text.size(), '\0');
    std::memcpy(copy.data(), text.data(), text.size());
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_MemcpyOfDumpSize)->Unit(benchmark::kMillisecond);

void BM_LoadListing(benchmark::State& state) {
  const std::string text = Tavrin::JSON::Dump(sample());
  for (auto _ : state) {
    // The parsed tree is destroyed at the end of each iteration, so teardown is part of the
    // measured time.
    Tavrin::Value v = Tavrin::JSON::Load(std::string_view(text));
    benchmark::DoNotOptimize(&v);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_LoadListing)->Unit(benchmark::kMillisecond);

// Each element mixes a two-byte character, a surrogate pair and escaped quotes that must not end
// the string. An element is 38 bytes of JSON and stands for 14 bytes of UTF-8, so nearly all the
// work is in unescaping.
void BM_LoadWithEscapes(benchmark::State& state) {
  std::string text = "[";
  for (int i = 0; i < 10000; ++i)
    text += std::string(i ? "," : "") + R"("caf\u00e9 \ud83d\ude00 \u0022x\u0022")";
  text += "]";
  for (auto _ : state) {
    Tavrin::Value v = Tavrin::JSON::Load(std::string_view(text));
    benchmark::DoNotOptimize(&v);
  }
  // Counts the escaped input, 390001 bytes per pass, not the shorter decoded text.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_LoadWithEscapes)->Unit(benchmark::kMillisecond);

}  // namespace
