// The default theme: the light theme's look, added underneath every new
// object's own styles by its class (screens, plain objects as cards, buttons,
// sliders, arcs and drop-downs).

#include "Arc.hpp"
#include "Button.hpp"
#include "Dropdown.hpp"
#include "Internal.hpp"
#include "Slider.hpp"

#include <vector>

namespace Toolkit {

namespace {

// Pixel sizes of the light default theme on a display of about 130 dpi wider than 720 pixels.
constexpr int32_t kPadDef = 20;
// Sizes and colours that the styles below share; the colour values are given to lv_color_hex.
constexpr int32_t kPadSmall = 11;
constexpr int32_t kRadiusDefault = 10;
constexpr int32_t kBorderWidth = 2;
constexpr uint32_t kPrimary = 0x2196F3;
constexpr uint32_t kGrey = 0xE0E0E0;
constexpr uint32_t kText = 0x212121;
constexpr uint32_t kScreen = 0xF5F5F5;

// The theme's styles live in one static object, so objects can keep pointers to them; ready marks
// them built.
struct Theme {
    lv_style_t screen, card, button, primary, primaryMuted, circle, knob, arcMain, arcIndicator, dropdownList, selected,
        padSmall;
    bool ready = false;
};

// Builds every style on the first call and returns the same ones afterwards. The pixel sizes are
// fixed, not scaled to the display.
Theme& theme()
{
    static Theme t;
    if (t.ready) {
        return t;
    }
    t.ready = true;
    // Each style is initialised before any property is set on it.
    for (lv_style_t* s : {&t.screen, &t.card, &t.button, &t.primary, &t.primaryMuted, &t.circle, &t.knob, &t.arcMain,
                          &t.arcIndicator, &t.dropdownList, &t.selected, &t.padSmall}) {
        lv_style_init(s);
    }

    // Applied only to parentless objects of the plain object class; see applyTheme.
    lv_style_set_bg_opa(&t.screen, LV_OPA_COVER);
    lv_style_set_bg_color(&t.screen, lv_color_hex(kScreen));
    lv_style_set_text_color(&t.screen, lv_color_hex(kText));
    lv_style_set_pad_row(&t.screen, kPadSmall);
    lv_style_set_pad_column(&t.screen, kPadSmall);

    // Used for plain objects with a parent, for drop-downs and for drop-down lists.
    lv_style_set_radius(&t.card, kRadiusDefault);
    lv_style_set_bg_opa(&t.card, LV_OPA_COVER);
    lv_style_set_bg_color(&t.card, lv_color_white());
    lv_style_set_border_color(&t.card, lv_color_hex(kGrey));
    lv_style_set_border_width(&t.card, kBorderWidth);
    lv_style_set_text_color(&t.card, lv_color_hex(kText));
    lv_style_set_pad_all(&t.card, kPadDef);
    lv_style_set_pad_gap(&t.card, kPadSmall);
    lv_style_set_line_color(&t.card, lv_color_hex(0x9E9E9E));
    lv_style_set_line_width(&t.card, 1);

    lv_style_set_radius(&t.button, 13);
    lv_style_set_bg_opa(&t.button, LV_OPA_COVER);
    lv_style_set_shadow_color(&t.button, lv_color_hex(0x9E9E9E));
    lv_style_set_shadow_width(&t.button, 2);
    lv_style_set_shadow_opa(&t.button, LV_OPA_50);
    lv_style_set_shadow_offset_y(&t.button, 3);
    lv_style_set_pad_hor(&t.button, kPadDef);
    lv_style_set_pad_ver(&t.button, kPadSmall);
    lv_style_set_pad_gap(&t.button, 4);

    lv_style_set_bg_color(&t.primary, lv_color_hex(kPrimary));
    lv_style_set_bg_opa(&t.primary, LV_OPA_COVER);
    lv_style_set_text_color(&t.primary, lv_color_white());

    // The slider's track, in the primary colour at low opacity; the indicator gets the full
    // primary style.
    lv_style_set_bg_color(&t.primaryMuted, lv_color_hex(kPrimary));
    lv_style_set_bg_opa(&t.primaryMuted, LV_OPA_20);

    // Rounds the slider's main part and its indicator fully.
    lv_style_set_radius(&t.circle, LV_RADIUS_CIRCLE);

    // The knob of sliders and arcs.
    lv_style_set_bg_color(&t.knob, lv_color_hex(kPrimary));
    lv_style_set_bg_opa(&t.knob, LV_OPA_COVER);
    lv_style_set_pad_all(&t.knob, 5);
    lv_style_set_radius(&t.knob, LV_RADIUS_CIRCLE);

    lv_style_set_arc_color(&t.arcMain, lv_color_hex(kGrey));
    lv_style_set_arc_width(&t.arcMain, 12);
    lv_style_set_arc_rounded(&t.arcMain, true);
    lv_style_set_arc_color(&t.arcIndicator, lv_color_hex(kPrimary));
    lv_style_set_arc_width(&t.arcIndicator, 12);
    lv_style_set_arc_rounded(&t.arcIndicator, true);

    lv_style_set_pad_all(&t.padSmall, kPadSmall);

    // Drop-down lists get no gap between rows and clip their content at the rounded corners.
    lv_style_set_pad_all(&t.dropdownList, kPadSmall);
    lv_style_set_pad_row(&t.dropdownList, 0);
    lv_style_set_clip_corner(&t.dropdownList, true);

    // The selected part of a drop-down list.
    lv_style_set_bg_color(&t.selected, lv_color_hex(kPrimary));
    lv_style_set_bg_opa(&t.selected, LV_OPA_COVER);
    lv_style_set_text_color(&t.selected, lv_color_white());
    return t;
}

// Appends after every style the object already holds, tagged as a theme style.
void addThemeStyle(lv_obj_t* obj, lv_style_t* style, lv_style_selector_t selector)
{
    obj->styles.push_back(StyleRef{style, selector, StyleKind::Theme});
}

} // namespace

// Chooses styles by whether the object has a parent and by its exact class. A class not listed
// here, or a parentless object of any class but the plain one, gets no theme style. Each call
// appends again, and earlier theme styles stay.
void applyTheme(lv_obj_t* obj)
{
    Theme& t = theme();
    // Theme styles sit after everything else; the one added last wins among them, so insert at their front.
    std::vector<StyleRef> added;
    // Listing button then primary leaves added as primary, button, and they reach obj->styles in
    // that order.
    auto add = [&](lv_style_t* s, lv_style_selector_t sel) {
        added.insert(added.begin(), StyleRef{s, sel, StyleKind::Theme});
    };
    if (!obj->parent) {
        if (obj->cls == &objClass) {
            add(&t.screen, 0);
        }
    } else {
        const ObjClass* cls = obj->cls;
        if (cls == &objClass) {
            add(&t.card, 0);
        } else if (cls == &buttonClass) {
            add(&t.button, 0);
            add(&t.primary, 0);
        } else if (cls == &sliderClass) {
            add(&t.primaryMuted, 0);
            add(&t.circle, 0);
            add(&t.primary, LV_PART_INDICATOR);
            add(&t.circle, LV_PART_INDICATOR);
            add(&t.knob, LV_PART_KNOB);
        } else if (cls == &arcClass) {
            add(&t.arcMain, 0);
            add(&t.arcIndicator, LV_PART_INDICATOR);
            add(&t.knob, LV_PART_KNOB);
        } else if (cls == &dropdownClass) {
            // Gives drop-downs the same card look as a plain object, with small padding.
            add(&t.card, 0);
            add(&t.padSmall, 0);
        } else if (cls == &dropdownListClass) {
            add(&t.card, 0);
            add(&t.dropdownList, 0);
            add(&t.selected, LV_PART_SELECTED);
        }
    }
    for (const StyleRef& r : added) {
        addThemeStyle(obj, r.style, r.selector);
    }
}

} // namespace Toolkit
