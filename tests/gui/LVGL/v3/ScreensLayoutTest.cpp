// Both screens built as at start, headless, in the states a musician reaches
// (circles, subdivisions, presets, octaves), with the shipped typeface and
// with the toolkit's built-in fonts. In every state each visible clickable
// object and each visible label must lie wholly inside the window and inside
// the content area of every ancestor (the toolkit clips every child to its
// parent), and no visible label may be covered by something drawn after it.

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <lv_test_hooks.h>
#include <lvgl.h>

#include "gui/LVGL/v3/PresetLibrary.hpp"
#include "gui/LVGL/v3/ProjectData.hpp"
#include "gui/LVGL/v3/Screen/InstrumentScreen/InstrumentScreen.hpp"
#include "gui/LVGL/v3/Screen/SequencerScreen/SequencerScreen.hpp"
#include "gui/LVGL/v3/utils/FontManager.hpp"
#include "support/ComponentFixture.hpp"

using namespace GUI::V3;

namespace {

// A relative path, resolved against the working directory the test runs in.
const char* const kTypeface = "assets/fonts/Jersey25-Regular.ttf";
// A path that does not exist leaves every getter on the built-in fonts.
const char* const kNoTypeface = "assets/fonts/absent.ttf";

// Which of the two screens is loaded, updated and checked.
enum class Shown { Sequencer, Instrument };

// One parameter of the layout test. The defaults give a single circle with one subdivision of 4
// steps, no selected note and no preset.
struct LayoutState {
    std::string name;
    bool typeface = true;
    Shown shown = Shown::Sequencer;
    int circles = 1;
    int subdivisions = 1; // of the first circle
    int steps = 4; // of each of the first circle's subdivisions
    int selectedMidi = -1; // the first note takes it and is selected
    std::string preset; // the first track's preset on the instrument screen
};

// Lets gtest print a failing parameter by its name instead of as raw bytes.
void PrintTo(const LayoutState& state, std::ostream* out)
{
    *out << state.name;
}

std::string areaText(const lv_area_t& a)
{
    std::ostringstream text;
    text << "[" << a.x1 << "," << a.y1 << " - " << a.x2 << "," << a.y2 << "]";
    return text.str();
}

// lv_area_t corners are inclusive, so an inner area that touches the outer edge still counts as
// inside.
bool inside(const lv_area_t& inner, const lv_area_t& outer)
{
    return inner.x1 >= outer.x1 && inner.y1 >= outer.y1 && inner.x2 <= outer.x2 && inner.y2 <= outer.y2;
}

// Inclusive on every side: two areas that share a single pixel column or row overlap.
bool overlap(const lv_area_t& a, const lv_area_t& b)
{
    return a.x1 <= b.x2 && b.x1 <= a.x2 && a.y1 <= b.y2 && b.y1 <= a.y2;
}

lv_area_t coordsOf(const lv_obj_t* obj)
{
    lv_area_t area;
    lv_obj_get_coords(obj, &area);
    return area;
}

bool isLabel(const lv_obj_t* obj)
{
    return lv_label_get_text(obj) != nullptr;
}

bool hasText(const lv_obj_t* obj)
{
    const char* text = lv_label_get_text(obj);
    return text != nullptr && text[0] != '\0';
}

// The first text inside an object, depth first: what a user reads on it.
std::string firstText(const lv_obj_t* obj)
{
    if (hasText(obj)) {
        return lv_label_get_text(obj);
    }
    for (uint32_t i = 0; i < lv_obj_get_child_count(obj); ++i) {
        std::string text = firstText(lv_obj_get_child(obj, static_cast<int32_t>(i)));
        if (!text.empty()) {
            return text;
        }
    }
    return "";
}

// Child indexes from the screen down, so that a failure can be found in the tree.
std::string pathOf(const lv_obj_t* obj)
{
    std::string path;
    // The loop stops at the object with no parent, so the screen itself adds nothing and yields
    // "/". For example, "/2/0/1" means child 1 of child 0 of the screen's child 2.
    for (const lv_obj_t* o = obj; lv_obj_get_parent(o) != nullptr; o = lv_obj_get_parent(o)) {
        path = "/" + std::to_string(lv_obj_get_index(o)) + path;
    }
    return path.empty() ? "/" : path;
}

std::string describe(const lv_obj_t* obj)
{
    std::ostringstream text;
    std::string shown = firstText(obj);
    // Newlines become spaces, so each fault stays on one line of the report.
    for (char& c : shown) {
        c = c == '\n' ? ' ' : c;
    }
    if (isLabel(obj)) {
        text << "label \"" << shown << "\"";
    } else {
        text << (lv_obj_has_flag(obj, LV_OBJ_FLAG_CLICKABLE) ? "clickable object" : "object");
        if (!shown.empty()) {
            text << " \"" << shown << "\"";
        }
    }
    text << " " << areaText(coordsOf(obj)) << " at " << pathOf(obj);
    return text.str();
}

bool isShown(const lv_obj_t* obj)
{
    // A hidden flag or a fully transparent main opacity makes an object not shown. visit and
    // painterOver do not descend into its children either.
    return !lv_obj_has_flag(obj, LV_OBJ_FLAG_HIDDEN) && lv_obj_get_style_opa(obj, LV_PART_MAIN) > LV_OPA_TRANSP;
}

// Something in the subtree drawn over the area: a filled background or a text.
const lv_obj_t* painterOver(const lv_obj_t* obj, const lv_area_t& area)
{
    if (!isShown(obj)) {
        return nullptr;
    }
    // Only a non-transparent background or a non-empty text counts as painting. The first painter
    // found depth first is returned, and an object that paints but lies elsewhere still has its
    // children searched.
    const bool paints = lv_obj_get_style_bg_opa(obj, LV_PART_MAIN) > LV_OPA_TRANSP || hasText(obj);
    if (paints && overlap(coordsOf(obj), area)) {
        return obj;
    }
    for (uint32_t i = 0; i < lv_obj_get_child_count(obj); ++i) {
        if (const lv_obj_t* found = painterOver(lv_obj_get_child(obj, static_cast<int32_t>(i)), area)) {
            return found;
        }
    }
    return nullptr;
}

class LayoutCheck {
public:
    // The window runs from 0,0 to the screen's size less one. The layout is updated once before
    // the whole tree is walked, so every fault is gathered by the time the constructor returns.
    explicit LayoutCheck(lv_obj_t* screen) : window{0, 0, lv_obj_get_width(screen) - 1, lv_obj_get_height(screen) - 1}
    {
        lv_obj_update_layout(screen);
        visit(screen);
    }

