// The sequencer screen's smallest texts in the shipped typeface: the black
// keys' names and the delete "x" of the circle rows and the subdivision tiles
// are drawn in ink that reads as their letters, not as smudges or dots. The
// screen is written as SmallTextTest.png in the build tree.

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <lv_test_hooks.h>
#include <lvgl.h>

#include "gui/LVGL/v3/ProjectData.hpp"
#include "gui/LVGL/v3/Screen/SequencerScreen/SequencerScreen.hpp"
#include "gui/LVGL/v3/utils/FontManager.hpp"
#include "support/ComponentFixture.hpp"

using namespace GUI::V3;

namespace {

// The pixels of a label's box against the box's commonest colour: ink where a
// pixel stands out by at least three quarters of the strongest contrast in the
// box, grey where it stands out by a quarter to three quarters. Strokes drawn
// in whole pixels are ink; strokes blurred into smudges are mostly grey.
struct Ink {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<bool> pixels;
    int inked = 0;
    int grey = 0;
    const lv_font_t* font = nullptr;

    bool at(int32_t x, int32_t y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
};

int contrast(uint32_t a, uint32_t b)
{
    int largest = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        largest = std::max(largest,
                           std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)));
    }
    return largest;
}

Ink inkOf(lv_display_t* display, const lv_area_t& box)
{
    std::map<uint32_t, int> counts;
    std::vector<uint32_t> colours;
    for (int32_t y = box.y1; y <= box.y2; ++y) {
        for (int32_t x = box.x1; x <= box.x2; ++x) {
            colours.push_back(lv_test_display_get_pixel(display, x, y));
            ++counts[colours.back()];
        }
    }
    const uint32_t background = std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
                                    return a.second < b.second;
                                })->first;
    int strongest = 0;
    for (const uint32_t colour : colours) {
        strongest = std::max(strongest, contrast(colour, background));
    }
    Ink ink{box.x2 - box.x1 + 1, box.y2 - box.y1 + 1, {}, 0, 0};
    for (const uint32_t colour : colours) {
        const int c = contrast(colour, background);
        const bool inked = strongest > 0 && c * 4 >= strongest * 3;
        ink.pixels.push_back(inked);
        ink.inked += inked;
        ink.grey += !inked && c * 4 >= strongest;
    }
    return ink;
}

// The smallest font is drawn in whole pixels; larger ones may be smoothed.
void expectWholePixelStrokes(const Ink& ink)
{
    if (ink.font != FontManager::getFont8()) {
        return;
    }
    EXPECT_GE(ink.inked, 4 * ink.grey) << ink.inked << " pixels of ink, " << ink.grey << " of grey";
}

// The smallest box around the ink, in the ink's coordinates.
lv_area_t boundsOf(const Ink& ink)
{
    lv_area_t bounds{ink.width, ink.height, -1, -1};
    for (int32_t y = 0; y < ink.height; ++y) {
        for (int32_t x = 0; x < ink.width; ++x) {
            if (ink.at(x, y)) {
                bounds
                    = {std::min(bounds.x1, x), std::min(bounds.y1, y), std::max(bounds.x2, x), std::max(bounds.y2, y)};
            }
        }
    }
    return bounds;
}

// How many runs of inked columns the ink holds: glyphs apart from each other
// are one run each.
int columnRunsOf(const Ink& ink)
{
    int runs = 0;
    bool inRun = false;
    for (int32_t x = 0; x < ink.width; ++x) {
        bool inked = false;
        for (int32_t y = 0; y < ink.height; ++y) {
            inked = inked || ink.at(x, y);
        }
        runs += inked && !inRun;
        inRun = inked;
    }
    return runs;
}

void collectLabels(lv_obj_t* object, const std::string& text, std::vector<lv_obj_t*>& found)
{
    if (lv_obj_has_flag(object, LV_OBJ_FLAG_HIDDEN)) {
        return;
    }
    // The toolkit gives a text only to labels.
    const char* shown = lv_label_get_text(object);
    if (shown != nullptr && text == shown) {
        found.push_back(object);
    }
    for (uint32_t i = 0; i < lv_obj_get_child_count(object); ++i) {
        collectLabels(lv_obj_get_child(object, static_cast<int32_t>(i)), text, found);
    }
}

class SmallTextTest : public TestSupport::ComponentFixture {
protected:
    void SetUp() override
    {
        ComponentFixture::SetUp();
        ASSERT_TRUE(FontManager::init("assets/fonts/Jersey25-Regular.ttf")) << "the shipped typeface";
        Project project = ProjectData::createDefaultProject();
        std::vector<Circle>& circles = project.patterns[0].sequences[0].circles;
        circles.assign(3, circles.at(0));
        circles[0].subdivisions.assign(2, circles[0].subdivisions.at(0));
        resetProject(project);
        sequencer->init();
        lv_screen_load(sequencer->getScreen());
        for (int turn = 0; turn < 4; ++turn) {
            sequencer->update();
            lv_test_wait(40);
        }
        lv_test_refresh(display);
        lv_test_display_write_png(display, QV_BINARY_DIR "/SmallTextTest.png");
    }

