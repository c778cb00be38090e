// Tavrin::Form::Parts: the part loop of parseform for a multipart body: plain fields into the
// form, uploads into temporary files under the quota and size limits, the progress tracker.
// Internal to Tavrin::Form.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Tavrin/Form.hpp"
#include "Tavrin/Form/MultiPartReader.hpp"
#include "Tavrin/Handle.hpp"
#include "Tavrin/IxHash.hpp"

namespace Tavrin::Form::Parts {

struct Request {
  FormPtr form;
  // Whether uploads are accepted (DEMO and file_uploads_allowed).
  bool uploads_allowed = false;
  // Receive a copy of every byte read, when set.
  Handle* copy = nullptr;
  std::string* raw = nullptr;
};

// The boundary of a multipart body: the first line of the first read that ends with CR LF and
// has at least one character before it (without its CR LF); nothing for any other body.
std::optional<std::string> find_boundary(std::string_view first_read);

// Whether a content type is the URL-encoded form type (such a body is never multipart).
bool is_urlencoded(std::string_view content_type);

// Runs the part loop over the whole body. On an exception the temporary files of this body are
// removed before it passes on.
void read_all(MultiPartReader& reader, Request& request);

// The non-empty double-quoted value of the first occurrence of attribute="..." in a header
// block (the search for name= also meets the tail of filename=).
std::optional<std::string> quoted_attribute(std::string_view block, std::string_view attribute);

}  // namespace Tavrin::Form::Parts
