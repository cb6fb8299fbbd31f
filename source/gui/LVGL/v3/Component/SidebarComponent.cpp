/*
 * Builds a full-height grey column of two stacked buttons with vertically written captions, one
 * for the instrument screen and one for the sequencer. The button matching the activeScreen given
 * at construction is coloured dark with white text. That choice is made once in init, and update
 * does nothing. Clicks on either button, the active one included, call ScreenManager::loadScreen
 * with that button's screen.
 */
#include "gui/LVGL/v3/Component/SidebarComponent.hpp"

#include <string>

#include "gui/LVGL/LayoutConstants.hpp"
#include "gui/LVGL/ScreenManager.hpp"
#include "gui/LVGL/v3/utils/FontManager.hpp"
#include "gui/LVGL/v3/utils/VerticalText.hpp"

namespace GUI::V3 {

SidebarComponent::SidebarComponent(int activeScreen) : activeScreen(activeScreen) {}

SidebarComponent::~SidebarComponent()
{
    deleteWidgetsAndRoot();
}

void SidebarComponent::init(lv_obj_t* parent)
{
    root = lv_obj_create(parent);
    lv_obj_set_size(root, SIDEBAR_WIDTH, lv_pct(100));
    lv_obj_set_style_bg_color(root, lv_color_hex(0xE0E0E0), LV_PART_MAIN);
    lv_obj_set_style_bg_opa(root, LV_OPA_COVER, LV_PART_MAIN);
    lv_obj_set_style_border_width(root, 0, LV_PART_MAIN);
    lv_obj_set_style_pad_all(root, 0, LV_PART_MAIN);
    lv_obj_set_style_pad_row(root, 0, LV_PART_MAIN);
    lv_obj_set_style_pad_column(root, 0, LV_PART_MAIN);
    lv_obj_set_flex_flow(root, LV_FLEX_FLOW_COLUMN);
    // A column flex with space-between puts the two half-height buttons at the top and bottom,
    // where together they fill the column.
    lv_obj_set_flex_align(root, LV_FLEX_ALIGN_SPACE_BETWEEN, LV_FLEX_ALIGN_CENTER, LV_FLEX_ALIGN_CENTER);
    lv_obj_remove_flag(root, LV_OBJ_FLAG_SCROLLABLE);

    instrumentButton = createNavButton(root, "Instrument");
    sequenceButton = createNavButton(root, "Sequence");
    // Each button's label is its first child, because createNavButton adds nothing else before it.
    lv_obj_t* instrumentLabel = lv_obj_get_child(instrumentButton, 0);
    lv_obj_t* sequenceLabel = lv_obj_get_child(sequenceButton, 0);
    // Any activeScreen other than ScreenId::Instrument marks the sequence button active.
    if (activeScreen == ScreenId::Instrument) {
        setButtonActive(instrumentButton, instrumentLabel);
        setButtonInactive(sequenceButton, sequenceLabel);
    } else {
        setButtonInactive(instrumentButton, instrumentLabel);
        setButtonActive(sequenceButton, sequenceLabel);
    }
    // No user data is passed: the handlers use no component state, only the ScreenManager
    // singleton.
    lv_obj_add_event_cb(instrumentButton, onInstrumentClicked, LV_EVENT_CLICKED, nullptr);
    lv_obj_add_event_cb(sequenceButton, onSequenceClicked, LV_EVENT_CLICKED, nullptr);
}

void SidebarComponent::onInstrumentClicked(lv_event_t* /*event*/)
{
    ScreenManager::getInstance()->loadScreen(ScreenId::Instrument);
}

void SidebarComponent::onSequenceClicked(lv_event_t* /*event*/)
{
    ScreenManager::getInstance()->loadScreen(ScreenId::Sequencer);
}

lv_obj_t* SidebarComponent::createNavButton(lv_obj_t* parent, const char* text)
{
    lv_obj_t* button = lv_button_create(parent);
    // Each button is half the parent's height at the sidebar's full width.
    lv_obj_set_size(button, SIDEBAR_WIDTH, lv_pct(50));
    lv_obj_set_style_radius(button, 0, LV_PART_MAIN);
    lv_obj_set_style_border_width(button, 1, LV_PART_MAIN);
    lv_obj_set_style_border_color(button, lv_color_hex(0xB0B0B0), LV_PART_MAIN);
    // The vertical caption needs the whole narrow width.
    lv_obj_set_style_pad_all(button, 0, LV_PART_MAIN);

    lv_obj_t* label = lv_label_create(button);
    // toVerticalText returns a temporary string; lv_label_set_text copies the text, so the
    // temporary may go at the end of the statement.
    lv_label_set_text(label, toVerticalText(text).c_str());
    lv_obj_set_style_text_font(label, FontManager::getFont14(), LV_PART_MAIN);
    lv_obj_set_style_text_align(label, LV_TEXT_ALIGN_CENTER, LV_PART_MAIN);
    lv_obj_align(label, LV_ALIGN_CENTER, 0, 0);
    return button;
}

// Dark background and white text mark the current screen. setButtonInactive uses the column's own
// grey with near-black text, so the other button blends in.
void SidebarComponent::setButtonActive(lv_obj_t* button, lv_obj_t* label)
{
    lv_obj_set_style_bg_color(button, lv_color_hex(0x3C3C3C), LV_PART_MAIN);
    lv_obj_set_style_bg_opa(button, LV_OPA_COVER, LV_PART_MAIN);
    lv_obj_set_style_text_color(label, lv_color_hex(0xFFFFFF), LV_PART_MAIN);
}

void SidebarComponent::setButtonInactive(lv_obj_t* button, lv_obj_t* label)
{
    lv_obj_set_style_bg_color(button, lv_color_hex(0xE0E0E0), LV_PART_MAIN);
    lv_obj_set_style_bg_opa(button, LV_OPA_COVER, LV_PART_MAIN);
    lv_obj_set_style_text_color(label, lv_color_hex(0x1A1A1A), LV_PART_MAIN);
}

} // namespace GUI::V3
