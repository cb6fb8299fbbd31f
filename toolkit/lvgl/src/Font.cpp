// Fonts over SDL2_ttf: TrueType data held in memory, the built-in fonts (Montserrat
// Medium embedded at build time under the names of LVGL's Montserrat fonts), text
// measuring with word wrap, and rendering of text into coverage masks. Small
// sizes are drawn grid-fitted in whole pixels (see kGridFittedMaxPx).

#include "Internal.hpp"

#include <SDL.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <unordered_map>

#ifndef QV_BUILTIN_FONT_PATH
#error "QV_BUILTIN_FONT_PATH must name the TrueType file to embed"
#endif

// The font file is pulled into the object file's read-only data by the assembler.
__asm__(".section .rodata\n"
        ".balign 16\n"
        ".global qv_builtin_font_start\n"
        "qv_builtin_font_start:\n"
        ".incbin \"" QV_BUILTIN_FONT_PATH "\"\n"
        ".global qv_builtin_font_end\n"
        "qv_builtin_font_end:\n"
        ".byte 0\n"
        ".previous\n");
extern "C" const unsigned char qv_builtin_font_start[];
extern "C" const unsigned char qv_builtin_font_end[];

namespace Toolkit {

struct FontImpl {
    const void* data = nullptr;
    size_t size = 0;
    int32_t px = 0;
    TTF_Font* ttf = nullptr;
    bool failed = false;
    bool builtin = false;
};

} // namespace Toolkit

struct lv_font_t {
    Toolkit::FontImpl* impl;
};

