/*
 * Draws one piano key as an LVGL button with a label at its bottom. The key's state (black or
 * white, MIDI note, name, enabled, highlighted) lives in members, so the setters work before
 * init(), and init() then replays whatever was set. applyStyle() works out every colour and
 * opacity from that state on each call, so every setter and update() finish through it. A click
 * reaches onClick with the key's MIDI note, and only while the key is enabled.
 */
#include "gui/LVGL/v3/Widget/NoteKeyWidget.hpp"

#include "gui/LVGL/v3/utils/FontManager.hpp"

namespace GUI::V3 {

namespace {

// Used as the opacity of a disabled white key and as the mix weight that dims a disabled black
// key.
constexpr lv_opa_t kDisabledOpacity = 178;
constexpr uint32_t kHighlightColour = 0xCE909A;
constexpr uint32_t kWhiteBackground = 0xF0F0F0;
constexpr uint32_t kBorderColour = 0x808080;

// A disabled black key is drawn opaque in its colours dimmed over the white
// keys beneath it: drawn translucent, their borders would show through it as a
// stripe across its name.
lv_color_t colourOf(uint32_t colour, bool dimmed)
{
    // lv_color_mix gives its first colour a weight of 178 out of 255, so the result is about 70%
    // of the colour and 30% of the white background.
    return dimmed ? lv_color_mix(lv_color_hex(colour), lv_color_hex(kWhiteBackground), kDisabledOpacity)
                  : lv_color_hex(colour);
}

} // namespace

// Deleting the button also deletes the label inside it.
NoteKeyWidget::~NoteKeyWidget()
{
    if (root != nullptr) {
        lv_obj_delete(root);
        root = nullptr;
    }
}

void NoteKeyWidget::init(lv_obj_t* parent)
{
    root = lv_button_create(parent);
    lv_obj_set_style_radius(root, 0, LV_PART_MAIN);
    lv_obj_set_style_border_width(root, 1, LV_PART_MAIN);
    lv_obj_set_style_shadow_width(root, 0, LV_PART_MAIN);
    lv_obj_set_style_pad_all(root, 0, LV_PART_MAIN);
    lv_obj_remove_flag(root, LV_OBJ_FLAG_SCROLLABLE);
    label = lv_label_create(root);
    lv_label_set_text(label, "");
    // The name sits centred at the bottom of the key, 4 pixels up from its edge.
    lv_obj_align(label, LV_ALIGN_BOTTOM_MID, 0, -4);
    lv_obj_add_event_cb(root, onClicked, LV_EVENT_CLICKED, this);
    // A note set before init() was only stored; it is applied now that the label exists. With no
    // name set, the label keeps the default font.
    if (!labelText.empty()) {
        setNote(isBlackKey, midiNote, labelText);
    }
    // A new button takes clicks, so the flag only needs changing for a key that was disabled
    // before init().
    if (!enabled) {
        applyEnabled();
    }
    applyStyle();
}

void NoteKeyWidget::setNote(bool newIsBlackKey, uint8_t newMidiNote, const std::string& newLabel)
{
    isBlackKey = newIsBlackKey;
    midiNote = newMidiNote;
    labelText = newLabel;
    if (label != nullptr) {
        // A black key's name uses the 8 px font with extra letter spacing, and a white key's uses
        // the 14 px font with none.
        lv_obj_set_style_text_font(label, isBlackKey ? FontManager::getFont8() : FontManager::getFont14(),
                                   LV_PART_MAIN);
        lv_obj_set_style_text_letter_space(label, isBlackKey ? kBlackNameLetterSpace : 0, LV_PART_MAIN);
        lv_label_set_text(label, labelText.c_str());
    }
    applyStyle();
}

void NoteKeyWidget::setEnabled(bool newEnabled)
{
    // An unchanged state returns early and restyles nothing.
    if (newEnabled == enabled) {
        return;
    }
    enabled = newEnabled;
    // Before init() the state is only stored; init() applies it.
    if (root != nullptr) {
        applyEnabled();
    }
    applyStyle();
}

void NoteKeyWidget::setHighlighted(bool newHighlighted)
{
    if (newHighlighted == highlighted) {
        return;
    }
    highlighted = newHighlighted;
    applyStyle();
}

void NoteKeyWidget::setOnClick(std::function<void(uint8_t)> callback)
{
    onClick = std::move(callback);
}

void NoteKeyWidget::onClicked(lv_event_t* event)
{
    auto* key = static_cast<NoteKeyWidget*>(lv_event_get_user_data(event));
    // Checks enabled as well as the clickable flag, so a disabled key never reports a note.
    if (key->enabled && key->onClick) {
        key->onClick(key->midiNote);
    }
}

void NoteKeyWidget::applyEnabled()
{
    // Sets or clears the clickable flag according to enabled.
    lv_obj_set_flag(root, LV_OBJ_FLAG_CLICKABLE, enabled);
}

void NoteKeyWidget::applyStyle()
{
    if (root == nullptr || label == nullptr) {
        return;
    }
    uint32_t background = isBlackKey ? 0x1A1A1A : kWhiteBackground;
    uint32_t text = isBlackKey ? 0xFFFFFF : 0x808080;
    // A highlight replaces the colours of both black and white keys.
    if (highlighted) {
        background = kHighlightColour;
        text = 0x000000;
    }
    // Disabled white keys turn translucent as a whole, while disabled black keys stay opaque in
    // dimmed colours; a highlighted disabled black key has its highlight colour dimmed.
    const bool dimmed = !enabled && isBlackKey;
    const bool translucent = !enabled && !isBlackKey;
    lv_obj_set_style_opa(root, translucent ? kDisabledOpacity : lv_opa_t{LV_OPA_COVER}, LV_PART_MAIN);
    lv_obj_set_style_bg_color(root, colourOf(background, dimmed), LV_PART_MAIN);
    lv_obj_set_style_bg_opa(root, LV_OPA_COVER, LV_PART_MAIN);
    lv_obj_set_style_border_color(root, colourOf(kBorderColour, dimmed), LV_PART_MAIN);
    lv_obj_set_style_text_color(label, colourOf(text, dimmed), LV_PART_MAIN);
}

} // namespace GUI::V3
