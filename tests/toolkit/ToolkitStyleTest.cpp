// Style values as an object shows them after each kind of change: the value
// read before the change is never the one read after it.

#include <lvgl.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

namespace {

// Builds a tree on a window-less 200 x 200 display: screen, then parent, then child, then a label
// as grandchild, plus a sibling called other. This shape lets inheritance over two levels and a
// change of parent be checked.
class ToolkitStyleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        lv_init();
        display = lv_display_create(200, 200);
        parent = lv_obj_create(lv_screen_active());
        other = lv_obj_create(lv_screen_active());
        child = lv_obj_create(parent);
        grandchild = lv_label_create(child);
        // Both styles are members, so they need lv_style_init before any case sets a property on
        // them.
        for (lv_style_t* style : {&shared, &pressed}) {
            lv_style_init(style);
        }
    }

    // Resets the styles only after lv_deinit has removed the objects that used them. The reset
    // clears what the cases put into shared and pressed.
    void TearDown() override
    {
        lv_deinit();
        lv_style_reset(&shared);
        lv_style_reset(&pressed);
    }

    lv_display_t* display = nullptr;
    lv_obj_t* parent = nullptr;
    lv_obj_t* other = nullptr;
    lv_obj_t* child = nullptr;
    lv_obj_t* grandchild = nullptr;
    lv_style_t shared;
    lv_style_t pressed;
};

uint32_t rgb(lv_color_t color)
{
    // Keeps the low 24 bits, so colours compare as 0xRRGGBB (for example 0x123456) whatever lies
    // in the top byte.
    return lv_color_to_u32(color) & 0xFFFFFFu;
}

TEST_F(ToolkitStyleTest, ValuesFollowEveryKindOfChange)
{
    // The cases run in order and each builds on the state left by the ones before it. A case can't
    // be moved or dropped on its own without changing the expected values after it.
    struct Case {
        const char* change;
        std::function<void()> apply;
        std::function<int64_t()> read;
        int64_t expected;
    };
    const auto radius = [this] {
        return int64_t{lv_obj_get_style_radius(child, LV_PART_MAIN)};
    };
    const auto textColour = [this] {
        return int64_t{rgb(lv_obj_get_style_text_color(grandchild, LV_PART_MAIN))};
    };
    const Case cases[] = {
        {"the theme's value", [] {}, radius, 10},
        {"a local value",
         [&] {
             lv_obj_set_style_radius(child, 3, 0);
         },
         radius, 3},
        {"the local value removed",
         [&] {
             lv_obj_remove_local_style_prop(child, LV_STYLE_RADIUS, 0);
         },
         radius, 10},
        {"a style added",
         [&] {
             lv_style_set_radius(&shared, 4);
             lv_obj_add_style(child, &shared, 0);
         },
         radius, 4},
        {"the added style changed",
         [&] {
             lv_style_set_radius(&shared, 6);
         },
         radius, 6},
        {"the property removed from the style",
         [&] {
             lv_style_remove_prop(&shared, LV_STYLE_RADIUS);
         },
         radius, 10},
        {"the style given the property again and reset",
         [&] {
             lv_style_set_radius(&shared, 8);
             // Reset empties shared, which is still added to child, so the theme's 10 shows again.
             lv_style_reset(&shared);
         },
         radius, 10},
        {"a style for a state the object is not in",
         [&] {
             lv_style_set_radius(&pressed, 12);
             // Selector LV_STATE_PRESSED means pressed's 12 applies only while child is in that
             // state.
             lv_obj_add_style(child, &pressed, LV_STATE_PRESSED);
         },
         radius, 10},
        {"the object in that state",
         [&] {
             lv_obj_add_state(child, LV_STATE_PRESSED);
         },
         radius, 12},
        {"the object out of that state",
         [&] {
             lv_obj_remove_state(child, LV_STATE_PRESSED);
         },
         radius, 10},
        {"every style removed",
         [&] {
             // This removes the theme's styles as well, so radius falls to 0 rather than back to
             // 10.
             lv_obj_remove_style_all(child);
         },
         radius, 0},
        {"the default text colour", [] {}, textColour, 0x212121},
        {"a text colour two levels up",
         [&] {
             // Text colour inherits: set on parent, it reaches the label through child, which has
             // no value of its own.
             lv_obj_set_style_text_color(parent, lv_color_hex(0x123456), 0);
         },
         textColour, 0x123456},
        {"the text colour changed two levels up",
         [&] {
             lv_obj_set_style_text_color(parent, lv_color_hex(0x654321), 0);
         },
         textColour, 0x654321},
        {"a text colour one level up",
         [&] {
             lv_obj_set_style_text_color(child, lv_color_hex(0xABCDEF), 0);
         },
         textColour, 0xABCDEF},
        {"another part's text colour, from the parent", [] {},
         [this] {
             // Reads the label's LV_PART_INDICATOR. That part has no value of its own, so child's
             // main-part 0xABCDEF comes through.
             return int64_t{rgb(lv_obj_get_style_text_color(grandchild, LV_PART_INDICATOR))};
         },
         0xABCDEF},
        {"the parent's colour gone, the grandparent's again",
         [&] {
             lv_obj_remove_local_style_prop(child, LV_STYLE_TEXT_COLOR, 0);
         },
         textColour, 0x654321},
        {"a new grandparent's text colour",
         [&] {
             lv_obj_set_style_text_color(other, lv_color_hex(0x0F0F0F), 0);
             // Moving child under other changes the ancestors the label inherits from. It now gets
             // other's 0x0F0F0F instead of parent's colour.
             lv_obj_set_parent(child, other);
         },
         textColour, 0x0F0F0F},
    };
    for (const Case& c : cases) {
        // Names the failing case in gtest's output.
        SCOPED_TRACE(c.change);
        c.apply();
        EXPECT_EQ(c.read(), c.expected);
    }
}

} // namespace
