/*
 * Checks that the sequencer's keyboard panel stays inert while no note is selected, follows the
 * selected note's pitch, duration and velocity, and writes key and slider edits back to the model
 * and the engine channel. Each test builds a keyboard on the fixture's screen through makeKeyboard
 * and then drives the shared model's selection. It clicks through the fixture's pointer, then
 * reads the widgets back and inspects the messages collected in channel.sent. Keys are found and
 * compared by their label text, so highlightedKeys and keyNamed both walk the white keys before
 * the black ones. A note's fields must be written before the note is selected, since the keyboard
 * learns of them only through the selection notification.
 */
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <lv_test_hooks.h>
#include <lvgl.h>
#include <nlohmann/json.hpp>

#include "gui/LVGL/LayoutConstants.hpp"
#include "gui/LVGL/v3/Screen/SequencerScreen/Component/KeyboardComponent.hpp"
#include "gui/LVGL/v3/Widget/NoteKeyWidget.hpp"
#include "gui/LVGL/v3/Widget/SliderWidget.hpp"
#include "support/ComponentFixture.hpp"

using GUI::V3::KeyboardComponent;
using GUI::V3::Note;
using GUI::V3::NoteKeyWidget;
using nlohmann::json;

namespace {

class KeyboardComponentTest : public TestSupport::ComponentFixture {
protected:
    // Builds a keyboard and then empties the channel, so each test sees only the messages its own
    // actions cause and none sent during init.
    std::unique_ptr<KeyboardComponent> makeKeyboard()
    {
        auto keyboard = std::make_unique<KeyboardComponent>();
        keyboard->init(screen);
        channel.sent.clear();
        return keyboard;
    }

    // Note n of the first subdivision of the current circle.
    static Note& note(int n)
    {
        return model().getProject().patterns[0].sequences[0].circles[0].subdivisions[0].notes[static_cast<size_t>(n)];
    }

    // Keys are identified by their label text, such as "C#4", throughout these tests.
    static std::string labelOf(const NoteKeyWidget* key) { return lv_label_get_text(key->getLabel()); }
    static std::string text(lv_obj_t* label) { return lv_label_get_text(label); }

    // Collects the labels of highlighted keys, white keys first and then black keys in their
    // stored order; the vector comparisons in the tests depend on that order.
    static std::vector<std::string> highlightedKeys(const KeyboardComponent& keyboard)
    {
        std::vector<std::string> names;
        for (const auto* keys : {&keyboard.getWhiteKeys(), &keyboard.getBlackKeys()}) {
            for (const NoteKeyWidget* key : *keys) {
                if (key->isHighlighted()) {
                    names.push_back(labelOf(key));
                }
            }
        }
        return names;
    }

