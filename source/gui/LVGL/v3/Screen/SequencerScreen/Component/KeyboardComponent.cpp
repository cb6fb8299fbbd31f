/*
 * Edits the selected note through a two-octave keyboard, an octave box with a vertical slider, and
 * duration and velocity sliders. Selection subjects and project edits call refresh, which finds
 * the note through ProjectData's selection, sets the sliders and labels to its values and
 * highlights its key; when no note is selected it disables every control and shows "--". Key
 * clicks and slider moves write into the note, record an edit that the keyboard's own observer
 * skips, and send a NoteUpdated message. Keys are the only entries in `widgets`: refresh,
 * highlightKeys and rebuildKeys cast or delete them all as keys, so the sliders are held apart and
 * deleted by the destructor.
 */
#include "gui/LVGL/v3/Screen/SequencerScreen/Component/KeyboardComponent.hpp"

#include <algorithm>
#include <string>

#include "common/Events.hpp"
#include "gui/LVGL/LayoutConstants.hpp"
#include "gui/LVGL/v3/ProjectData.hpp"
#include "gui/LVGL/v3/Widget/NoteKeyWidget.hpp"
#include "gui/LVGL/v3/Widget/SliderWidget.hpp"
#include "gui/LVGL/v3/utils/BoxStyle.hpp"
#include "gui/LVGL/v3/utils/FontManager.hpp"

