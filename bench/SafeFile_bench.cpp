// The common paths of the safe-file layer: an uncontended dot lock (create, write, link,
// release), a locked open and close, a small transaction, and repeated loads of an unchanged
// data store from the memory cache and from the cache file.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Tavrin/CachedDataStore.hpp"
#include "Tavrin/SafeFile.hpp"
#include "Tavrin/Transaction/File/Raw.hpp"

namespace {

// A fresh directory, removed with everything in it when the process ends.
std::string temp_dir() {
  static std::vector<std::string> made;
  static struct Remove {
    ~Remove() {
      for (const auto& d : made) std::filesystem::remove_all(d);
    }
  } remove;
  char tmpl[] = "/tmp/tavrin-safefile-bench-XXXXXX";
  made.push_back(mkdtemp(tmpl));
  return made.back();
}

void BM_LockUnlock(benchmark::State& state) {
  std::string file = temp_dir() + "/data";
  for (auto _ : state) {
    auto lock = Tavrin::SafeFile::safelock(file);
    Tavrin::SafeFile::safeunlock(lock);
  }
}
BENCHMARK(BM_LockUnlock);

void BM_SafeOpenClose(benchmark::State& state) {
  std::string file = temp_dir() + "/data";
  std::ofstream(file) << "contents";
  for (auto _ : state) {
    Tavrin::SafeFile::Handle fh;
    auto lock = Tavrin::SafeFile::safeopen(fh, "+<", file);
    Tavrin::SafeFile::safeclose(fh, lock);
  }
}
BENCHMARK(BM_SafeOpenClose);

void BM_TransactionIncrement(benchmark::State& state) {
  std::string file = temp_dir() + "/counter";
  long n = 0;
  for (auto _ : state) {
    auto t = Tavrin::Transaction::File::Raw::open({.path = file});
    t->set_data(Tavrin::Value(std::to_string(++n)));
    t->save_and_close_or_die();
  }
}
BENCHMARK(BM_TransactionIncrement);

std::string data_file() {
  std::string file = temp_dir() + "/hooks.yaml";
  std::ofstream out(file);
  out << "---\n";
  for (int i = 0; i < 200; ++i) out << "key" << i << ": [value, " << i << ", {nested: text}]\n";
  return file;
}

void BM_DataStoreMemoryCache(benchmark::State& state) {
  std::string file = data_file();
  Tavrin::CachedDataStore::loaddatastore(file);
  for (auto _ : state) benchmark::DoNotOptimize(Tavrin::CachedDataStore::loaddatastore(file));
}
BENCHMARK(BM_DataStoreMemoryCache);

void BM_DataStoreCacheFile(benchmark::State& state) {
  std::string file = data_file();
  Tavrin::CachedDataStore::loaddatastore(file);
  for (auto _ : state) {
    Tavrin::CachedDataStore::clear_cache();
    benchmark::DoNotOptimize(Tavrin::CachedDataStore::loaddatastore(file));
  }
}
BENCHMARK(BM_DataStoreCacheFile);

void BM_DataStoreYamlParse(benchmark::State& state) {
  std::string file = data_file();
  for (auto _ : state) {
    Tavrin::CachedDataStore::clear_cache();
    unlink(Tavrin::CachedDataStore::cache_file_for(file).c_str());
    benchmark::DoNotOptimize(Tavrin::CachedDataStore::loaddatastore(file));
  }
}
BENCHMARK(BM_DataStoreYamlParse);

}  // namespace
