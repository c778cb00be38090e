#include "Tavrin/Rand/Get.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>

#include "Tavrin/Exception.hpp"
#include "Tavrin/Local.hpp"
#include "Tavrin/ProcessState.hpp"

namespace Tavrin {
namespace {

namespace RG = Rand::Get;

class RandGet : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_process_state();
    RG::settings.warn = [this](std::string_view w) { warnings.emplace_back(w); };
  }
  void TearDown() override {
    RG::settings = RG::Settings{};
    reset_process_state();
  }
  // A getrandom that counts its calls and hands out 0, 1, ..., 255, 0, 1, ...
  void cycling_source() {
    RG::settings.getrandom = [this](void* buf, std::size_t len, unsigned flags) -> long {
      ++calls;
      EXPECT_EQ(flags, 1u);  // non-blocking
      auto* p = static_cast<unsigned char*>(buf);
      for (std::size_t i = 0; i < len; ++i) p[i] = static_cast<unsigned char>(next++);
      return static_cast<long>(len);
    };
  }
  std::vector<std::string> warnings;
  int calls = 0;
  unsigned next = 0;
};

TEST_F(RandGet, DefaultAlphabetAndLengths) {
  std::string s = RG::getranddata(32);
  EXPECT_EQ(s.size(), 32u);
  EXPECT_EQ(s.find_first_not_of(RG::DEFAULT_ALPHABET), std::string::npos);
  EXPECT_EQ(RG::DEFAULT_ALPHABET.size(), 63u);
  EXPECT_EQ(RG::getranddata().size(), RG::DEFAULT_LENGTH);
  EXPECT_EQ(RG::getranddata("").size(), RG::DEFAULT_LENGTH);
  EXPECT_EQ(RG::getranddata(0).size(), RG::DEFAULT_LENGTH);
  EXPECT_EQ(RG::getranddata(5000).size(), 5000u);
  EXPECT_EQ(RG::getranddata(64, Value(std::string(RG::RAW_BYTES))).size(), 64u);
  EXPECT_EQ(RG::getranddata(3, Value::list({"\xC3\xA9"})), "\xC3\xA9\xC3\xA9\xC3\xA9");
  EXPECT_TRUE(warnings.empty());
}

TEST_F(RandGet, BadArgumentsRaiseBeforeReading) {
  cycling_source();
  List big(257, Value("a"));
  for (Value len : {Value("12x"), Value("-1"), Value(1.5), Value(" 3")})
    EXPECT_THROW(RG::getranddata(len), Exceptions::InvalidParameter) << to_text(len);
  EXPECT_THROW(RG::getranddata(5, Value(big)), Exceptions::InvalidParameter);
  EXPECT_THROW(RG::getranddata(5, Value::list()), Exceptions::InvalidParameter);
  EXPECT_THROW(RG::getranddata(5, Value("abc")), Exceptions::InvalidParameter);
  // Every entry is one character: a byte, or one UTF-8 character.
  const List not_characters[] = {
      {"", ""}, {"", "a"}, {"ab", "c"}, {"a", "\xC3\x61"}, {"\xC3\xA9\xC3\xA9"}, {"a", Value()}};
  for (std::size_t i = 0; i < std::size(not_characters); ++i)
    EXPECT_THROW(RG::getranddata(20, Value(not_characters[i])), Exceptions::InvalidParameter) << "case " << i;
  EXPECT_EQ(calls, 0);
}

