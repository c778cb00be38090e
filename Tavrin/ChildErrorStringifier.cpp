#include "Tavrin/ChildErrorStringifier.hpp"

#include <signal.h>
#include <string.h>

namespace Tavrin {

namespace {

std::string render(const Phrase& p, bool localize) {
  const auto& renderer = Exception::settings.renderer;
  if (renderer) {
    try {
      return renderer(p.phrase, p.args, localize);
    } catch (...) {
    }
  }
  return Exception::fill_in(p.phrase, p.args);
}

}  // namespace

std::string Phrase::to_string() const {
  return render(*this, Exception::settings.LOCALIZE_STRINGS);
}
std::string Phrase::to_en_string() const {
  return render(*this, false);
}

std::string signal_name_for_number(int signal) {
  if (signal <= 0) return {};
  const char* abbrev = ::sigabbrev_np(signal);
  if (abbrev) return abbrev;
  if (signal >= SIGRTMIN && signal <= SIGRTMAX) {
    return signal == SIGRTMIN ? "RTMIN" : "NUM" + std::to_string(signal);
  }
  return {};
}

ChildErrorStringifier::ChildErrorStringifier(std::optional<int> child_error, std::string program)
    : _CHILD_ERROR(child_error), _PROGRAM_NAME(std::move(program)) {}

ChildErrorStringifier::~ChildErrorStringifier() = default;

std::optional<int> ChildErrorStringifier::error_code() const {
  if (!_CHILD_ERROR || *_CHILD_ERROR == 0) return std::nullopt;
  return *_CHILD_ERROR >> 8;
}

std::string ChildErrorStringifier::error_name() const {
  auto code = error_code();
  if (!code || *code <= 0) return {};
  std::string name = errno_name(*code);
  // errno_name gives the number itself for a code that names no error.
  if (name == std::to_string(*code)) return {};
  return name;
}

int ChildErrorStringifier::dumped_core() const {
  return _CHILD_ERROR && *_CHILD_ERROR != 0 && (*_CHILD_ERROR & 128) ? 1 : 0;
}

std::optional<int> ChildErrorStringifier::signal_code() const {
  if (!_CHILD_ERROR || *_CHILD_ERROR == 0) return std::nullopt;
  return *_CHILD_ERROR & 127;
}

std::string ChildErrorStringifier::signal_name() const {
  auto sig = signal_code();
  return sig ? signal_name_for_number(*sig) : std::string();
}

std::optional<std::string> ChildErrorStringifier::program() const {
  if (_PROGRAM_NAME.empty() || _PROGRAM_NAME == "0") return std::nullopt;
  return _PROGRAM_NAME;
}

Phrase ChildErrorStringifier::_ERROR_PHRASE() const {
  if (auto prog = program()) {
    return {"The subprocess “[_1]” reported error number [_2] when it ended.",
            {*prog, error_code().value_or(0)}};
  }
  return {"The subprocess reported error number [_1] when it ended.", {error_code().value_or(0)}};
}

Phrase ChildErrorStringifier::_SIGNAL_PHRASE() const {
  if (auto prog = program()) {
    return {"The subprocess “[_1]” ended prematurely because it received the “[_2]” ([_3]) signal.",
            {*prog, signal_name(), signal_code().value_or(0)}};
  }
  return {"The subprocess ended prematurely because it received the “[_1]” ([_2]) signal.",
          {signal_name(), signal_code().value_or(0)}};
}

std::vector<Phrase> ChildErrorStringifier::autopsy_phrases() const {
  std::vector<Phrase> out;
  if (!_CHILD_ERROR || *_CHILD_ERROR == 0) return out;
  if (error_code().value_or(0) != 0) {
    out.push_back(_ERROR_PHRASE());
  } else {
    out.push_back(_SIGNAL_PHRASE());
  }
  if (dumped_core()) out.push_back({"The subprocess dumped its core.", {}});
  for (auto& p : _additional_phrases_for_autopsy()) out.push_back(std::move(p));
  return out;
}

std::optional<std::string> ChildErrorStringifier::autopsy() const {
  if (!_CHILD_ERROR || *_CHILD_ERROR == 0) return std::nullopt;
  std::string text;
  for (const auto& p : autopsy_phrases()) {
    if (!text.empty()) text.push_back(' ');
    text += p.to_string();
  }
  return text;
}

std::string ChildErrorStringifier::terse_autopsy() const {
  std::string text;
  if (int sig = signal_code().value_or(0)) {
    text = "SIG" + signal_name() + " (#" + std::to_string(sig) + ")";
  } else if (int code = error_code().value_or(0)) {
    text = "exit " + std::to_string(code);
  } else {
    text = "OK";
  }
  if (dumped_core()) text += " (cored)";
  return text;
}

const ChildErrorStringifier& ChildErrorStringifier::die_if_error() const {
  if (auto e = to_exception()) e->raise();
  return *this;
}

ExceptionPtr ChildErrorStringifier::_status_exception() const {
  auto prog = program();
  Value name = prog ? Value(*prog) : Value();
  Map fields;
  std::string_view type;
  if (int sig = signal_code().value_or(0)) {
    type = exception_type_name<Exceptions::ProcessFailed::Signal>();
    fields = Map{{"program", name}, {"signal_code", sig}};
  } else if (int code = error_code().value_or(0)) {
    type = exception_type_name<Exceptions::ProcessFailed::Error>();
    fields = Map{{"program", name}, {"error_code", code}};
  } else {
    return nullptr;
  }
  for (auto& [k, v] : _extra_error_args_for_die_if_error()) fields.set(k, v);
  return Exception::create(type, std::move(fields));
}

ExceptionPtr ChildErrorStringifier::to_exception() const {
  return _status_exception();
}

}  // namespace Tavrin
