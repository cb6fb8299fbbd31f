#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include <lvgl.h>

#include "gui/LVGL/v3/AComponent.hpp"

namespace GUI::V3 {

class NoteKeyWidget;
class SliderWidget;
struct Note;

// Edits the selected note: two octaves of keys set its pitch, the "Duration"
// and "Velocity" sliders its duration step and velocity, and the "Octave"
// slider picks the octaves shown. Inert while no note is selected; follows the
// selection through its subjects and tells the engine of every edit.
class KeyboardComponent : public AComponent {
public:
    static constexpr std::array<uint8_t, 5> durationSteps = {1, 2, 4, 8, 16};
    static constexpr int kMinOctave = 1;
    static constexpr int kMaxOctave = 8;

    KeyboardComponent() = default;
    ~KeyboardComponent() override;

    void init(lv_obj_t* parent) override;
    void update() override {}

    lv_obj_t* getObject() const { return root; }
    int getOctave() const { return octave; }
    int getHighlightedMidi() const { return highlightedMidi; }
    const std::vector<NoteKeyWidget*>& getWhiteKeys() const { return whiteKeys; }
    const std::vector<NoteKeyWidget*>& getBlackKeys() const { return blackKeys; }
    SliderWidget* getOctaveSlider() const { return octaveSlider; }
    SliderWidget* getDurationSlider() const { return durationSlider; }
    SliderWidget* getVelocitySlider() const { return velocitySlider; }
    lv_obj_t* getOctaveValueLabel() const { return octaveValueLabel; }
    lv_obj_t* getDurationValueLabel() const { return durationValueLabel; }
    lv_obj_t* getVelocityValueLabel() const { return velocityValueLabel; }

private:
    static void onSelectionChanged(lv_observer_t* observer, lv_subject_t* subject);
    static void onProjectEdited(lv_observer_t* observer, lv_subject_t* subject);
    // Records the keyboard's own edit of the selected note, which it already shows.
    void recordNoteEdit();
    static void onSizeChanged(lv_event_t* event);
    void fitToWidth();
    int widestBlackLabel() const;
    lv_obj_t* createBox(int boxWidth, int boxHeight, int boxX, const char* title, lv_align_t titleAlign, int titleX);
    lv_obj_t* createValueLabel(lv_obj_t* box, const char* text);
    void createOctaveBox();
    SliderWidget* createSlider(lv_obj_t* box, int orientation, int min, int max, int value, int sliderX, int sliderY,
                               int sliderWidth, int sliderHeight);
    void buildKeyboard(lv_obj_t* parent, int x, int y, int width, int height);
    NoteKeyWidget* createKey(lv_obj_t* parent, bool black, int semitone, int octaveOffset, const char* name);
    void rebuildKeys();
    void refresh(bool followNote);
    void showNoSelection();
    void followOctaveOf(const Note& note);
    void highlightKeys();
    void refreshOctaveLabel();
    void onKeyClicked(uint8_t midi);
    void onOctaveChanged(int value);
    void onDurationChanged(int value);
    void onVelocityChanged(int value);
    void sendNoteUpdated();

    SliderWidget* octaveSlider = nullptr;
    SliderWidget* durationSlider = nullptr;
    SliderWidget* velocitySlider = nullptr;
    lv_obj_t* octaveValueLabel = nullptr;
    lv_obj_t* durationValueLabel = nullptr;
    lv_obj_t* velocityValueLabel = nullptr;
    std::vector<NoteKeyWidget*> whiteKeys;
    std::vector<NoteKeyWidget*> blackKeys;
    int octave = 3;
    int highlightedMidi = -1;
    lv_obj_t* durationBox = nullptr;
    lv_obj_t* velocityBox = nullptr;
    // The content width the boxes and keys were last fitted to.
    int fittedWidth = -1;
    lv_obj_t* keysParent = nullptr;
    int keysX = 0;
    int keysY = 0;
    int keysWidth = 0;
    int keysHeight = 0;
    lv_observer_t* noteObserver = nullptr;
    lv_observer_t* subdivisionObserver = nullptr;
    lv_observer_t* circleObserver = nullptr;
    lv_observer_t* editObserver = nullptr;
    bool recordingOwnEdit = false;
};

} // namespace GUI::V3