    const std::vector<std::string>& getFaults() const { return faults; }

private:
    void visit(const lv_obj_t* obj)
    {
        if (!isShown(obj)) {
            return;
        }
        const lv_area_t area = coordsOf(obj);
        // An object of zero width or height is not checked itself, but its children still are.
        const bool sized = area.x2 >= area.x1 && area.y2 >= area.y1;
        // Only labels with text and clickable non-labels are checked. The screen is excluded
        // because it has no parent, and plain containers and empty labels are only passed through.
        const bool checked = lv_obj_get_parent(obj) != nullptr
            && (hasText(obj) || (lv_obj_has_flag(obj, LV_OBJ_FLAG_CLICKABLE) && !isLabel(obj)));
        if (checked && sized) {
            checkPlace(obj, area);
            if (isLabel(obj)) {
                checkTextFits(obj);
                checkNotCovered(obj, area);
            }
        }
        for (uint32_t i = 0; i < lv_obj_get_child_count(obj); ++i) {
            visit(lv_obj_get_child(obj, static_cast<int32_t>(i)));
        }
    }

    void checkPlace(const lv_obj_t* obj, const lv_area_t& area)
    {
        if (!inside(area, window)) {
            faults.push_back(describe(obj) + " reaches out of the window " + areaText(window));
        }
        // Ancestors are tried nearest first, and only the first that cuts the object is reported,
        // so one misplaced object yields one fault rather than one per ancestor.
        for (const lv_obj_t* ancestor = lv_obj_get_parent(obj); ancestor != nullptr;
             ancestor = lv_obj_get_parent(ancestor)) {
            lv_area_t content;
            lv_obj_get_content_coords(ancestor, &content);
            if (!inside(area, content)) {
                faults.push_back(describe(obj) + " is cut by " + describe(ancestor) + " whose content is "
                                 + areaText(content));
                return;
            }
        }
    }