namespace Toolkit {

namespace {

// Up to this size glyphs are hinted for a one-bit raster and drawn in whole
// pixels: anti-aliased, their strokes come out thinner than a pixel and the
// letters blur into smudges (a pixel typeface's "x" at 8 px into a grey dot).
constexpr int32_t kGridFittedMaxPx = 11;

bool gridFitted(const FontImpl& f)
{
    return f.px <= kGridFittedMaxPx;
}

TTF_Font* configured(TTF_Font* ttf, const FontImpl& f)
{
    if (ttf && gridFitted(f)) {
        TTF_SetFontHinting(ttf, TTF_HINTING_MONO);
    }
    return ttf;
}

SDL_Surface* renderLine(TTF_Font* ttf, const FontImpl& f, const std::string& s)
{
    const SDL_Color white{255, 255, 255, 255};
    return gridFitted(f) ? TTF_RenderUTF8_Solid(ttf, s.c_str(), white) : TTF_RenderUTF8_Blended(ttf, s.c_str(), white);
}

FontImpl builtin8{nullptr, 0, 8, nullptr, false, true};
FontImpl builtin14{nullptr, 0, 14, nullptr, false, true};
FontImpl builtin20{nullptr, 0, 20, nullptr, false, true};
FontImpl builtin26{nullptr, 0, 26, nullptr, false, true};

bool ensureTtf()
{
    if (TTF_WasInit()) {
        return true;
    }
    return TTF_Init() == 0;
}

TTF_Font* open(FontImpl& f)
{
    if (f.ttf || f.failed) {
        return f.ttf;
    }
    if (f.builtin) {
        f.data = qv_builtin_font_start;
        f.size = size_t(qv_builtin_font_end - qv_builtin_font_start);
    }
    if (!ensureTtf() || !f.data || f.size == 0 || f.size > size_t(INT32_MAX)) {
        f.failed = true;
        return nullptr;
    }
    SDL_RWops* rw = SDL_RWFromConstMem(f.data, static_cast<int>(f.size));
    f.ttf = rw ? configured(TTF_OpenFontRW(rw, 1, f.px), f) : nullptr;
    if (!f.ttf) {
        f.failed = true;
    }
    return f.ttf;
}

TTF_Font* ttfOf(const lv_font_t* font)
{
    if (!font) {
        font = defaultFont();
    }
    return open(*font->impl);
}

// A UTF-8 byte that continues a glyph begun by an earlier byte.
bool continuesAGlyph(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

int32_t glyphCount(const std::string& s)
{
    return static_cast<int32_t>(std::count_if(s.begin(), s.end(), [](char c) {
        return !continuesAGlyph(c);
    }));
}

// The letter space follows each glyph but the line's last.
int32_t textWidth(TTF_Font* ttf, const std::string& s, int32_t letterSpace)
{
    if (!ttf || s.empty()) {
        return 0;
    }
    int w = 0;
    int h = 0;
    TTF_SizeUTF8(ttf, s.c_str(), &w, &h);
    return w + (glyphCount(s) - 1) * letterSpace;
}

// Splits the text at newlines and, when maxWidth >= 0, wraps lines at spaces to fit.
std::vector<std::string> splitLines(TTF_Font* ttf, const char* text, int32_t letterSpace, int32_t maxWidth)
{
    std::vector<std::string> lines;
    std::string all = text ? text : "";
    size_t start = 0;
    while (true) {
        size_t nl = all.find('\n', start);
        std::string para = all.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
        if (maxWidth < 0 || textWidth(ttf, para, letterSpace) <= maxWidth) {
            lines.push_back(para);
        } else {
            std::string current;
            size_t pos = 0;
            while (pos <= para.size()) {
                size_t sp = para.find(' ', pos);
                std::string word = para.substr(pos, sp == std::string::npos ? std::string::npos : sp - pos);
                std::string candidate = current.empty() ? word : current + " " + word;
                if (!current.empty() && textWidth(ttf, candidate, letterSpace) > maxWidth) {
                    lines.push_back(current);
                    current = word;
                } else {
                    current = candidate;
                }
                if (sp == std::string::npos) {
                    break;
                }
                pos = sp + 1;
            }
            lines.push_back(current);
        }
        if (nl == std::string::npos) {
            break;
        }
        start = nl + 1;
    }
    return lines;
}

} // namespace

const lv_font_t* defaultFont()
{
    return &lv_font_montserrat_14;
}

void closeFonts()
{
    forgetMeasuredSizes();
    for (FontImpl* f : {&builtin8, &builtin14, &builtin20, &builtin26}) {
        if (f->ttf) {
            TTF_CloseFont(f->ttf);
        }
        f->ttf = nullptr;
        f->failed = false;
    }
}

// ---- measured sizes
// Layout asks for the same text's size many times; asking the font engine costs a
// shaping of the whole text each time, so each size is measured once per text,
// font, line space and width. Closing or destroying a font forgets the sizes.
namespace {

struct MeasureKey {
    std::string text;
    const lv_font_t* font;
    int32_t letterSpace;
    int32_t lineSpace;
    int32_t maxWidth;
    bool operator==(const MeasureKey&) const = default;
};

struct MeasureKeyHash {
    size_t operator()(const MeasureKey& k) const
    {
        size_t h = std::hash<std::string>{}(k.text);
        h ^= std::hash<const void*>{}(k.font) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
        h ^= std::hash<int64_t>{}((int64_t(k.lineSpace) << 32) ^ uint32_t(k.maxWidth)) + (h << 6) + (h >> 2);
        h ^= std::hash<int32_t>{}(k.letterSpace) + (h << 6) + (h >> 2);
        return h;
    }
};

// Enough for every text of the screens many times over; a runaway set is dropped whole.
constexpr size_t kMeasuredSizesKept = 4096;

std::unordered_map<MeasureKey, lv_point_t, MeasureKeyHash>& measuredSizes()
{
    static std::unordered_map<MeasureKey, lv_point_t, MeasureKeyHash> sizes;
    return sizes;
}

lv_point_t measureUncached(const char* text, const lv_font_t* font, int32_t letterSpace, int32_t lineSpace,
                           int32_t maxWidth)
{
    TTF_Font* ttf = ttfOf(font);
    int32_t lineHeight = lv_font_get_line_height(font);
    auto lines = splitLines(ttf, text, letterSpace, maxWidth);
    int32_t w = 0;
    for (const std::string& l : lines) {
        w = std::max(w, textWidth(ttf, l, letterSpace));
    }
    int32_t n = static_cast<int32_t>(lines.size());
    return lv_point_t{w, n * lineHeight + (n - 1) * lineSpace};
}

} // namespace

void forgetMeasuredSizes()
{
    measuredSizes().clear();
}

lv_point_t measureText(const char* text, const lv_font_t* font, int32_t letterSpace, int32_t lineSpace,
                       int32_t maxWidth)
{
    auto& sizes = measuredSizes();
    MeasureKey key{text ? text : "", font, letterSpace, lineSpace, maxWidth};
    auto found = sizes.find(key);
    if (found != sizes.end()) {
        return found->second;
    }
    lv_point_t size = measureUncached(key.text.c_str(), font, letterSpace, lineSpace, maxWidth);
    if (sizes.size() >= kMeasuredSizesKept) {
        sizes.clear();
    }
    sizes.emplace(std::move(key), size);
    return size;
}
// ---- end of measured sizes

namespace {

// A piece of a line and where it begins: the whole line, or with a letter
// space each glyph on its own, placed after the text before it and the spaces.
struct LinePiece {
    std::string text;
    int32_t x = 0;
};

std::vector<LinePiece> piecesOf(TTF_Font* ttf, const std::string& s, int32_t letterSpace)
{
    if (letterSpace == 0) {
        return {{s, 0}};
    }
    std::vector<LinePiece> pieces;
    for (size_t start = 0; start < s.size();) {
        size_t end = start + 1;
        while (end < s.size() && continuesAGlyph(s[end])) {
            ++end;
        }
        const std::string before = s.substr(0, start);
        const int32_t x = textWidth(ttf, before, 0) + glyphCount(before) * letterSpace;
        pieces.push_back({s.substr(start, end - start), x});
        start = end;
    }
    return pieces;
}

// Adds a piece's coverage to the line at x, widening the line to hold it.
void addPiece(TextLine& line, SDL_Surface* surf, int32_t x, int32_t maxHeight)
{
    const int32_t width = std::max(line.width, x + surf->w);
    const int32_t height = std::max(line.height, std::min<int32_t>(surf->h, maxHeight));
    if (width != line.width || height != line.height) {
        std::vector<uint8_t> grown(size_t(width) * height, 0);
        for (int32_t y = 0; y < line.height; ++y) {
            std::copy_n(line.alpha.begin() + y * line.width, line.width, grown.begin() + y * width);
        }
        line.alpha = std::move(grown);
        line.width = width;
        line.height = height;
    }
    SDL_LockSurface(surf);
    for (int32_t y = 0; y < std::min<int32_t>(surf->h, line.height); ++y) {
        const auto* src
            = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(surf->pixels) + y * surf->pitch);
        for (int32_t sx = 0; sx < surf->w; ++sx) {
            if (x + sx < 0) {
                continue;
            }
            uint8_t& a = line.alpha[size_t(y) * line.width + x + sx];
            a = std::max(a, uint8_t(src[sx] >> 24));
        }
    }
    SDL_UnlockSurface(surf);
}

TextLine rasterLine(TTF_Font* ttf, const FontImpl& f, const std::string& s, int32_t letterSpace, int32_t lineHeight)
{
    TextLine line;
    line.height = 0;
    for (const LinePiece& piece : piecesOf(ttf, s, letterSpace)) {
        SDL_Surface* raw = renderLine(ttf, f, piece.text);
        // A one-bit piece's background is its colour key, which becomes alpha 0.
        SDL_Surface* surf = raw ? SDL_ConvertSurfaceFormat(raw, SDL_PIXELFORMAT_ARGB8888, 0) : nullptr;
        if (raw) {
            SDL_FreeSurface(raw);
        }
        if (surf) {
            addPiece(line, surf, piece.x, lineHeight + 4);
            SDL_FreeSurface(surf);
        }
    }
    if (line.width == 0) {
        line.height = lineHeight;
    }
    return line;
}

} // namespace

void renderText(TextBlock& block, const char* text, const lv_font_t* font, int32_t maxWidth, int32_t letterSpace,
                int32_t lineSpace)
{
    std::string t = text ? text : "";
    if (!block.lines.empty() && block.text == t && block.font == font && block.maxWidth == maxWidth
        && block.letterSpace == letterSpace && block.lineSpace == lineSpace) {
        return;
    }
    block.text = t;
    block.font = font;
    block.maxWidth = maxWidth;
    block.letterSpace = letterSpace;
    block.lineSpace = lineSpace;
    block.lines.clear();
    block.lineHeight = lv_font_get_line_height(font);
    TTF_Font* ttf = ttfOf(font);
    for (const std::string& s : splitLines(ttf, t.c_str(), letterSpace, maxWidth)) {
        if (!ttf || s.empty()) {
            TextLine empty;
            empty.height = block.lineHeight;
            block.lines.push_back(std::move(empty));
            continue;
        }
        block.lines.push_back(rasterLine(ttf, *(font ? font : defaultFont())->impl, s, letterSpace, block.lineHeight));
    }
}

} // namespace Toolkit