    // Gives the first key, white before black, whose label matches, or nullptr when no key carries
    // the name, as for a note outside the two shown octaves.
    static NoteKeyWidget* keyNamed(const KeyboardComponent& keyboard, const std::string& name)
    {
        for (const auto* keys : {&keyboard.getWhiteKeys(), &keyboard.getBlackKeys()}) {
            for (NoteKeyWidget* key : *keys) {
                if (labelOf(key) == name) {
                    return key;
                }
            }
        }
        return nullptr;
    }
};

TEST_F(KeyboardComponentTest, WithoutASelectedNoteEverythingIsInert)
{
    auto keyboard = makeKeyboard();
    // With no selection the value labels show "--" and the three sliders are dimmed to an opacity
    // of 102 out of 255.
    EXPECT_EQ(text(keyboard->getDurationValueLabel()), "--");
    EXPECT_EQ(text(keyboard->getVelocityValueLabel()), "--");
    for (auto* slider : {keyboard->getOctaveSlider(), keyboard->getDurationSlider(), keyboard->getVelocitySlider()}) {
        EXPECT_EQ(lv_obj_get_style_opa(slider->getSlider(), LV_PART_MAIN), 102);
    }
    // Two octaves are drawn: 7 white and 5 black keys each.
    ASSERT_EQ(keyboard->getWhiteKeys().size(), 14U);
    ASSERT_EQ(keyboard->getBlackKeys().size(), 10U);
    for (const auto* keys : {&keyboard->getWhiteKeys(), &keyboard->getBlackKeys()}) {
        for (const NoteKeyWidget* key : *keys) {
            EXPECT_FALSE(lv_obj_has_flag(key->getObject(), LV_OBJ_FLAG_CLICKABLE));
        }
    }
    for (const NoteKeyWidget* key : keyboard->getWhiteKeys()) {
        EXPECT_EQ(lv_obj_get_style_opa(key->getObject(), LV_PART_MAIN), 178);
    }
    // Black keys are dimmed opaque, so the white keys' borders do not show
    // through them: #1A1A1A at 178 / 255 over the white keys' #F0F0F0.
    for (const NoteKeyWidget* key : keyboard->getBlackKeys()) {
        EXPECT_EQ(lv_obj_get_style_opa(key->getObject(), LV_PART_MAIN), LV_OPA_COVER);
        // Worked per channel: 0x1A (26) times 178/255 plus 0xF0 (240) times 77/255 gives about 18
        // + 72 = 90, which is 0x5A; the mask drops the alpha byte.
        EXPECT_EQ(lv_color_to_u32(lv_obj_get_style_bg_color(key->getObject(), LV_PART_MAIN)) & 0xFFFFFFU, 0x5A5A5AU);
    }
    EXPECT_TRUE(highlightedKeys(*keyboard).empty());
    // Neither a key click nor a slider click may edit anything while no note is selected, so the
    // channel must stay empty.
    click(keyNamed(*keyboard, "D4")->getObject());
    lv_test_pointer_click(pointer, 350, 30); // on the velocity slider
    EXPECT_TRUE(channel.sent.empty());
}

// One expected outcome per selected note: the octave the keyboard ends on, whether its keys were
// recreated, which keys light, the first and last white labels, and the duration slider's position
// and label.
struct SelectionCase {
    const char* name;
    uint8_t midi;
    uint8_t durationStep;
    int octave;
    bool rebuilt;
    std::vector<std::string> highlighted;
    const char* firstWhite;
    const char* lastWhite;
    int durationSlider;
    const char* durationLabel;
};

TEST_F(KeyboardComponentTest, TheKeysFollowTheSelectedNote)
{
    // Octave o shows C(o) to B(o+1), with C4 being MIDI 60. MIDI 60 already lies in the starting
    // octave 3, so the keys stay. 96 is C7, outside C3..B4, so the octave moves to 7. 10 lies
    // below every octave, so the keyboard stops at octave 1 with nothing lit. Durations 1, 4 and
    // 16 sit at slider positions 0, 2 and 4, while a step of 3 keeps its own "1/3" label.
    const std::vector<SelectionCase> cases = {
        {"MIDI 60 lies in octaves 3 and 4", 60, 1, 3, false, {"C4"}, "C3", "B4", 0, "1/1"},
        {"MIDI 96 moves to octave 7", 96, 4, 7, true, {"C7"}, "C7", "B8", 2, "1/4"},
        {"MIDI 10 moves to octave 1 and shows no key", 10, 16, 1, true, {}, "C1", "B2", 4, "1/16"},
        {"a step outside the table", 61, 3, 3, false, {"C#4"}, "C3", "B4", 2, "1/3"},
    };
    for (const SelectionCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The note is written before the keyboard exists and before the selection, so the keyboard
        // learns of it only through selectNote's notification.
        note(1) = Note{.active = true, .value = c.midi, .velocity = 77, .durationStep = c.durationStep};
        auto keyboard = makeKeyboard();
        // The first white key's widget pointer is kept, so that a different pointer afterwards
        // shows the keys were recreated.
        const NoteKeyWidget* before = keyboard->getWhiteKeys().front();
        model().selectNote(0, 1);
        EXPECT_EQ(keyboard->getOctave(), c.octave);
        EXPECT_EQ(keyboard->getOctaveSlider()->getValue(), c.octave);
        EXPECT_EQ(text(keyboard->getOctaveValueLabel()), std::to_string(c.octave));
        EXPECT_EQ(keyboard->getWhiteKeys().front() != before, c.rebuilt);
        EXPECT_EQ(labelOf(keyboard->getWhiteKeys().front()), c.firstWhite);
        EXPECT_EQ(labelOf(keyboard->getWhiteKeys().back()), c.lastWhite);
        EXPECT_EQ(highlightedKeys(*keyboard), c.highlighted);
        EXPECT_EQ(keyboard->getDurationSlider()->getValue(), c.durationSlider);
        EXPECT_EQ(text(keyboard->getDurationValueLabel()), c.durationLabel);
        EXPECT_EQ(keyboard->getVelocitySlider()->getValue(), 77);
        EXPECT_EQ(text(keyboard->getVelocityValueLabel()), "77");
        EXPECT_TRUE(keyboard->getVelocitySlider()->isEnabled());
        // Selecting a note only displays it; nothing is sent.
        EXPECT_TRUE(channel.sent.empty());
        // Clears the selection so the next case starts again from no selected note.
        model().clearNoteSelection();
    }
}

TEST_F(KeyboardComponentTest, InOctaveEightTheKeysAbove127AreDisabled)
{
    // 120 would fall in octave 9, yet the keyboard stops at octave 8, showing C8 (108) to B9
    // (131).
    note(0).value = 120;
    auto keyboard = makeKeyboard();
    model().selectNote(0, 0);
    ASSERT_EQ(keyboard->getOctave(), 8);
    // These keys would be MIDI 128 to 131, past MIDI's top of 127, so they must be disabled and
    // unclickable.
    for (const char* name : {"G#9", "A9", "A#9", "B9"}) {
        SCOPED_TRACE(name);
        const NoteKeyWidget* key = keyNamed(*keyboard, name);
        ASSERT_NE(key, nullptr);
        EXPECT_GE(key->getMidiNote(), 128);
        EXPECT_FALSE(key->isEnabled());
        EXPECT_FALSE(lv_obj_has_flag(key->getObject(), LV_OBJ_FLAG_CLICKABLE));
    }
    const NoteKeyWidget* g9 = keyNamed(*keyboard, "G9");
    EXPECT_EQ(g9->getMidiNote(), 127);
    EXPECT_TRUE(g9->isEnabled());
}

TEST_F(KeyboardComponentTest, ClickingD4SetsTheNoteAndTellsTheEngine)
{
    // The note is inactive on purpose: the message must still carry active false, showing that a
    // key click changes only the pitch.
    note(2) = Note{.active = false, .value = 60, .velocity = 64, .durationStep = 8};
    model().selectCircle(0);
    auto keyboard = makeKeyboard();
    model().selectNote(0, 2);
    click(keyNamed(*keyboard, "D4")->getObject());
    // D4 is MIDI 62, two semitones above C4 at 60.
    EXPECT_EQ(note(2).value, 62);
    EXPECT_EQ(highlightedKeys(*keyboard), std::vector<std::string>{"D4"});
    // The payload names the note by track, circle, subdivision and note index, and carries its
    // full state after the edit.
    const json expected = {{"track", 0}, {"circle", 0},       {"subdivision", 0}, {"note", 2},
                           {"midi", 62}, {"durationStep", 8}, {"velocity", 64},   {"active", false}};
    EXPECT_EQ(channel.sent, (std::vector<json>{{{"type", "NoteUpdated"}, {"data", expected}}}));
}

TEST_F(KeyboardComponentTest, MovingTheVelocitySliderTo90SendsAndShowsIt)
{
    auto keyboard = makeKeyboard();
    model().selectNote(0, 3);
    lv_obj_t* slider = keyboard->getVelocitySlider()->getSlider();
    lv_obj_update_layout(slider);
    lv_area_t area;
    lv_obj_get_coords(slider, &area);
    const int32_t width = area.x2 - area.x1 + 1;
    // Maps velocity 90 onto the slider's width over a span of 127; the +63 rounds the division to
    // the nearest pixel. For example, a width of 254 puts the click 180 pixels from the left edge.
    lv_test_pointer_click(pointer, area.x1 + (90 * width + 63) / 127, (area.y1 + area.y2) / 2);
    ASSERT_EQ(keyboard->getVelocitySlider()->getValue(), 90);
    EXPECT_EQ(note(3).velocity, 90);
    EXPECT_EQ(text(keyboard->getVelocityValueLabel()), "90");
    // Exactly one NoteUpdated message is expected for the click.
    const std::vector<json> sent = channel.dataOf("NoteUpdated");
    ASSERT_EQ(sent.size(), 1U);
    EXPECT_EQ(sent[0]["velocity"], 90);
    EXPECT_EQ(sent[0]["note"], 3);
}

TEST_F(KeyboardComponentTest, TheOctaveSliderRebuildsTheKeysAndKeepsTheirStates)
{
    auto keyboard = makeKeyboard();
    model().selectNote(0, 0);
    lv_obj_t* slider = keyboard->getOctaveSlider()->getSlider();
    lv_obj_update_layout(slider);
    lv_area_t area;
    lv_obj_get_coords(slider, &area);
    // The octave slider runs upward, so a click one pixel below its top edge picks its highest
    // octave, 8.
    lv_test_pointer_click(pointer, (area.x1 + area.x2) / 2, area.y1 + 1); // the top: octave 8
    EXPECT_EQ(keyboard->getOctave(), 8);
    EXPECT_EQ(text(keyboard->getOctaveValueLabel()), "8");
    EXPECT_EQ(labelOf(keyboard->getWhiteKeys().front()), "C8");
    // The selected note is MIDI 60 (C4), outside C8..B9, so no key lights.
    EXPECT_TRUE(highlightedKeys(*keyboard).empty());
    EXPECT_FALSE(keyNamed(*keyboard, "B9")->isEnabled());
    EXPECT_TRUE(keyNamed(*keyboard, "C8")->isEnabled());
    // Changing the octave only changes the view, so nothing is sent.
    EXPECT_TRUE(channel.sent.empty());
}

TEST_F(KeyboardComponentTest, ASelectionPastTheListsChangesAndSendsNothing)
{
    auto keyboard = makeKeyboard();
    // Note 9 and subdivision 5 lie past the model's lists, so these selections must leave the
    // keyboard on note 0.
    model().selectNote(0, 0);
    model().selectNote(0, 9);
    model().selectNote(5, 0);
    click(keyNamed(*keyboard, "D4")->getObject());
    EXPECT_EQ(note(0).value, 60);
    EXPECT_TRUE(channel.sent.empty());
    // Note 0 keeps MIDI 60, so C4 stays lit.
    EXPECT_EQ(highlightedKeys(*keyboard), std::vector<std::string>{"C4"});
}

// In a column as wide as the keyboard's panel at 800 x 480 (440 inside its
// border). Black keys are 3/5 of a white key, or wider when their names need it.
TEST_F(KeyboardComponentTest, KeyLayoutOfTheDefaultPanel)
{
    // The column gives the keyboard a parent exactly as wide as the panel's inside, with no
    // padding or border, so the positions below match the real screen.
    lv_obj_t* column = lv_obj_create(screen);
    lv_obj_set_size(column, GUI::SEQUENCER_PANEL_INNER_WIDTH + 2, 300);
    lv_obj_set_style_pad_all(column, 0, LV_PART_MAIN);
    lv_obj_set_style_border_width(column, 0, LV_PART_MAIN);
    auto keyboard = std::make_unique<KeyboardComponent>();
    keyboard->init(column);
    int widestName = 0;
    for (const NoteKeyWidget* key : keyboard->getBlackKeys()) {
        widestName = std::max(widestName, static_cast<int>(lv_obj_get_width(key->getLabel())));
    }
    // Mirrors the black-key width rule: the widest label plus 4, kept between 16 and 27 pixels, 27
    // being a white key's width.
    const int blackWidth = std::min(std::max(16, widestName + 4), 27);
    const NoteKeyWidget* c3 = keyboard->getWhiteKeys()[0];
    const NoteKeyWidget* d3 = keyboard->getWhiteKeys()[1];
    const NoteKeyWidget* cSharp3 = keyboard->getBlackKeys()[0];
    EXPECT_EQ(lv_obj_get_x(c3->getObject()), 56);
    EXPECT_EQ(lv_obj_get_y(c3->getObject()), 52);
    EXPECT_EQ(lv_obj_get_width(c3->getObject()), 27);
    EXPECT_EQ(lv_obj_get_height(c3->getObject()), 129);
    // D3 starts right after C3: 56 + 27 = 83.
    EXPECT_EQ(lv_obj_get_x(d3->getObject()), 83);
    // C#3 is centred on the C3/D3 boundary at x 83.
    EXPECT_EQ(lv_obj_get_x(cSharp3->getObject()), 83 - blackWidth / 2);
    EXPECT_EQ(lv_obj_get_width(cSharp3->getObject()), blackWidth);
    EXPECT_EQ(lv_obj_get_height(cSharp3->getObject()), 77);
    EXPECT_EQ(lv_obj_get_height(keyboard->getObject()), 214);
}

TEST_F(KeyboardComponentTest, ADeletedKeyboardNoLongerFollowsTheSelection)
{
    // Counts live LVGL objects before building, so the reset can be checked to free every object
    // the keyboard created.
    const size_t before = lv_test_live_object_count();
    auto keyboard = makeKeyboard();
    keyboard.reset();
    EXPECT_EQ(lv_test_live_object_count(), before);
    // These selection changes would reach a keyboard still observing the model; after the reset
    // nothing may be sent.
    model().selectNote(0, 1);
    model().selectCircle(0);
    EXPECT_TRUE(channel.sent.empty());
}

} // namespace
