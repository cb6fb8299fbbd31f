/*
 * Loads one TrueType file into a static buffer and makes four tiny_ttf fonts from it, kept in
 * static slots that the getters read with a built-in fallback. init always begins with release, so
 * the fonts and the buffer go together: either all four exist over a filled buffer, or none do and
 * the buffer is empty.
 */
#include "gui/LVGL/v3/utils/FontManager.hpp"

#include "common/Logger.hpp"
#include "common/RegularFile.hpp"

namespace GUI::V3 {

std::vector<char> FontManager::fontData;
lv_font_t* FontManager::font8 = nullptr;
lv_font_t* FontManager::font14 = nullptr;
lv_font_t* FontManager::font20 = nullptr;
lv_font_t* FontManager::font26 = nullptr;

bool FontManager::init(const char* path)
{
    release();
    if (path == nullptr) {
        LOG_ERROR("[FontManager] Cannot open: (null)");
        return false;
    }
    Common::RegularFile file(path);
    if (!file.isOpen()) {
        LOG_ERROR("[FontManager] Cannot open: %s%s", path, file.lineDetail().c_str());
        return false;
    }
    if (!file.readAll(fontData, kFileLimit)) {
        LOG_ERROR("[FontManager] Cannot open: %s: %s", path, file.reason().c_str());
        return false;
    }
    // An empty file logs nothing and returns false, with no fonts made.
    if (fontData.empty()) {
        return false;
    }

    // The two arrays pair by index: slot i gets a font of sizes[i] pixels, and every font reads
    // the one shared buffer.
    lv_font_t** const slots[] = {&font8, &font14, &font20, &font26};
    const int sizes[] = {8, 14, 20, 26};
    for (int i = 0; i < 4; ++i) {
        *slots[i] = lv_tiny_ttf_create_data(fontData.data(), fontData.size(), sizes[i]);
    }
    // One failed size undoes the others through release, which keeps init all or nothing.
    if (font8 == nullptr || font14 == nullptr || font20 == nullptr || font26 == nullptr) {
        release();
        LOG_ERROR("[FontManager] Cannot open: %s: %s", path, kNotAFont);
        return false;
    }
    LOG_INFO("Jersey25 font loaded successfully from %s (%ld bytes)", path, static_cast<long>(fontData.size()));
    return true;
}

void FontManager::release()
{
    for (lv_font_t** slot : {&font8, &font14, &font20, &font26}) {
        if (*slot != nullptr) {
            lv_tiny_ttf_destroy(*slot);
            *slot = nullptr;
        }
    }
    // Emptied with its memory: a refused file may have filled megabytes.
    std::vector<char>().swap(fontData);
}

const lv_font_t* FontManager::getFont8()
{
    // A null slot means no load has succeeded, so the toolkit's Montserrat of the same size is
    // given instead.
    return font8 != nullptr ? font8 : &lv_font_montserrat_8;
}

const lv_font_t* FontManager::getFont14()
{
    return font14 != nullptr ? font14 : &lv_font_montserrat_14;
}

const lv_font_t* FontManager::getFont20()
{
    return font20 != nullptr ? font20 : &lv_font_montserrat_20;
}

const lv_font_t* FontManager::getFont26()
{
    return font26 != nullptr ? font26 : &lv_font_montserrat_26;
}

} // namespace GUI::V3