namespace GUI::V3 {

namespace {

constexpr int kOctaveBoxWidth = 56;
constexpr int kSliderBoxHeight = 52;
// Keys whose MIDI number would pass this are built disabled.
constexpr int kHighestMidi = 127;
constexpr std::size_t kDefaultDurationIndex = 2;
// A key's border and a pixel of air each side of its name.
constexpr int kKeyFrame = 2;

// The semitone of each white key within its octave, in the same order as kWhiteNames.
constexpr std::array<int, 7> kWhiteSemitones = {0, 2, 4, 5, 7, 9, 11};
constexpr std::array<const char*, 7> kWhiteNames = {"C", "D", "E", "F", "G", "A", "B"};
// Black key j sits on the boundary after white key kBlackSlots[j] of its octave.
constexpr std::array<int, 5> kBlackSlots = {0, 1, 3, 4, 5};
// Semitones of the black keys, paired by index with kBlackNames and kBlackSlots.
constexpr std::array<int, 5> kBlackSemitones = {1, 3, 6, 8, 10};
constexpr std::array<const char*, 5> kBlackNames = {"C#", "D#", "F#", "G#", "A#"};

template <typename T> T* elementAt(std::vector<T>& list, int index)
{
    // Both a negative index and one past the end give null, so a stale selection index cannot read
    // out of bounds.
    return index >= 0 && static_cast<std::size_t>(index) < list.size() ? &list[static_cast<std::size_t>(index)]
                                                                       : nullptr;
}

// The selected note, or null when none is selected or an index is out of range.
Note* selectedNote()
{
    ProjectData* data = ProjectData::getInstance();
    if (!data->hasNoteSelection()) {
        return nullptr;
    }
    Circle* circle = data->getCurrentCircle();
    if (circle == nullptr) {
        return nullptr;
    }
    const SelectionState& selection = data->getSelection();
    // The subdivision and note indices come from the selection and are checked against this
    // circle's vectors.
    Subdivision* subdivision = elementAt(circle->subdivisions, selection.subdivisionIndex);
    return subdivision != nullptr ? elementAt(subdivision->notes, selection.noteIndex) : nullptr;
}

void makeBox(lv_obj_t* box)
{
    applyBoxStyle(box, {.background = 0xE0E0E0, .border = 0xB0B0B0});
}

std::string durationText(int step)
{
    // For example, a step of 8 gives "1/8".
    return "1/" + std::to_string(step);
}

} // namespace

KeyboardComponent::~KeyboardComponent()
{
    // The observed subjects outlive this component, so their observers are detached before
    // anything is deleted.
    for (lv_observer_t* observer : {noteObserver, subdivisionObserver, circleObserver, editObserver}) {
        if (observer != nullptr) {
            lv_observer_remove(observer);
        }
    }
    // The sliders are not in `widgets` and are freed here; the key lists only alias pointers held
    // in `widgets`.
    delete octaveSlider;
    delete durationSlider;
    delete velocitySlider;
    whiteKeys.clear();
    blackKeys.clear();
    deleteWidgetsAndRoot();
}

void KeyboardComponent::init(lv_obj_t* parent)
{
    root = lv_obj_create(parent);
    lv_obj_set_size(root, lv_pct(100), KEYBOARD_HEIGHT);
    lv_obj_set_pos(root, 0, 0);
    applyBoxStyle(root, {.background = 0xCCCCCC, .border = 0xB0B0B0});

    createOctaveBox();

    // Arguments are width, height and x: the box starts 0 wide at x 56, and fitToWidth later gives
    // it its width.
    durationBox = createBox(0, kSliderBoxHeight, kOctaveBoxWidth, "Duration", LV_ALIGN_TOP_LEFT, 8);
    durationValueLabel = createValueLabel(durationBox, "1/4");
    // The range is the index into durationSteps, not the step itself.
    durationSlider = createSlider(durationBox, 0, 0, static_cast<int>(durationSteps.size() - 1),
                                  static_cast<int>(kDefaultDurationIndex), 10, 22, 0, 16);
    durationSlider->setOnValueChanged([this](int value) {
        onDurationChanged(value);
    });

    // Shares the duration box's place until fitToWidth moves it to the right half.
    velocityBox = createBox(0, kSliderBoxHeight, kOctaveBoxWidth, "Velocity", LV_ALIGN_TOP_LEFT, 8);
    velocityValueLabel = createValueLabel(velocityBox, "100");
    // Velocity runs from 0 to 127 and starts at 100, matching the label "100".
    velocitySlider = createSlider(velocityBox, 0, 0, 127, 100, 10, 22, 0, 16);
    velocitySlider->setOnValueChanged([this](int value) {
        onVelocityChanged(value);
    });

    // The keys sit below the slider boxes and right of the octave box, and their width is set in
    // fitToWidth.
    keysParent = root;
    keysX = kOctaveBoxWidth;
    keysY = kSliderBoxHeight;
    keysHeight = KEYBOARD_HEIGHT - kSliderBoxHeight;
    fitToWidth();
    lv_obj_add_event_cb(root, onSizeChanged, LV_EVENT_SIZE_CHANGED, this);

    SelectionState& selection = ProjectData::getInstance()->getSelection();
    circleObserver = lv_subject_add_observer(&selection.circleSubject, onSelectionChanged, this);
    subdivisionObserver = lv_subject_add_observer(&selection.subdivisionSubject, onSelectionChanged, this);
    noteObserver = lv_subject_add_observer(&selection.noteSubject, onSelectionChanged, this);
    editObserver = lv_subject_add_observer(&ProjectData::getInstance()->getEditedSubject(), onProjectEdited, this);
    // Shows the current selection without moving the octave.
    refresh(false);
}

void KeyboardComponent::onSizeChanged(lv_event_t* event)
{
    static_cast<KeyboardComponent*>(lv_event_get_user_data(event))->fitToWidth();
}

// The boxes and the keys share the width the layout gives the keyboard: the
// screen decides it, after init, from the column the keyboard stands in.
void KeyboardComponent::fitToWidth()
{
    const int available = lv_obj_get_content_width(root);
    // Size events that leave the width as it was skip rebuilding every key.
    if (available == fittedWidth) {
        return;
    }
    fittedWidth = available;
    // A content width of 756 gives keysWidth 700 and half 350: the duration box is 350 wide with a
    // 330-pixel slider, and the velocity box stands at x 406, 350 wide.
    keysWidth = std::max(available - kOctaveBoxWidth, 0);
    const int half = keysWidth / 2;
    lv_obj_set_width(durationBox, half);
    durationSlider->setSize(std::max(half - 20, 0), 16);
    durationSlider->update();
    lv_obj_set_pos(velocityBox, half + kOctaveBoxWidth, 0);
    lv_obj_set_width(velocityBox, keysWidth - half);
    velocitySlider->setSize(std::max(keysWidth - half - 20, 0), 16);
    velocitySlider->update();
    rebuildKeys();
    // New keys start unhighlighted, so the selection is applied to them again.
    refresh(false);
}

void KeyboardComponent::onSelectionChanged(lv_observer_t* observer, lv_subject_t* /*subject*/)
{
    // A change of selection moves the octave to the note's octave when the note lies outside the
    // shown pair.
    static_cast<KeyboardComponent*>(lv_observer_get_user_data(observer))->refresh(true);
}

void KeyboardComponent::onProjectEdited(lv_observer_t* observer, lv_subject_t* /*subject*/)
{
    auto* keyboard = static_cast<KeyboardComponent*>(lv_observer_get_user_data(observer));
    // The keyboard's own edits change only what it already shows.
    if (!keyboard->recordingOwnEdit) {
        keyboard->refresh(true);
    }
}

void KeyboardComponent::recordNoteEdit()
{
    // onProjectEdited reads this flag during the notification, so it affects only observers that
    // recordEdit notifies before it returns.
    recordingOwnEdit = true;
    ProjectData::getInstance()->recordEdit();
    recordingOwnEdit = false;
}

lv_obj_t* KeyboardComponent::createBox(int boxWidth, int boxHeight, int boxX, const char* title, lv_align_t titleAlign,
                                       int titleX)
{
    lv_obj_t* box = lv_obj_create(root);
    lv_obj_set_size(box, boxWidth, boxHeight);
    // Every box stands at y 0 in the root; only the velocity box is moved after creation.
    lv_obj_set_pos(box, boxX, 0);
    makeBox(box);
    lv_obj_t* titleLabel = lv_label_create(box);
    lv_label_set_text(titleLabel, title);
    lv_obj_set_style_text_font(titleLabel, FontManager::getFont14(), LV_PART_MAIN);
    lv_obj_set_style_text_color(titleLabel, lv_color_hex(0x505050), LV_PART_MAIN);
    lv_obj_align(titleLabel, titleAlign, titleX, 4);
    return box;
}

lv_obj_t* KeyboardComponent::createValueLabel(lv_obj_t* box, const char* text)
{
    lv_obj_t* label = lv_label_create(box);
    lv_label_set_text(label, text);
    lv_obj_set_style_text_font(label, FontManager::getFont14(), LV_PART_MAIN);
    lv_obj_set_style_text_color(label, lv_color_hex(0x1A1A1A), LV_PART_MAIN);
    lv_obj_align(label, LV_ALIGN_TOP_RIGHT, -8, 4);
    return label;
}

void KeyboardComponent::createOctaveBox()
{
    // Spans the keyboard's full height at x 0, left of the slider boxes and the keys.
    lv_obj_t* box = createBox(kOctaveBoxWidth, KEYBOARD_HEIGHT, 0, "Octave", LV_ALIGN_TOP_MID, 0);

    lv_obj_t* valueBox = lv_obj_create(box);
    lv_obj_set_size(valueBox, 36, 36);
    lv_obj_align(valueBox, LV_ALIGN_TOP_MID, 0, 22);
    lv_obj_set_style_bg_color(valueBox, lv_color_hex(0xCCCCCC), LV_PART_MAIN);
    lv_obj_set_style_border_width(valueBox, 1, LV_PART_MAIN);
    lv_obj_set_style_border_color(valueBox, lv_color_hex(0x808080), LV_PART_MAIN);
    lv_obj_set_style_radius(valueBox, 2, LV_PART_MAIN);
    lv_obj_set_style_pad_all(valueBox, 0, LV_PART_MAIN);
    lv_obj_remove_flag(valueBox, LV_OBJ_FLAG_SCROLLABLE);

    octaveValueLabel = lv_label_create(valueBox);
    lv_obj_set_style_text_font(octaveValueLabel, FontManager::getFont26(), LV_PART_MAIN);
    lv_obj_set_style_text_color(octaveValueLabel, lv_color_hex(0x1A1A1A), LV_PART_MAIN);
    lv_obj_center(octaveValueLabel);
    refreshOctaveLabel();

    // A vertical slider from y 64, its height chosen so that it ends 10 pixels above the box's
    // bottom.
    octaveSlider = createSlider(box, 1, kMinOctave, kMaxOctave, octave, 19, 64, 18, KEYBOARD_HEIGHT - 74);
    octaveSlider->setOnValueChanged([this](int value) {
        onOctaveChanged(value);
    });
}

SliderWidget* KeyboardComponent::createSlider(lv_obj_t* box, int orientation, int min, int max, int value, int sliderX,
                                              int sliderY, int sliderWidth, int sliderHeight)
{
    auto* slider = new SliderWidget();
    slider->setOrientation(orientation);
    // The slider is created before its range, value, position and size are applied, and update()
    // shows them.
    slider->init(box);
    slider->setRange(min, max);
    slider->setValue(value);
    slider->setPosition(sliderX, sliderY);
    slider->setSize(sliderWidth, sliderHeight);
    slider->update();
    return slider;
}

void KeyboardComponent::buildKeyboard(lv_obj_t* parent, int x, int y, int width, int height)
{
    keysParent = parent;
    keysX = x;
    keysY = y;
    keysWidth = width;
    keysHeight = height;
    // Fourteen white keys share the width, and any remainder is left empty: a width of 700 gives
    // keys 50 wide, and a height of 150 gives keys 120 tall.
    const int keyWidth = width / 14;
    const int keyHeight = static_cast<int>(height * 0.8);
    const int blackWidth
        = std::clamp(std::max(keyWidth * 3 / 5, widestBlackLabel() + 2 * kKeyFrame), 8, std::max(keyWidth, 8));
    const int blackHeight = std::max(keyHeight * 3 / 5, 20);

    for (int octaveOffset = 0; octaveOffset < 2; ++octaveOffset) {
        for (std::size_t i = 0; i < kWhiteSemitones.size(); ++i) {
            NoteKeyWidget* key = createKey(parent, false, kWhiteSemitones[i], octaveOffset, kWhiteNames[i]);
            key->setSize(keyWidth, keyHeight);
            key->setPosition(x + keyWidth * (7 * octaveOffset + static_cast<int>(i)), y);
            whiteKeys.push_back(key);
        }
    }
    // After the white keys, so that they lie on top.
    for (int octaveOffset = 0; octaveOffset < 2; ++octaveOffset) {
        for (std::size_t j = 0; j < kBlackSemitones.size(); ++j) {
            NoteKeyWidget* key = createKey(parent, true, kBlackSemitones[j], octaveOffset, kBlackNames[j]);
            key->setSize(blackWidth, blackHeight);
            // Centred on the boundary after white key kBlackSlots[j]: for F# in the first octave,
            // with keys 50 wide, (1 + 3) * 50 - 15 puts it across the F and G border.
            key->setPosition((7 * octaveOffset + 1 + kBlackSlots[j]) * keyWidth + x - blackWidth / 2, y);
            blackKeys.push_back(key);
        }
    }
}

// The widest name a black key of the shown octaves carries, in its font.
int KeyboardComponent::widestBlackLabel() const
{
    int widest = 0;
    for (int octaveOffset = 0; octaveOffset < 2; ++octaveOffset) {
        for (const char* name : kBlackNames) {
            // Names such as "C#4" depend on the octave, so the width is measured again on each
            // rebuild.
            const std::string text = name + std::to_string(octave + octaveOffset);
            lv_point_t size{};
            lv_text_get_size(&size, text.c_str(), FontManager::getFont8(), NoteKeyWidget::kBlackNameLetterSpace, 0,
                             LV_COORD_MAX, LV_TEXT_FLAG_NONE);
            widest = std::max(widest, static_cast<int>(size.x));
        }
    }
    return widest;
}

NoteKeyWidget* KeyboardComponent::createKey(lv_obj_t* parent, bool black, int semitone, int octaveOffset,
                                            const char* name)
{
    const int octaveNumber = octave + octaveOffset;
    // C4 gives 12 * 5 + 0 = 60; in octave 9, G is 127 and G# would be 128, which the check below
    // disables.
    const int midi = 12 * (octaveNumber + 1) + semitone;
    auto* key = new NoteKeyWidget();
    key->init(parent);
    key->setNote(black, static_cast<uint8_t>(midi), name + std::to_string(octaveNumber));
    key->setOnClick([this](uint8_t clicked) {
        onKeyClicked(clicked);
    });
    if (midi > kHighestMidi) {
        key->setEnabled(false);
    }
    widgets.push_back(key);
    return key;
}

void KeyboardComponent::rebuildKeys()
{
    // Deletes every key, since `widgets` holds nothing else, and the key lists are cleared so they
    // keep no freed pointers.
    for (IWidget* widget : widgets) {
        delete widget;
    }
    widgets.clear();
    whiteKeys.clear();
    blackKeys.clear();
    // keysParent is still null if this runs before init has set it.
    if (keysParent != nullptr) {
        buildKeyboard(keysParent, keysX, keysY, keysWidth, keysHeight);
    }
}

void KeyboardComponent::refresh(bool followNote)
{
    if (!ProjectData::getInstance()->hasNoteSelection()) {
        showNoSelection();
        return;
    }
    const Note* note = selectedNote();
    if (note == nullptr) {
        // A selection whose indices no longer match a note leaves the controls exactly as they
        // were.
        return;
    }
    highlightedMidi = note->value;
    if (followNote) {
        followOctaveOf(*note);
    }
    for (SliderWidget* slider : {octaveSlider, durationSlider, velocitySlider}) {
        slider->setEnabled(true);
    }
    for (IWidget* widget : widgets) {
        auto* key = static_cast<NoteKeyWidget*>(widget);
        // Keys turned off by showNoSelection come back, all but those above MIDI 127.
        key->setEnabled(key->getMidiNote() <= kHighestMidi);
    }
    const auto step = std::find(durationSteps.begin(), durationSteps.end(), note->durationStep);
    durationSlider->setValue(step != durationSteps.end() ? static_cast<int>(step - durationSteps.begin())
                                                         : static_cast<int>(kDefaultDurationIndex));
    velocitySlider->setValue(note->velocity);
    lv_label_set_text(durationValueLabel, durationText(note->durationStep).c_str());
    lv_label_set_text(velocityValueLabel, std::to_string(note->velocity).c_str());
    highlightKeys();
}

void KeyboardComponent::showNoSelection()
{
    highlightedMidi = -1;
    for (SliderWidget* slider : {octaveSlider, durationSlider, velocitySlider}) {
        slider->setEnabled(false);
    }
    for (IWidget* widget : widgets) {
        static_cast<NoteKeyWidget*>(widget)->setEnabled(false);
    }
    lv_label_set_text(durationValueLabel, "--");
    lv_label_set_text(velocityValueLabel, "--");
    highlightKeys();
}

// Shows the octaves of a note that lies outside the two shown; the keys are
// rebuilt only when the octave changes.
void KeyboardComponent::followOctaveOf(const Note& note)
{
    // Note 60 lies in octave 4 and note 5 in octave -1; with octave 3 shown, note 60 fits the pair
    // and nothing changes.
    const int noteOctave = note.value / 12 - 1;
    if (noteOctave >= octave && noteOctave <= octave + 1) {
        return;
    }
    const int newOctave = std::clamp(noteOctave, kMinOctave, kMaxOctave);
    // Clamping can return the current octave, for a note beyond the slider's range, and then the
    // keys are kept.
    if (newOctave == octave) {
        return;
    }
    octave = newOctave;
    octaveSlider->setValue(octave);
    refreshOctaveLabel();
    rebuildKeys();
}

void KeyboardComponent::highlightKeys()
{
    for (IWidget* widget : widgets) {
        auto* key = static_cast<NoteKeyWidget*>(widget);
        // When highlightedMidi is -1 no key matches, so every highlight is cleared.
        key->setHighlighted(key->getMidiNote() == highlightedMidi);
    }
}

void KeyboardComponent::refreshOctaveLabel()
{
    lv_label_set_text(octaveValueLabel, std::to_string(octave).c_str());
}

void KeyboardComponent::onKeyClicked(uint8_t midi)
{
    Note* note = selectedNote();
    if (note == nullptr) {
        return;
    }
    note->value = midi;
    recordNoteEdit();
    // The highlight is set here, because the keyboard's own edit does not trigger refresh.
    highlightedMidi = midi;
    highlightKeys();
    sendNoteUpdated();
}

void KeyboardComponent::onOctaveChanged(int value)
{
    octave = std::clamp(value, kMinOctave, kMaxOctave);
    refreshOctaveLabel();
    rebuildKeys();
    // A note outside the new octaves stays unfollowed, since refresh is told not to move the
    // octave.
    refresh(false);
}

void KeyboardComponent::onDurationChanged(int value)
{
    const auto index = static_cast<std::size_t>(std::clamp(value, 0, static_cast<int>(durationSteps.size() - 1)));
    const uint8_t step = durationSteps[index];
    // The label follows the slider even when no note is selected.
    lv_label_set_text(durationValueLabel, durationText(step).c_str());
    Note* note = selectedNote();
    if (note == nullptr) {
        return;
    }
    note->durationStep = step;
    recordNoteEdit();
    sendNoteUpdated();
}

void KeyboardComponent::onVelocityChanged(int value)
{
    // The clamp keeps the value within what the uint8_t note field can hold.
    const int velocity = std::clamp(value, 0, 127);
    lv_label_set_text(velocityValueLabel, std::to_string(velocity).c_str());
    Note* note = selectedNote();
    if (note == nullptr) {
        return;
    }
    note->velocity = static_cast<uint8_t>(velocity);
    recordNoteEdit();
    sendNoteUpdated();
}

void KeyboardComponent::sendNoteUpdated()
{
    const Note* note = selectedNote();
    // Without a dispatcher the note is still edited locally but nothing is sent.
    if (note == nullptr || dispatcher == nullptr) {
        return;
    }
    const SelectionState& selection = ProjectData::getInstance()->getSelection();
    // Carries the selection's indices and all four note fields, so each message describes the
    // whole note.
    dispatcher->send({{"type", Events::NoteUpdated},
                      {"data",
                       {{"track", selection.trackIndex},
                        {"circle", selection.circleIndex},
                        {"subdivision", selection.subdivisionIndex},
                        {"note", selection.noteIndex},
                        {"midi", static_cast<unsigned>(note->value)},
                        {"durationStep", static_cast<unsigned>(note->durationStep)},
                        {"velocity", static_cast<unsigned>(note->velocity)},
                        {"active", note->active}}}});
}

} // namespace GUI::V3