TEST_F(RandGet, MappingIsUnbiased) {
  cycling_source();
  // Every byte value once per cycle: each character must come out equally often.
  for (std::size_t n : {2u, 3u, 63u, 200u, 255u, 256u}) {
    SCOPED_TRACE(n);
    RG::clear_pool();
    next = 0;
    List alphabet;
    // The characters are the byte values in reverse, so that an index is not taken for its character.
    for (std::size_t i = 0; i < n; ++i) alphabet.push_back(Value(std::string(1, static_cast<char>(255 - i))));
    const std::size_t per_cycle = 256 - 256 % n;
    std::string out = RG::getranddata(per_cycle * 4, Value(alphabet), 1);
    ASSERT_EQ(out.size(), per_cycle * 4);
    std::map<unsigned char, int> counts;
    for (unsigned char c : out) counts[c]++;
    ASSERT_EQ(counts.size(), n);
    EXPECT_EQ(counts.begin()->first, 256 - n);
    for (const auto& [c, k] : counts) EXPECT_EQ(k, static_cast<int>(4 * per_cycle / n)) << int(c);
  }
  // 255 characters: only byte 255 is rejected, so the next byte after 254 is 0 again.
  RG::clear_pool();
  next = 250;
  List a255;
  for (int i = 0; i < 255; ++i) a255.push_back(Value(std::string(1, static_cast<char>(i))));
  std::string s = RG::getranddata(7, Value(a255), 1);
  EXPECT_EQ(s, std::string("\xFA\xFB\xFC\xFD\xFE\x00\x01", 7));
}

TEST_F(RandGet, RealSourceShowsNoBias) {
  // Two characters over many draws from the kernel: within 5 standard deviations of even.
  std::string s = RG::getranddata(200000, Value::list({"a", "b"}));
  long a = std::count(s.begin(), s.end(), 'a');
  EXPECT_NEAR(a, 100000, 5 * 224);
}

TEST_F(RandGet, ReserveServesRepeatedCalls) {
  cycling_source();
  RG::getranddata(10, Value(), 100);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(RG::pool_size(), 1600u - 6 * 4 - 10);  // 1600 bytes: six full cycles lose 4 each
  for (int i = 0; i < 50; ++i) RG::getranddata(10);
  EXPECT_EQ(calls, 1);
  RG::clear_pool();
  RG::getranddata(10);
  EXPECT_EQ(calls, 2);
}

TEST_F(RandGet, ForkedChildDoesNotReuseTheParentsReserve) {
  cycling_source();
  RG::getranddata(10);
  ASSERT_GT(RG::pool_size(), 0u);
  pid_t pid = fork();
  if (pid == 0) {
    int before = calls;
    RG::getranddata(10);
    _exit(calls > before ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(RandGet, SourcesDegradeWithWarnings) {
  int err = ENOSYS;
  RG::settings.getrandom = [&](void*, std::size_t, unsigned) -> long {
    ++calls;
    errno = err;
    return -1;
  };
  // No getrandom: the device serves, silently.
  EXPECT_EQ(RG::getranddata(20).size(), 20u);
  EXPECT_EQ(RG::settings.getrandom_syscall_is_usable, false);
  EXPECT_TRUE(warnings.empty());
  RG::getranddata(20, Value(), 0);
  EXPECT_EQ(calls, 1);  // once unusable, never asked again

  // Another error warns.
  reset_process_state();
  err = EPERM;
  EXPECT_EQ(RG::getranddata(20).size(), 20u);
  ASSERT_EQ(warnings.size(), 1u);

  // A device that is not a character device is refused; the fallback still fills the text.
  warnings.clear();
  reset_process_state();
  char path[] = "/tmp/rand_get_test_XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "0123456789", 10), 10);
  close(fd);
  RG::settings.random_source = path;
  std::string s = RG::getranddata(40);
  EXPECT_EQ(s.size(), 40u);
  EXPECT_EQ(s.find_first_not_of(RG::DEFAULT_ALPHABET), std::string::npos);
  EXPECT_EQ(warnings.size(), 3u);  // getrandom, the device, the fallback
  // A device that does not open.
  warnings.clear();
  RG::settings.random_source = "/nonexistent/urandom";
  EXPECT_EQ(RG::getranddata(8).size(), 8u);
  EXPECT_EQ(warnings.size(), 2u);
  unlink(path);
}

TEST_F(RandGet, GetrandomDeliveringNothingSwitchesToTheDevice) {
  RG::settings.getrandom = [&](void*, std::size_t, unsigned) -> long {
    ++calls;
    return 0;
  };
  EXPECT_EQ(RG::getranddata(12).size(), 12u);
  EXPECT_EQ(RG::settings.getrandom_syscall_is_usable, false);
  EXPECT_TRUE(warnings.empty());
}

}  // namespace
}  // namespace Tavrin
