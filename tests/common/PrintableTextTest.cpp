/*
 * Tests Common::printable, isPrintable and printableInto. Each control byte and each byte outside
 * valid UTF-8 is shown as a lowercase \xNN escape, while valid non-control UTF-8 passes unchanged.
 * isPrintable holds exactly when nothing would be escaped. printableInto fills a fixed buffer,
 * ends it with a NUL, and cuts before any escape or character that would not fit whole.
 */
#include "common/PrintableText.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

struct Case {
    const char* name;
    std::string text;
    std::string shown;
};

const std::vector<Case>& cases()
{
    // C1 controls are escaped even when validly encoded, and overlong forms, surrogates and cut
    // sequences are escaped byte by byte; the NUL case needs the length constructor to keep its
    // embedded zero.
    static const std::vector<Case> table = {
        {"plain text", "set_bpm 120", "set_bpm 120"},
        {"a title-setting sequence", "\x1b]2;owned\x07", "\\x1b]2;owned\\x07"},
        {"line ends, tab and NUL", std::string("a\nb\rc\td\0e", 9), "a\\x0ab\\x0dc\\x09d\\x00e"},
        {"DEL", "x\x7fy", "x\\x7fy"},
        {"French and a dash", "Démarrage \xe2\x80\x94 ok", "Démarrage \xe2\x80\x94 ok"},
        {"a four-byte character", "\xf0\x9f\x8e\xb5", "\xf0\x9f\x8e\xb5"},
        {"a C1 control in UTF-8",
         "a\xc2\x9b"
         "31m",
         "a\\xc2\\x9b31m"},
        {"a lone 8-bit CSI",
         "a\x9b"
         "31m",
         "a\\x9b31m"},
        {"a cut sequence", "ab\xe2\x80", "ab\\xe2\\x80"},
        {"an overlong slash", "\xc0\xaf", "\\xc0\\xaf"},
        {"a surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
    };
    return table;
}

} // namespace

TEST(PrintableText, ControlBytesAreEscapedAndOtherTextPasses)
{
    for (const Case& c : cases()) {
        EXPECT_EQ(Common::printable(c.text), c.shown) << c.name;
        EXPECT_EQ(Common::isPrintable(c.text), c.text == c.shown) << c.name;
        // 64 bytes hold every shown form together with its NUL.
        char buffer[64];
        const std::size_t length = Common::printableInto(c.text, buffer, sizeof buffer);
        EXPECT_EQ(std::string(buffer, length), c.shown) << c.name;
        EXPECT_EQ(buffer[length], '\0') << c.name;
    }
}

TEST(PrintableText, AFixedBufferIsCutBeforeAnEscapeOrACharacterThatWouldNotFit)
{
    // The returned length excludes the NUL, so it stays below size. Size 5 holds "ab" and the NUL
    // but not the four-byte \x1b, while size 7 holds all six. The three-byte dash after "a" needs
    // size 5.
    struct Cut {
        std::string text;
        std::size_t size;
        std::string shown;
    };
    const Cut cuts[] = {
        {"abcdef", 4, "abc"},
        {"ab\x1b"
         "cd",
         5, "ab"},
        {"ab\x1b"
         "cd",
         7, "ab\\x1b"},
        {"a\xe2\x80\x94", 4, "a"},
        {"a\xe2\x80\x94", 5, "a\xe2\x80\x94"},
        {"x", 1, ""},
    };
    for (const Cut& cut : cuts) {
        char buffer[16];
        const std::size_t length = Common::printableInto(cut.text, buffer, cut.size);
        EXPECT_EQ(std::string(buffer, length), cut.shown) << cut.text << " in " << cut.size;
        EXPECT_LT(length, cut.size);
    }
}
