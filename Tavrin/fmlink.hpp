// fmlink: the file-manager connector's request road. The CGI program calls run(); everything
// that decides what the answer says lies in the modules it calls.
#pragma once

#include <string_view>

namespace fmlink {

// Answers one request on standard output: true after an answer, false after the webmail refusal
// (the program then exits with status 14).
bool run();
// Writes the text to standard output unchanged; 1. All output of the program goes through it,
// once per request.
int _print(std::string_view text);
// Writes the header block and the body after it in one write (the body is not copied); 1.
int _print(std::string_view head, std::string_view body);

}  // namespace fmlink
