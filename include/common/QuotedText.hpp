#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace Common {

// The most bytes of a text from outside that a console line quotes.
inline constexpr std::size_t kMostQuotedBytes = 200;

// Text from outside as a console line quotes it: whole when it holds at most
// kMostQuotedBytes, otherwise its first kMostQuotedBytes (cut before a
// character that would not fit whole), "..." and its full length, as in
// `{"type":"x"... (65536 bytes)`, so a flood of long texts cannot flood the
// console. The line's printing escapes its control characters (Console).
// A line with less room (the logger's) may quote fewer bytes.
std::string quoted(std::string_view text, std::size_t mostBytes = kMostQuotedBytes);

} // namespace Common
