/*
 * Makes byte strings fit to display. Valid, printable UTF-8 passes through unchanged, and every
 * other byte becomes a four-character backslash-x escape in lowercase hex. printableSequenceAt
 * decides how many bytes at a position may pass. forEachPiece turns those decisions into
 * alternating unchanged runs and escapes. isPrintable, printable and printableInto build on them,
 * and printableInto writes into a fixed buffer, cutting the result to fit.
 */
#include "common/PrintableText.hpp"

#include <cstdint>

namespace Common {
namespace {

constexpr std::size_t kEscapeLength = 4; // "\xNN"

bool isContinuation(unsigned char byte)
{
    return (byte & 0xc0) == 0x80;
}

// The length of the valid, printable UTF-8 sequence at the start of text, or
// 0 when its first byte must be escaped.
std::size_t printableSequenceAt(std::string_view text)
{
    // ASCII passes except the C0 controls below 0x20 and 0x7f, so tab and newline are escaped too.
    const auto lead = static_cast<unsigned char>(text[0]);
    if (lead < 0x80) {
        return lead >= 0x20 && lead != 0x7f ? 1 : 0;
    }
    std::size_t length = 0;
    std::uint32_t codePoint = 0;
    // The lead bytes 0xc0, 0xc1 and 0xf5 to 0xff never start a valid sequence and fall to the else
    // branch.
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
        codePoint = lead & 0x1f;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        codePoint = lead & 0x0f;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        codePoint = lead & 0x07;
    } else {
        return 0;
    }
    // A sequence cut short by the end of text escapes only its lead byte, and the bytes after it
    // are then judged on their own.
    if (text.size() < length) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (!isContinuation(byte)) {
            return 0;
        }
        codePoint = (codePoint << 6) | (byte & 0x3f);
    }
    // Rejects overlong forms, values above 0x10ffff and surrogates. For example, e0 80 80 decodes
    // to 0, which is below 0x800, so its e0 is escaped. C1 controls, c2 80 to c2 9f, are refused
    // as well.
    const std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    const bool wellFormed
        = codePoint >= smallest[length] && codePoint <= 0x10ffff && (codePoint < 0xd800 || codePoint > 0xdfff);
    const bool c1Control = codePoint >= 0x80 && codePoint <= 0x9f;
    return wellFormed && !c1Control ? length : 0;
}

// Calls emit with the pieces of the printable form of text, in order: runs
// that pass unchanged and the escapes of single bytes.
template <typename Emit> void forEachPiece(std::string_view text, Emit emit)
{
    static const char* const kHexDigits = "0123456789abcdef";
    std::size_t runStart = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t length = printableSequenceAt(text.substr(at));
        if (length > 0) {
            at += length;
            continue;
        }
        // The run before the bad byte goes out first, possibly empty. An emit that returns false
        // stops the walk, which is how printableInto ends once its buffer is full.
        if (!emit(text.substr(runStart, at - runStart), false)) {
            return;
        }
        const auto byte = static_cast<unsigned char>(text[at]);
        const char escape[kEscapeLength] = {'\\', 'x', kHexDigits[byte >> 4], kHexDigits[byte & 0x0f]};
        if (!emit(std::string_view(escape, kEscapeLength), true)) {
            return;
        }
        // A failure escapes one byte only, and the scan resumes at the next byte: c3 followed by
        // 'A' gives the escape of c3, then A.
        runStart = ++at;
    }
    // The trailing run is emitted even when empty.
    emit(text.substr(runStart), false);
}

} // namespace

bool isPrintable(std::string_view text)
{
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = printableSequenceAt(text.substr(at));
        if (length == 0) {
            return false;
        }
        at += length;
    }
    return true;
}

std::string printable(std::string_view text)
{
    std::string result;
    // Sized for the usual case in which nothing is escaped; each escape adds three bytes.
    result.reserve(text.size());
    forEachPiece(text, [&result](std::string_view piece, bool /*isEscape*/) {
        result.append(piece);
        return true;
    });
    return result;
}

std::size_t printableInto(std::string_view text, char* buffer, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    std::size_t length = 0;
    // One byte is kept for the terminating NUL, so a size of 1 yields an empty string.
    const std::size_t room = size - 1;
    forEachPiece(text, [&](std::string_view piece, bool isEscape) {
        std::size_t taken = piece.size();
        if (length + taken > room) {
            // A run is cut at a character boundary, an escape not at all.
            taken = 0;
            if (!isEscape) {
                taken = room - length;
                // Backs up until piece[taken] starts a character, so no multi-byte character is
                // split. Example: with 2 bytes of room left before the run 'a', e2, 82, ac,
                // piece[2] is 82, a continuation byte, so taken drops to 1 and only 'a' is copied.
                while (taken > 0 && isContinuation(static_cast<unsigned char>(piece[taken]))) {
                    --taken;
                }
            }
        }
        piece.copy(buffer + length, taken);
        length += taken;
        // A short copy returns false and ends the walk, so the buffer always holds a prefix of
        // printable(text).
        return taken == piece.size();
    });
    buffer[length] = '\0';
    // The count excludes the NUL.
    return length;
}

} // namespace Common
