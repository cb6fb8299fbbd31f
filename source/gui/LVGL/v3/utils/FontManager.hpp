#pragma once

#include <cstddef>
#include <vector>

#include <lvgl.h>

namespace GUI::V3 {

// The interface's one typeface, loaded from a TrueType file into memory and
// made into fonts of 8, 14, 20 and 26 pixels. Until a load succeeds, and after
// one fails, each getter gives the toolkit's built-in font of its size, so the
// interface always has fonts. GUI thread only.
class FontManager {
public:
    // The largest file taken: well above the size of real typefaces, the
    // largest of which hold a few megabytes.
    static constexpr std::size_t kFileLimit = 32 * 1024 * 1024;
    // What the Error line of a file that makes no font says after its path.
    static constexpr const char* kNotAFont = "not a TrueType font";

    // True when all four fonts were made from the file; a file that cannot
    // be opened, read or made into fonts, or is larger than kFileLimit, logs
    // one Error line "[FontManager] Cannot open: " with the path and why
    // (an empty file none). It is all or nothing:
    // a failure leaves no font from the file and an empty buffer. A call
    // releases the fonts of an earlier call first, so fonts taken from the
    // getters before it must not be used after it.
    static bool init(const char* path);

    static const lv_font_t* getFont8();
    static const lv_font_t* getFont14();
    static const lv_font_t* getFont20();
    static const lv_font_t* getFont26();

private:
    static void release();

    // The fonts draw their glyphs from this buffer for as long as they exist.
    static std::vector<char> fontData;
    static lv_font_t* font8;
    static lv_font_t* font14;
    static lv_font_t* font20;
    static lv_font_t* font26;
};

} // namespace GUI::V3
