#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <lvgl.h>

#include "gui/LVGL/v3/AWidget.hpp"

namespace GUI::V3 {

// One piano key: a white or black button with its note name at the bottom,
// pink while highlighted. A disabled key is dimmed and takes no clicks.
class NoteKeyWidget : public AWidget {
public:
    // Between the glyphs of a black key's name, so that "C#3" does not read
    // as one blot at its small size.
    static constexpr int32_t kBlackNameLetterSpace = 1;

    NoteKeyWidget() = default;
    ~NoteKeyWidget() override;

    void init(lv_obj_t* parent) override;
    void update() override { applyStyle(); }

    void setNote(bool newIsBlackKey, uint8_t newMidiNote, const std::string& newLabel);
    void setEnabled(bool newEnabled);
    void setHighlighted(bool newHighlighted);
    void setOnClick(std::function<void(uint8_t midiNote)> callback);

    uint8_t getMidiNote() const { return midiNote; }
    bool isBlack() const { return isBlackKey; }
    bool isEnabled() const { return enabled; }
    bool isHighlighted() const { return highlighted; }
    lv_obj_t* getObject() const { return root; }
    lv_obj_t* getLabel() const { return label; }

private:
    static void onClicked(lv_event_t* event);
    void applyEnabled();
    void applyStyle();

    lv_obj_t* label = nullptr;
    std::string labelText;
    bool isBlackKey = false;
    uint8_t midiNote = 60;
    bool highlighted = false;
    bool enabled = true;
    std::function<void(uint8_t)> onClick;
};

} // namespace GUI::V3
