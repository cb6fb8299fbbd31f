/*
 * Builds the "Mode" box: a centred column with a title and two buttons that share one style the
 * widget owns. A click on either button reaches select() through a static callback that carries
 * the widget as user data; select() toggles the mode, restyles both buttons and always reports the
 * result through onChange. setMode() only stores and restyles, so the owner can restore a stored
 * mode without hearing it back. Before init() the buttons do not exist, so applyLooks() does
 * nothing and init() applies whatever mode was set earlier.
 */
#include "gui/LVGL/v3/Widget/SelectorWidget.hpp"

#include <cstdint>

#include "gui/LVGL/v3/utils/BoxStyle.hpp"
#include "gui/LVGL/v3/utils/FontManager.hpp"

namespace GUI::V3 {
namespace {

constexpr std::uint32_t kIdleBackground = 0xE0E0E0;
constexpr std::uint32_t kIdleText = 0x505050;
constexpr std::uint32_t kMuteBackground = 0x882222;
constexpr std::uint32_t kSoloBackground = 0x00297B;
constexpr std::uint32_t kLitText = 0xFFFFFF;

// Colours a button and its label as lit or idle; the invalidate asks the toolkit to repaint the
// button.
void applyButtonLook(lv_obj_t* button, lv_obj_t* label, bool lit, std::uint32_t litBackground)
{
    lv_obj_set_style_bg_color(button, lv_color_hex(lit ? litBackground : kIdleBackground), LV_PART_MAIN);
    lv_obj_set_style_text_color(label, lv_color_hex(lit ? kLitText : kIdleText), LV_PART_MAIN);
    lv_obj_invalidate(button);
}

} // namespace

SelectorWidget::~SelectorWidget()
{
    // The root may already have been deleted with its parent, so it is checked before deletion.
    if (root != nullptr && lv_obj_is_valid(root)) {
        lv_obj_delete(root);
    }
    root = nullptr;
    // The buttons that used the style are gone with the root.
    if (styleInitialised) {
        // Reset only after init() has set the style up, since a widget never initialised has
        // nothing to free.
        lv_style_reset(&buttonStyle);
    }
}

void SelectorWidget::init(lv_obj_t* parent)
{
    root = lv_obj_create(parent);
    lv_obj_set_size(root, 100, 100);
    lv_obj_set_pos(root, 0, 0);
    applyBoxStyle(root, {.background = 0xF0F0F0, .border = 0xB0B0B0});
    lv_obj_set_style_outline_width(root, 1, LV_PART_MAIN);
    lv_obj_set_flex_flow(root, LV_FLEX_FLOW_COLUMN);
    lv_obj_set_flex_align(root, LV_FLEX_ALIGN_CENTER, LV_FLEX_ALIGN_CENTER, LV_FLEX_ALIGN_CENTER);
    lv_obj_set_style_pad_row(root, 2, LV_PART_MAIN);

    titleLabel = lv_label_create(root);
    lv_label_set_text(titleLabel, "Mode");
    lv_obj_set_style_text_font(titleLabel, FontManager::getFont20(), LV_PART_MAIN);
    lv_obj_set_style_text_color(titleLabel, lv_color_hex(0x808080), LV_PART_MAIN);
    lv_obj_set_style_text_align(titleLabel, LV_TEXT_ALIGN_CENTER, LV_PART_MAIN);

    // One shared style gives both buttons the same flat box: square corners, no shadow, no
    // padding.
    lv_style_init(&buttonStyle);
    styleInitialised = true;
    lv_style_set_bg_color(&buttonStyle, lv_color_hex(kIdleBackground));
    lv_style_set_bg_opa(&buttonStyle, LV_OPA_COVER);
    lv_style_set_border_width(&buttonStyle, 1);
    lv_style_set_border_color(&buttonStyle, lv_color_hex(0x808080));
    lv_style_set_radius(&buttonStyle, 0);
    lv_style_set_shadow_width(&buttonStyle, 0);
    lv_style_set_pad_all(&buttonStyle, 0);

    muteButton = createButton("Mute", muteLabel);
    soloButton = createButton("Solo", soloLabel);
    lv_obj_add_event_cb(muteButton, onMuteClicked, LV_EVENT_CLICKED, this);
    lv_obj_add_event_cb(soloButton, onSoloClicked, LV_EVENT_CLICKED, this);
    // Shows the stored mode, which setMode may have changed before the buttons existed.
    applyLooks();
}

// The label is returned through the reference so applyLooks can recolour its text later.
lv_obj_t* SelectorWidget::createButton(const char* text, lv_obj_t*& label)
{
    lv_obj_t* button = lv_button_create(root);
    lv_obj_add_style(button, &buttonStyle, LV_PART_MAIN);
    // Each button spans 90 percent of the column and is as tall as its label.
    lv_obj_set_size(button, lv_pct(90), LV_SIZE_CONTENT);
    label = lv_label_create(button);
    lv_label_set_text(label, text);
    lv_obj_set_style_text_font(label, FontManager::getFont20(), LV_PART_MAIN);
    lv_obj_set_style_text_color(label, lv_color_hex(kIdleText), LV_PART_MAIN);
    lv_obj_center(label);
    return button;
}

void SelectorWidget::select(int newMode)
{
    // Mode Mute clicked again gives kNone and reports 0; clicking Solo from there gives kSolo and
    // reports 2.
    setMode(newMode == mode ? kNone : newMode);
    if (onChange) {
        onChange(mode);
    }
}

void SelectorWidget::setMode(int newMode)
{
    mode = newMode;
    applyLooks();
}

void SelectorWidget::onMuteClicked(lv_event_t* event)
{
    static_cast<SelectorWidget*>(lv_event_get_user_data(event))->select(kMute);
}

void SelectorWidget::onSoloClicked(lv_event_t* event)
{
    static_cast<SelectorWidget*>(lv_event_get_user_data(event))->select(kSolo);
}

void SelectorWidget::applyLooks()
{
    // Until init() has built both buttons there is nothing to restyle; the mode is still stored.
    if (muteButton == nullptr || soloButton == nullptr) {
        return;
    }
    applyButtonLook(muteButton, muteLabel, mode == kMute, kMuteBackground);
    applyButtonLook(soloButton, soloLabel, mode == kSolo, kSoloBackground);
}

} // namespace GUI::V3
