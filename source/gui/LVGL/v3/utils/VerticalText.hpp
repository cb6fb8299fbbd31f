#pragma once

#include <string>

namespace GUI::V3 {

// The characters of `text` with a newline between each two and none after the
// last, so a caption reads top to bottom ("Seq" becomes "S\ne\nq"). A null or
// empty text gives an empty string.
std::string toVerticalText(const char* text);

} // namespace GUI::V3
