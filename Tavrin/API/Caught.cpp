#include "Tavrin/API/Caught.hpp"

#include "Tavrin/Exception.hpp"

namespace Tavrin::API {

Value caught_error_value(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const Exception& e) {
    return Value(ObjectPtr(e.clone()));
  } catch (const std::exception& e) {
    return Value(std::string(e.what()));
  } catch (...) {
    return Value("An unknown error occurred.");
  }
}

std::string caught_error_text(const Value& error) {
  if (error.is_object()) {
    if (auto e = std::dynamic_pointer_cast<Exception>(error.object())) return e->to_locale_string_no_id();
    return error.object()->to_text();
  }
  return to_text(error);
}

std::string caught_error_locale_string(const Value& error) {
  if (error.is_object()) {
    if (auto e = std::dynamic_pointer_cast<Exception>(error.object())) return e->to_locale_string();
    return error.object()->to_text();
  }
  return to_text(error);
}

}  // namespace Tavrin::API
