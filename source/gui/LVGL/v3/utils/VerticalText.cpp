/*
 * Builds a vertical caption by putting a newline between each two characters of a C string.
 */
#include "gui/LVGL/v3/utils/VerticalText.hpp"

#include <cstring>

namespace GUI::V3 {

std::string toVerticalText(const char* text)
{
    std::string vertical;
    if (text == nullptr) {
        return vertical;
    }
    const std::size_t length = std::strlen(text);
    // A text of n characters needs n plus n - 1 newlines, which 2n covers.
    vertical.reserve(length * 2);
    for (std::size_t i = 0; i < length; ++i) {
        if (i > 0) {
            vertical += '\n';
        }
        vertical += text[i];
    }
    return vertical;
}

} // namespace GUI::V3
