#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Text from outside (a peer's message, a name or a path from a file) on its
// way to a terminal. A control character would act on the terminal instead
// of being shown (ESC starts a sequence that can retitle the window or move
// the cursor), so each byte a terminal could take as a control is written as
// "\x" and two hex digits: the C0 controls, DEL, the C1 controls in their
// UTF-8 form and every byte of an invalid UTF-8 sequence (a lone 0x9b is a
// CSI to an 8-bit terminal). Other UTF-8 text passes unchanged.
namespace Common {

// Whether the text passes unchanged.
bool isPrintable(std::string_view text);

// The text with its control bytes escaped.
std::string printable(std::string_view text);

// The same into buffer, NUL-terminated: a text that does not fit is cut
// before the first escape or character that would not. Gives the length.
std::size_t printableInto(std::string_view text, char* buffer, std::size_t size);

} // namespace Common