using namespace Toolkit;

extern "C" {

const lv_font_t lv_font_montserrat_8{&Toolkit::builtin8};
const lv_font_t lv_font_montserrat_14{&Toolkit::builtin14};
const lv_font_t lv_font_montserrat_20{&Toolkit::builtin20};
const lv_font_t lv_font_montserrat_26{&Toolkit::builtin26};

lv_font_t* lv_tiny_ttf_create_data(const void* data, size_t data_size, int32_t font_size)
{
    if (!data || data_size == 0 || font_size <= 0) {
        return nullptr;
    }
    auto* impl = new FontImpl;
    impl->data = data;
    impl->size = data_size;
    impl->px = font_size;
    if (!open(*impl)) {
        delete impl;
        return nullptr;
    }
    return new lv_font_t{impl};
}

lv_font_t* lv_tiny_ttf_create_file(const char* path, int32_t font_size)
{
    if (!path || font_size <= 0 || !ensureTtf()) {
        return nullptr;
    }
    TTF_Font* ttf = TTF_OpenFont(path, font_size);
    if (!ttf) {
        return nullptr;
    }
    auto* impl = new FontImpl;
    impl->px = font_size;
    impl->ttf = configured(ttf, *impl);
    return new lv_font_t{impl};
}

void lv_tiny_ttf_destroy(lv_font_t* font)
{
    if (!font || !font->impl || font->impl->builtin) {
        return;
    }
    forgetMeasuredSizes();
    if (font->impl->ttf) {
        TTF_CloseFont(font->impl->ttf);
    }
    delete font->impl;
    delete font;
}

int32_t lv_font_get_line_height(const lv_font_t* font)
{
    TTF_Font* ttf = ttfOf(font);
    if (!ttf) {
        return font ? font->impl->px : 14;
    }
    return TTF_FontHeight(ttf);
}

const lv_font_t* lv_font_get_default(void)
{
    return defaultFont();
}

void lv_text_get_size(lv_point_t* size_res, const char* text, const lv_font_t* font, int32_t letter_space,
                      int32_t line_space, int32_t max_width, lv_text_flag_t flag)
{
    if (!size_res) {
        return;
    }
    int32_t wrap = (flag & LV_TEXT_FLAG_EXPAND) || max_width >= LV_COORD_MAX ? -1 : max_width;
    *size_res = measureText(text, font, letter_space, line_space, wrap);
}

} // extern "C"
