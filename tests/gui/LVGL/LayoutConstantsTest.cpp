/*
 * Pins the GUI layout constants at compile time, so a changed size fails the build, and tests that
 * toVerticalText puts a newline between each two characters, with null and empty input giving an
 * empty string.
 */
#include <gtest/gtest.h>

#include <string>

#include "gui/LVGL/LayoutConstants.hpp"
#include "gui/LVGL/v3/utils/VerticalText.hpp"

using namespace GUI;

static_assert(WORKSPACE_HEIGHT == 434);
static_assert(SEQUENCER_PANEL_WIDTH == 480);
static_assert(SEQUENCER_PANEL_X == 40);
static_assert(SEQUENCER_PANEL_INNER_WIDTH == 440);
static_assert(KEYBOARD_HEIGHT == 214);
static_assert(CONTENT_WIDTH == 800);
static_assert(CONTENT_HEIGHT == 434);
static_assert(CIRCLE_VIEW_X == 40);
static_assert(CIRCLE_VIEW_WIDTH == 440);
static_assert(CIRCLE_VIEW_RIGHT == 480);
static_assert(CIRCLE_SELECTION_ITEM_WIDTH == 72);
static_assert(CIRCLE_SELECTION_ROW_HEIGHT == 55);
static_assert(CIRCLE_CENTER_X == 192);
static_assert(CIRCLE_CENTER_Y == 114);

// The synth editor's parameter area, which the shipped presets are laid out for.
static_assert(CONTENT_WIDTH - SIDEBAR_WIDTH == 760);
// These differences give a 40-pixel sidebar and a 46-pixel top bar.
static_assert(CONTENT_HEIGHT - TOP_BAR_HEIGHT == 388);

TEST(VerticalTextTest, PutsANewlineBetweenEachTwoCharacters)
{
    struct Case {
        const char* text;
        std::string expected;
    };
    // A single character gets no newline, and spaces count as characters.
    const Case cases[] = {
        {nullptr, ""}, {"", ""}, {"A", "A"}, {"Ab", "A\nb"}, {"Sequence", "S\ne\nq\nu\ne\nn\nc\ne"}, {"a b", "a\n \nb"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GUI::V3::toVerticalText(c.text), c.expected) << (c.text != nullptr ? c.text : "(null)");
    }
}