    void TearDown() override
    {
        lv_screen_load(screen);
        sequencer.reset();
        ComponentFixture::TearDown();
    }

    std::vector<Ink> inkOfLabels(const std::string& text)
    {
        std::vector<lv_obj_t*> labels;
        collectLabels(lv_screen_active(), text, labels);
        std::vector<Ink> inks;
        for (lv_obj_t* label : labels) {
            lv_area_t box;
            lv_obj_get_coords(label, &box);
            inks.push_back(inkOf(display, box));
            inks.back().font = lv_obj_get_style_text_font(label, LV_PART_MAIN);
        }
        return inks;
    }

    uint32_t pixel(int32_t x, int32_t y) const { return lv_test_display_get_pixel(display, x, y); }

    std::unique_ptr<SequencerScreen> sequencer = std::make_unique<SequencerScreen>();
};

TEST_F(SmallTextTest, EachDeleteCrossHasBothDiagonals)
{
    const std::vector<Ink> crosses = inkOfLabels("x");
    // Three circle rows and two subdivision tiles.
    ASSERT_GE(crosses.size(), 5u);
    for (std::size_t i = 0; i < crosses.size(); ++i) {
        SCOPED_TRACE("cross " + std::to_string(i));
        const Ink& ink = crosses[i];
        expectWholePixelStrokes(ink);
        const lv_area_t bounds = boundsOf(ink);
        ASSERT_GE(bounds.x2 - bounds.x1 + 1, 3) << "wider than a dot";
        ASSERT_GE(bounds.y2 - bounds.y1 + 1, 3) << "taller than a dot";
        EXPECT_TRUE(ink.at(bounds.x1, bounds.y1) && ink.at(bounds.x2, bounds.y2)) << "one diagonal";
        EXPECT_TRUE(ink.at(bounds.x2, bounds.y1) && ink.at(bounds.x1, bounds.y2)) << "the other";
        const int32_t midX = (bounds.x1 + bounds.x2) / 2;
        const int32_t midY = (bounds.y1 + bounds.y2) / 2;
        EXPECT_TRUE(ink.at(midX, midY) || ink.at(midX + 1, midY + 1)) << "crossing in the middle";
        EXPECT_FALSE(ink.at(midX, bounds.y1) || ink.at(bounds.x1, midY)) << "an x, not a box";
    }
}

// Each name is drawn in whole pixels, as tall as its letters and as wide as
// three glyphs, each glyph apart from the next, and no two names begin alike.
TEST_F(SmallTextTest, EachBlackKeyNameReadsAsItsLetters)
{
    const std::string octave = std::to_string(4);
    std::vector<std::vector<bool>> letters;
    for (const char* name : {"C#", "D#", "F#", "G#", "A#"}) {
        SCOPED_TRACE(name);
        const std::vector<Ink> inks = inkOfLabels(name + octave);
        ASSERT_FALSE(inks.empty());
        const Ink& ink = inks.front();
        EXPECT_EQ(ink.font, FontManager::getFont8());
        expectWholePixelStrokes(ink);
        const lv_area_t bounds = boundsOf(ink);
        EXPECT_GE(bounds.y2 - bounds.y1 + 1, 5) << "letters of five rows";
        EXPECT_GE(bounds.x2 - bounds.x1 + 1, 11) << "three glyphs";
        EXPECT_EQ(columnRunsOf(ink), 3) << "the \"#\" touches a neighbour";
        std::vector<bool> letter;
        for (int32_t y = bounds.y1; y <= bounds.y2; ++y) {
            for (int32_t x = bounds.x1; x < bounds.x1 + 4 && x <= bounds.x2; ++x) {
                letter.push_back(ink.at(x, y));
            }
        }
        for (const std::vector<bool>& other : letters) {
            EXPECT_NE(letter, other) << "a letter like another";
        }
        letters.push_back(letter);
    }
}

// Without a selected note the keys are disabled; nothing of the white keys
// beneath shows through a black key as a stripe across its name.
TEST_F(SmallTextTest, DisabledBlackKeysHideTheWhiteKeysBeneath)
{
    std::vector<lv_obj_t*> names;
    for (const char* name : {"C#3", "F#3", "A#4"}) {
        collectLabels(lv_screen_active(), name, names);
    }
    ASSERT_EQ(names.size(), 3u);
    for (lv_obj_t* name : names) {
        SCOPED_TRACE(lv_label_get_text(name));
        lv_area_t key;
        lv_obj_get_coords(lv_obj_get_parent(name), &key);
        lv_area_t text;
        lv_obj_get_coords(name, &text);
        const uint32_t fill = pixel(key.x1 + 1, (key.y1 + text.y1) / 2);
        for (const int32_t y : {(key.y1 + text.y1) / 2, text.y1 - 1, text.y2 + 1}) {
            for (int32_t x = key.x1 + 1; x < key.x2; ++x) {
                EXPECT_EQ(pixel(x, y), fill) << x << ", " << y;
            }
        }
    }
}

} // namespace
