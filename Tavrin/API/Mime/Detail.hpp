// What the parts of the Mime API module share: the account's document roots, line editing of
// a root's .htaccess text, and the checks of outside text.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "Tavrin/HttpUtils/Htaccess.hpp"
#include "Tavrin/Value.hpp"

namespace Tavrin::API::Mime::detail {

// Every document root of the account, in sorted order.
std::vector<std::string> docroots();
// The account's name.
std::string account();

// The text's lines, each with its line feed (a last line without one gets one).
std::vector<std::string> lines_with_ends(std::string_view text);
std::string join(const std::vector<std::string>& lines);

// Opens each root's file for writing, lets `edit` change its text, and saves it; a failure
// raises, and roots already saved stay changed.
void edit_each_root(const std::function<void(std::string& text)>& edit);
// As edit_each_root, but each changed text goes through the web server's test before it is
// installed from `installdir` (the root itself when empty); the first failure stops the walk
// and comes back as its error.
HttpUtils::Htaccess::Status install_each_root(const std::function<void(std::string& text)>& edit,
                                              const std::string& installdir = {});

// The text without blanks at both ends.
std::string trim(std::string_view text);
// Perl's false texts: "" and "0".
bool is_empty_text(std::string_view text);
// The text of an argument; "" when absent or undefined.
std::string text_of(const Value& v);

}  // namespace Tavrin::API::Mime::detail
