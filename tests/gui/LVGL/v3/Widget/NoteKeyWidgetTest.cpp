/*
 * Checks that a NoteKeyWidget takes one of four colour schemes from whether it is black and
 * whether it is highlighted, with a smaller font on black keys. It also checks that the click
 * handler reports the key's MIDI note only while enabled, and that a disabled key is drawn at
 * reduced opacity.
 */
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>
#include <lv_test_hooks.h>
#include <lvgl.h>

#include "gui/LVGL/v3/Widget/NoteKeyWidget.hpp"
#include "gui/LVGL/v3/utils/FontManager.hpp"
#include "support/ToolkitFixture.hpp"

using GUI::V3::FontManager;
using GUI::V3::NoteKeyWidget;

namespace {

using NoteKeyWidgetTest = TestSupport::ToolkitFixture;

uint32_t rgb(lv_color_t color)
{
    // Masks off the top byte so only the red, green and blue bytes are compared, whatever alpha
    // the conversion puts there.
    return lv_color_to_u32(color) & 0xFFFFFFU;
}

struct LookCase {
    bool black;
    bool highlighted;
    uint32_t background;
    uint32_t text;
};

TEST_F(NoteKeyWidgetTest, TheFourLooks)
{
    // Highlighting overrides both colours in the same way on black and white keys.
    const std::vector<LookCase> cases = {
        {false, false, 0xF0F0F0, 0x808080},
        {false, true, 0xCE909A, 0x000000},
        {true, false, 0x1A1A1A, 0xFFFFFF},
        {true, true, 0xCE909A, 0x000000},
    };
    for (const LookCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "black " << c.black << ", highlighted " << c.highlighted);
        NoteKeyWidget key;
        key.init(screen);
        key.setNote(c.black, 61, "C#4");
        key.setHighlighted(c.highlighted);
        EXPECT_EQ(rgb(lv_obj_get_style_bg_color(key.getObject(), LV_PART_MAIN)), c.background);
        EXPECT_EQ(rgb(lv_obj_get_style_text_color(key.getLabel(), LV_PART_MAIN)), c.text);
        EXPECT_EQ(lv_obj_get_style_text_font(key.getLabel(), LV_PART_MAIN),
                  c.black ? FontManager::getFont8() : FontManager::getFont14());
        EXPECT_STREQ(lv_label_get_text(key.getLabel()), "C#4");
    }
}

TEST_F(NoteKeyWidgetTest, AClickReportsTheMidiNoteOnlyWhileEnabled)
{
    NoteKeyWidget key;
    key.init(screen);
    key.setSize(30, 100);
    key.setNote(false, 62, "D4");
    std::vector<uint8_t> clicks;
    key.setOnClick([&clicks](uint8_t midi) {
        clicks.push_back(midi);
    });
    click(key.getObject());
    key.setEnabled(false);
    // 178 is the main part's opacity while disabled; the click below must not reach the callback,
    // so only the first and third clicks report 62.
    EXPECT_EQ(lv_obj_get_style_opa(key.getObject(), LV_PART_MAIN), 178);
    click(key.getObject());
    key.setEnabled(true);
    EXPECT_EQ(lv_obj_get_style_opa(key.getObject(), LV_PART_MAIN), LV_OPA_COVER);
    click(key.getObject());
    EXPECT_EQ(clicks, (std::vector<uint8_t>{62, 62}));
}

} // namespace
