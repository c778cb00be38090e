// Tavrin::ChildErrorStringifier: what the wait status of a finished child process means.
//
// Built from a wait status (exit code in bits 8-15, signal in bits 0-6, core flag bit 7) and an
// optional program name, it gives the numbers and names, a translatable explanation for users
// (autopsy), a short technical summary (terse_autopsy) and a typed exception for a failed run.
// The child-process runner (Tavrin::SafeRun::Object) derives from it and overrides the hooks.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Tavrin/Exception.hpp"
#include "Tavrin/Value.hpp"

namespace Tavrin {

// A bracket-notation phrase with its arguments, translated when it is shown.
struct Phrase {
  std::string phrase;
  List args;
  // The text in the current locale (through the exception renderer).
  std::string to_string() const;
  // The text in the base language.
  std::string to_en_string() const;
};

class ChildErrorStringifier {
 public:
  ChildErrorStringifier() = default;
  // A wait status (undefined: no child has ended yet) and the program's name.
  explicit ChildErrorStringifier(std::optional<int> child_error, std::string program = {});
  virtual ~ChildErrorStringifier();
  ChildErrorStringifier(const ChildErrorStringifier&) = default;
  ChildErrorStringifier& operator=(const ChildErrorStringifier&) = default;

  // The wait status as the system reported it.
  std::optional<int> CHILD_ERROR() const { return _CHILD_ERROR; }
  // The status shifted right by 8 (0 for a child killed by a signal); undefined for status 0.
  std::optional<int> error_code() const;
  // The symbolic errno name (ENOENT) of the exit code; empty when there is none.
  std::string error_name() const;
  // 1 when the status is non-zero and the core flag is set.
  int dumped_core() const;
  // The signal number (status & 127); undefined for status 0.
  std::optional<int> signal_code() const;
  // The signal's name without the SIG prefix (KILL); empty for no signal.
  std::string signal_name() const;
  int exec_failed() const { return _exec_failed ? 1 : 0; }
  // The program name; undefined when it is empty.
  virtual std::optional<std::string> program() const;
  void set_program(std::string name) { _PROGRAM_NAME = std::move(name); }

  // The translated explanation: undefined for status 0, else the exit or signal phrase, the
  // core-dump phrase when a core was dumped and the subclass's phrases, joined by a blank.
  std::optional<std::string> autopsy() const;
  // The phrases behind autopsy(), untranslated (empty for status 0).
  std::vector<Phrase> autopsy_phrases() const;
  // "SIGKILL (#9)", "exit 2" or "OK", with " (cored)" appended after a core dump.
  std::string terse_autopsy() const;
  // Raises to_exception() when there is one; else returns this object.
  const ChildErrorStringifier& die_if_error() const;
  // ProcessFailed::Signal or ProcessFailed::Error (null when the child succeeded).
  virtual ExceptionPtr to_exception() const;

 protected:
  virtual Map _extra_error_args_for_die_if_error() const { return {}; }
  virtual std::vector<Phrase> _additional_phrases_for_autopsy() const { return {}; }
  virtual Phrase _ERROR_PHRASE() const;
  virtual Phrase _SIGNAL_PHRASE() const;
  // The exception of the base class, with the subclass's extra fields.
  ExceptionPtr _status_exception() const;

  std::optional<int> _CHILD_ERROR;
  std::string _PROGRAM_NAME;
  bool _exec_failed = false;
};

// The name of a signal number without the SIG prefix (KILL), empty when unknown.
std::string signal_name_for_number(int signal);

}  // namespace Tavrin
