/*
 * Cuts text to at most mostBytes bytes without splitting a UTF-8 character, and notes the full
 * byte count when it cuts.
 */
#include "common/QuotedText.hpp"

namespace Common {

namespace {

bool continuesACharacter(char byte)
{
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

} // namespace

std::string quoted(std::string_view text, std::size_t mostBytes)
{
    if (text.size() <= mostBytes) {
        return std::string(text);
    }
    std::size_t cut = mostBytes;
    // text[cut] exists because the size exceeds mostBytes.
    while (cut > 0 && continuesACharacter(text[cut])) {
        --cut;
    }
    return std::string(text.substr(0, cut)) + "... (" + std::to_string(text.size()) + " bytes)";
}

} // namespace Common
