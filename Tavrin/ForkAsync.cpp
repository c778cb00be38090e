/*
 * Runs a callback in a forked child and turns its outcome into an exit code; _exit keeps exit
 * handlers inherited from the parent from running there.
 */
#include "Tavrin/ForkAsync.hpp"

#include <unistd.h>

#include <cerrno>
#include <string>

#include "Tavrin/Exception.hpp"
#include "Tavrin/SafeRun/Detail.hpp"

namespace Tavrin::ForkAsync {

namespace {

void write_err(std::string text) {
  if (text.empty() || text.back() != '\n') text.push_back('\n');
  SafeRun::detail::write_fully(2, text);
}

int exit_code_for(int err) {
  // An exit status keeps 8 bits, so 256 would read as 0, success; anything outside 1 to 255
  // becomes 255.
  return err > 0 && err < 256 ? err : 255;
}

}  // namespace

pid_t do_in_child(const std::function<void()>& fn) {
  pid_t pid = ::fork();
  if (pid < 0) throw_exception<Exceptions::ProcessStartError>({{"program", "fork"}, {"error", errno}});
  if (pid > 0) return pid;
  int code = 0;
  try {
    fn();
  } catch (const Exception& e) {
    int err = e.error_number();
    write_err(e.to_string_no_id());
    code = exit_code_for(err);
  } catch (const std::exception& e) {
    // Read first, because writing the message may change errno.
    int err = errno;
    write_err(e.what());
    code = exit_code_for(err);
  } catch (...) {
    write_err("The child process failed.");
    code = 255;
  }
  ::_exit(code);
}

}  // namespace Tavrin::ForkAsync
