/*
 * Tests ButtonWidget and LabelWidget on the shared toolkit fixture. Values set on a button before
 * init are applied when init creates the button and its label, defaults appear when nothing is
 * set, and later setters change the live objects. Clicks reach the callback only once it is set,
 * and rebuilding many buttons in one container leaks nothing. LabelWidget ignores setText before
 * init and applies text, place, font and colour after it.
 */
#include <memory>
#include <vector>

#include <gtest/gtest.h>
#include <lv_test_hooks.h>
#include <lvgl.h>

#include "gui/LVGL/v3/Widget/ButtonWidget.hpp"
#include "gui/LVGL/v3/Widget/LabelWidget.hpp"
#include "gui/LVGL/v3/utils/FontManager.hpp"
#include "support/ToolkitFixture.hpp"

using GUI::V3::ButtonWidget;
using GUI::V3::FontManager;
using GUI::V3::LabelWidget;

namespace {

using ButtonWidgetTest = TestSupport::ToolkitFixture;
using LabelWidgetTest = TestSupport::ToolkitFixture;

uint32_t rgb(lv_color_t color)
{
    // lv_color_to_u32 puts alpha in the top byte; masking it off lets colours compare as 0xRRGGBB.
    return lv_color_to_u32(color) & 0xFFFFFFU;
}

TEST_F(ButtonWidgetTest, WhatIsSetBeforeInitIsWhatInitCreates)
{
    ButtonWidget button;
    button.setText("PLAY");
    button.setSize(84, 38);
    // The assertions below read these as background, border and text colours, then border width
    // and radius.
    button.setStyle(0x3C3C3C, 0x808080, 0xFFFFFF, 2, 4);
    button.setFont(FontManager::getFont14());
    button.init(screen);

    lv_obj_t* object = button.getObject();
    lv_obj_t* label = button.getLabel();
    EXPECT_EQ(lv_obj_get_width(object), 84);
    EXPECT_EQ(lv_obj_get_height(object), 38);
    EXPECT_EQ(rgb(lv_obj_get_style_bg_color(object, LV_PART_MAIN)), 0x3C3C3CU);
    EXPECT_EQ(lv_obj_get_style_bg_opa(object, LV_PART_MAIN), LV_OPA_COVER);
    EXPECT_EQ(rgb(lv_obj_get_style_border_color(object, LV_PART_MAIN)), 0x808080U);
    EXPECT_EQ(lv_obj_get_style_border_width(object, LV_PART_MAIN), 2);
    EXPECT_EQ(lv_obj_get_style_radius(object, LV_PART_MAIN), 4);
    EXPECT_EQ(lv_obj_get_style_shadow_width(object, LV_PART_MAIN), 0);
    EXPECT_EQ(lv_obj_get_style_pad_left(object, LV_PART_MAIN), 0);
    EXPECT_STREQ(lv_label_get_text(label), "PLAY");
    EXPECT_EQ(lv_obj_get_style_text_font(label, LV_PART_MAIN), FontManager::getFont14());
    EXPECT_EQ(rgb(lv_obj_get_style_text_color(label, LV_PART_MAIN)), 0xFFFFFFU);
    const lv_point_t buttonCentre = centreOf(object);
    const lv_point_t labelCentre = centreOf(label);
    // A one pixel tolerance allows for rounding when halving odd sizes.
    EXPECT_NEAR(labelCentre.x, buttonCentre.x, 1);
    EXPECT_NEAR(labelCentre.y, buttonCentre.y, 1);
}

TEST_F(ButtonWidgetTest, DefaultsAndLaterSetters)
{
    ButtonWidget button;
    button.init(screen);
    lv_obj_t* label = button.getLabel();
    EXPECT_STREQ(lv_label_get_text(label), "Button");
    EXPECT_EQ(lv_obj_get_width(button.getObject()), 100);
    EXPECT_EQ(lv_obj_get_height(button.getObject()), 50);
    EXPECT_EQ(rgb(lv_obj_get_style_bg_color(button.getObject(), LV_PART_MAIN)), 0xE0E0E0U);
    EXPECT_EQ(lv_obj_get_style_text_font(label, LV_PART_MAIN), FontManager::getFont20());

    button.setText("PAUSE");
    // lv_pct(50) resolves against the parent's width, which the expected 400 puts at 800 pixels.
    button.setSize(lv_pct(50), 30);
    // A null font keeps the current one, so the label stays on the 20 point default.
    button.setFont(nullptr);
    EXPECT_STREQ(lv_label_get_text(label), "PAUSE");
    EXPECT_EQ(lv_obj_get_width(button.getObject()), 400);
    EXPECT_EQ(lv_obj_get_style_text_font(label, LV_PART_MAIN), FontManager::getFont20());
}

TEST_F(ButtonWidgetTest, AClickCallsTheCallbackOnce)
{
    ButtonWidget button;
    button.init(screen);
    int clicks = 0;
    // Clicked before any callback is set, so only the later click may count.
    click(button.getObject());
    button.setOnClick([&clicks] {
        ++clicks;
    });
    click(button.getObject());
    EXPECT_EQ(clicks, 1);
}

TEST_F(ButtonWidgetTest, RebuildingAContainerOfButtonsLeavesNothingBehind)
{
    lv_obj_t* container = lv_obj_create(screen);
    const size_t before = lv_test_live_object_count();
    std::vector<std::unique_ptr<ButtonWidget>> buttons;
    for (int rebuild = 0; rebuild < 100; ++rebuild) {
        buttons.clear();
        // buttons.clear() has already deleted the previous round's buttons, so this clean finds
        // nothing left to remove if each ButtonWidget frees its own objects.
        lv_obj_clean(container);
        for (int i = 0; i < 50; ++i) {
            buttons.push_back(std::make_unique<ButtonWidget>());
            buttons.back()->init(container);
        }
    }
    // Only the last round remains: 50 buttons, each a button object and its label, make 100
    // objects, so earlier rounds freed everything.
    EXPECT_EQ(lv_test_live_object_count(), before + 100);
    buttons.clear();
    EXPECT_EQ(lv_test_live_object_count(), before);
    EXPECT_EQ(lv_obj_get_child_count(container), 0U);
}

TEST_F(LabelWidgetTest, ALabelTakesTextFontColourAndPosition)
{
    LabelWidget label;
    // Ignored because no object exists yet; the checks below show only the later call took effect.
    label.setText("ignored before init", 1, 2, FontManager::getFont14(), lv_color_hex(0x123456));
    label.init(screen);
    label.setText("1/4", 30, 40, FontManager::getFont14(), lv_color_hex(0x123456));
    lv_obj_t* object = label.getObject();
    EXPECT_STREQ(lv_label_get_text(object), "1/4");
    EXPECT_EQ(lv_obj_get_x(object), 30);
    EXPECT_EQ(lv_obj_get_y(object), 40);
    EXPECT_EQ(lv_obj_get_style_text_font(object, LV_PART_MAIN), FontManager::getFont14());
    EXPECT_EQ(rgb(lv_obj_get_style_text_color(object, LV_PART_MAIN)), 0x123456U);
}

} // namespace