    // A label given a size of its own clips its text to it.
    void checkTextFits(const lv_obj_t* label)
    {
        lv_area_t content;
        lv_obj_get_content_coords(label, &content);
        const int32_t width = content.x2 - content.x1 + 1;
        const int32_t height = content.y2 - content.y1 + 1;
        lv_point_t text{};
        // The text is measured wrapped at the label's content width. Text that wraps into more
        // lines than fit makes text.y exceed the height, and a single word wider than the label
        // makes text.x exceed the width.
        lv_text_get_size(&text, lv_label_get_text(label), lv_obj_get_style_text_font(label, LV_PART_MAIN), 0,
                         lv_obj_get_style_text_line_space(label, LV_PART_MAIN), width, LV_TEXT_FLAG_NONE);
        if (text.x > width || text.y > height) {
            faults.push_back(describe(label) + " shows only part of its text of " + std::to_string(text.x) + " x "
                             + std::to_string(text.y));
        }
    }

    void checkNotCovered(const lv_obj_t* label, const lv_area_t& area)
    {
        for (const lv_obj_t* o = label; lv_obj_get_parent(o) != nullptr; o = lv_obj_get_parent(o)) {
            const lv_obj_t* parent = lv_obj_get_parent(o);
            // Later siblings of the label, and of each of its ancestors in turn, are drawn after
            // it, so any of them painting over the label's area covers it. Only the first cover
            // found is reported.
            for (uint32_t i = static_cast<uint32_t>(lv_obj_get_index(o)) + 1; i < lv_obj_get_child_count(parent); ++i) {
                const lv_obj_t* sibling = lv_obj_get_child(parent, static_cast<int32_t>(i));
                if (const lv_obj_t* painter = painterOver(sibling, area)) {
                    faults.push_back(describe(label) + " is covered by " + describe(painter) + " (in "
                                     + describe(sibling) + ")");
                    return;
                }
            }
        }
    }

    lv_area_t window;
    std::vector<std::string> faults;
};

// Starts from the default project. The first circle is copied state.circles times. Only circle 0
// gets state.subdivisions copies of a subdivision whose notes are cut or padded with copies of the
// first note to state.steps. For example, 3 circles with 2 subdivisions of 12 steps give circle 0
// two sets of 12 notes, while circles 1 and 2 stay as the default.
Project projectFor(const LayoutState& state)
{
    Project project = ProjectData::createDefaultProject();
    std::vector<Circle>& circles = project.patterns[0].sequences[0].circles;
    const Circle plain = circles.at(0);
    circles.assign(static_cast<std::size_t>(state.circles), plain);
    Subdivision subdivision = plain.subdivisions.at(0);
    subdivision.subdivision = static_cast<std::uint32_t>(state.steps);
    subdivision.notes.resize(static_cast<std::size_t>(state.steps), subdivision.notes.at(0));
    circles[0].subdivisions.assign(static_cast<std::size_t>(state.subdivisions), subdivision);
    if (state.selectedMidi >= 0) {
        circles[0].subdivisions[0].notes[0].value = static_cast<std::uint8_t>(state.selectedMidi);
    }
    return project;
}

class ScreensLayoutTest : public TestSupport::ComponentFixture, public ::testing::WithParamInterface<LayoutState> {
protected:
    // The fixture's own screen is loaded first, so neither screen under test is active while it is
    // destroyed. The note selection is cleared so it does not outlive the state.
    void TearDown() override
    {
        lv_screen_load(screen);
        sequencer.reset();
        instrument.reset();
        model().clearNoteSelection();
        ComponentFixture::TearDown();
    }

    // As the GUI thread does: both screens, then turns of its loop.
    void buildScreens(const LayoutState& state)
    {
        // The result is not checked: for the absent path, the built-in fonts are the intended
        // outcome.
        FontManager::init(state.typeface ? kTypeface : kNoTypeface);
        Project project = projectFor(state);
        if (!state.preset.empty()) {
            PresetLibrary* library = PresetLibrary::getInstance();
            library->loadFromDirectory(PresetLibrary::findPresetsDirectory());
            const Preset* preset = library->findByName(state.preset);
            ASSERT_NE(preset, nullptr) << state.preset;
            project.instruments.resize(1);
            // The instrument list is cut down to a single track that carries the named preset.
            project.instruments[0] = ProjectInstrument{0, *preset, 0};
        }
        resetProject(project);
        // Both screens are initialised, as at start-up, even though only one is loaded.
        sequencer->init();
        instrument->init();
        AScreen& shown = state.shown == Shown::Sequencer ? static_cast<AScreen&>(*sequencer) : *instrument;
        lv_screen_load(shown.getScreen());
        // The note is selected after the screen is loaded and before the turns, so its effects are
        // laid out before the check.
        if (state.selectedMidi >= 0) {
            model().selectNote(0, 0);
        }
        // Four updates, each followed by 40 ms of toolkit time, let deferred layout and timers
        // settle. Only the shown screen is updated.
        for (int turn = 0; turn < 4; ++turn) {
            shown.update();
            lv_test_wait(40);
        }
    }

    std::unique_ptr<SequencerScreen> sequencer = std::make_unique<SequencerScreen>();
    std::unique_ptr<InstrumentScreen> instrument = std::make_unique<InstrumentScreen>();
};

TEST_P(ScreensLayoutTest, EveryControlAndTextLiesWholeInsideWhatHoldsIt)
{
    const LayoutState& state = GetParam();
    buildScreens(state);
    const LayoutCheck check(lv_screen_active());
    const std::vector<std::string>& faults = check.getFaults();
    std::string report;
    for (const std::string& fault : faults) {
        report += "\n  " + fault;
    }
    EXPECT_TRUE(faults.empty()) << faults.size() << " fault(s) in state " << state.name << ":" << report;
}

std::vector<LayoutState> layoutStates()
{
    std::vector<LayoutState> states;
    // Every state is made twice, once with each font set, and the suffix keeps the test names
    // unique, as in FreshStartTypeface and FreshStartBuiltInFonts. That makes 16 states per font
    // set, 32 in all.
    for (bool typeface : {true, false}) {
        // The returned reference points into states. A later emplace_back may reallocate the
        // vector, so each reference is used only before the next call.
        const auto state = [&states, typeface](const std::string& name) -> LayoutState& {
            LayoutState& added = states.emplace_back();
            added.name = name + (typeface ? "Typeface" : "BuiltInFonts");
            added.typeface = typeface;
            return added;
        };
        state("FreshStart");
        for (int circles : {2, 3, 4}) {
            state(std::to_string(circles) + "Circles").circles = circles;
        }
        for (int subdivisions : {1, 2, 3, 4}) {
            LayoutState& added = state(std::to_string(subdivisions) + "SubdivisionsOf12Steps");
            added.subdivisions = subdivisions;
            added.steps = 12;
        }
        // The keyboard shows octaves 1 to 8; a note of octave 0 brings the lowest.
        for (const auto& [octave, midi] : {std::pair{0, 12}, std::pair{3, 48}, std::pair{8, 108}}) {
            state("Octave" + std::to_string(octave) + "WithANoteSelected").selectedMidi = midi;
        }
        for (const char* preset : {"Bright Lead", "Deep Bass", "Glass Pluck", "Noise Hat", "Warm Pad"}) {
            std::string name = preset;
            // The spaces are dropped because gtest parameter names may hold only letters, digits
            // and underscores: "Bright Lead" becomes BrightLeadPreset.
            std::erase(name, ' ');
            LayoutState& added = state(name + "Preset");
            added.shown = Shown::Instrument;
            added.preset = preset;
        }
    }
    return states;
}

// Each instance is named after its state, so a failure shows which state broke.
INSTANTIATE_TEST_SUITE_P(States, ScreensLayoutTest, ::testing::ValuesIn(layoutStates()),
                         [](const ::testing::TestParamInfo<LayoutState>& info) {
                             return info.param.name;
                         });

} // namespace
