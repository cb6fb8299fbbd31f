/*
 * Exercises the envelope editor, which the fixture builds on the test screen at (100, 100). A
 * value set from code must be clamped and must not report. The five-point curve must follow the
 * four values inside its 280 by 114 area, and a dragged knob must report all four values on each
 * move. The panel and its knobs must sit at fixed places, and deleting the editor must free every
 * object. The helpers read the stored values and the knob values separately, so a test can check
 * that the two agree.
 */
#include <array>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <lv_test_hooks.h>
#include <lvgl.h>

#include "gui/LVGL/v3/Screen/InstrumentScreen/Component/ADSRComponent.hpp"
#include "gui/LVGL/v3/Widget/PotentiometerWidget.hpp"
#include "support/ComponentFixture.hpp"

using GUI::V3::ADSRComponent;

namespace {

// The fields follow the order of the callback arguments and the getters, and the defaulted == lets
// EXPECT_EQ compare whole sets.
struct Values {
    int attack, decay, sustain, release;
    bool operator==(const Values&) const = default;
};

class ADSRComponentTest : public TestSupport::ComponentFixture {
protected:
    std::unique_ptr<ADSRComponent> makeEditor()
    {
        auto editor = std::make_unique<ADSRComponent>();
        editor->init(screen);
        lv_obj_set_pos(editor->getObject(), 100, 100);
        return editor;
    }

    // Appends each report to reports. A test that expects silence installs this before the call it
    // checks, so any report would show up.
    void reportTo(ADSRComponent& editor)
    {
        editor.onValuesChanged = [this](int a, int d, int s, int r) {
            reports.push_back({a, d, s, r});
        };
    }

    static Values stored(const ADSRComponent& editor)
    {
        return {editor.getAttack(), editor.getDecay(), editor.getSustain(), editor.getRelease()};
    }

    static Values knobs(const ADSRComponent& editor)
    {
        return {editor.getKnob(0)->getValue(), editor.getKnob(1)->getValue(), editor.getKnob(2)->getValue(),
                editor.getKnob(3)->getValue()};
    }

    std::vector<Values> reports;
};

TEST_F(ADSRComponentTest, SetValuesClampsStoresAndSetsTheKnobs)
{
    auto editor = makeEditor();
    reportTo(*editor);
    // Each value is clamped on its own: 250 drops to the attack maximum 200, -5 rises to 0, and
    // 120 drops to the sustain maximum 100. A set from code fires no report.
    editor->setValues(250, -5, 120, 200);
    EXPECT_EQ(stored(*editor), (Values{200, 0, 100, 200}));
    EXPECT_EQ(knobs(*editor), (Values{200, 0, 100, 200}));
    EXPECT_TRUE(reports.empty());
}

using Points = std::array<lv_point_precise_t, 5>;

struct CurveCase {
    const char* name;
    Values values;
    std::array<int32_t, 10> expected; // x0, y0, ... x4, y4
};

TEST_F(ADSRComponentTest, TheCurveAcrossA280By114Area)
{
    // The points are the start at the bottom left, the peak, the end of the decay at the sustain
    // height, the end of the sustain and the end of the release at x 278. Row 1 is the peak and
    // row 113 the bottom, so with the defaults a sustain of 80 puts the plateau at row 24.
    const std::vector<CurveCase> cases = {
        {"all zero: sustain takes 1 / 1.45", {0, 0, 0, 0}, {0, 113, 28, 1, 56, 113, 247, 113, 278, 113}},
        {"sustain 100 at the peak's height", {200, 200, 100, 200}, {0, 113, 69, 1, 138, 1, 207, 1, 278, 113}},
        {"sustain 0 on the bottom row", {100, 100, 0, 100}, {0, 113, 58, 1, 116, 113, 218, 113, 278, 113}},
        {"the defaults", {32, 50, 80, 45}, {0, 113, 39, 1, 89, 24, 228, 24, 278, 113}},
    };
    auto editor = makeEditor();
    EXPECT_EQ(lv_obj_get_width(editor->getEnvelopeArea()), 280);
    EXPECT_EQ(lv_obj_get_height(editor->getEnvelopeArea()), 114);
    for (const CurveCase& c : cases) {
        SCOPED_TRACE(c.name);
        editor->setValues(c.values.attack, c.values.decay, c.values.sustain, c.values.release);
        const Points& points = editor->getEnvelopePoints();
        for (std::size_t i = 0; i < points.size(); ++i) {
            EXPECT_EQ(points[i].x, c.expected[2 * i]) << "point " << i;
            EXPECT_EQ(points[i].y, c.expected[2 * i + 1]) << "point " << i;
        }
        EXPECT_EQ(lv_line_get_point_count(editor->getEnvelopeLine()), 5U);
    }
}

TEST_F(ADSRComponentTest, EachUserTurnReportsTheFourValuesOnce)
{
    auto editor = makeEditor();
    editor->setValues(10, 100, 50, 30);
    reportTo(*editor);
    const lv_point_t decayKnob = centreOf(editor->getKnob(1)->getObject());
    lv_test_pointer_press(pointer, decayKnob.x, decayKnob.y);
    // The press is held for 450 ms before the drag, as every knob turn in these tests does.
    lv_test_wait(450);
    // A move of 20 pixels up lifts decay from 100 to 120 and reports all four values at once,
    // before the release.
    lv_test_pointer_move(pointer, decayKnob.x, decayKnob.y - 20);
    EXPECT_EQ(reports, (std::vector<Values>{{10, 120, 50, 30}}));
    // Coming back by one pixel reports 119, so the value follows the offset from the press point
    // at one unit per pixel.
    lv_test_pointer_move(pointer, decayKnob.x, decayKnob.y - 19);
    lv_test_pointer_release(pointer);
    EXPECT_EQ(reports, (std::vector<Values>{{10, 120, 50, 30}, {10, 119, 50, 30}}));
    EXPECT_EQ(stored(*editor), (Values{10, 119, 50, 30}));
}

TEST_F(ADSRComponentTest, LayoutOfThePanelAndItsKnobs)
{
    auto editor = makeEditor();
    lv_obj_t* panel = editor->getObject();
    EXPECT_EQ(lv_obj_get_width(panel), 300);
    EXPECT_EQ(lv_obj_get_height(panel), 208);
    const std::array<const char*, 4> captions = {"Attack", "Decay", "Sustain", "Release"};
    const std::array<int, 4> maxima = {200, 200, 100, 200};
    for (std::size_t k = 0; k < 4; ++k) {
        SCOPED_TRACE(captions[k]);
        GUI::V3::PotentiometerWidget* knob = editor->getKnob(k);
        EXPECT_EQ(lv_obj_get_x(knob->getObject()), 20 + 75 * static_cast<int>(k));
        EXPECT_EQ(lv_obj_get_y(knob->getObject()), 148);
        EXPECT_EQ(lv_obj_get_width(knob->getObject()), 34);
        EXPECT_STREQ(lv_label_get_text(knob->getCaption()), captions[k]);
        // 1000 is clamped to each knob's maximum: 200 for attack, decay and release, and 100 for
        // sustain.
        knob->setValue(1000);
        EXPECT_EQ(knob->getValue(), maxima[k]);
    }
    // Reads a pixel 150 pixels right of and 30 pixels below the panel's corner.
    EXPECT_EQ(pixelAt(100 + 150, 100 + 30), 0xE0E0E0U);
}

TEST_F(ADSRComponentTest, DeletingTheEditorLeavesNoObject)
{
    const size_t before = lv_test_live_object_count();
    auto editor = makeEditor();
    reportTo(*editor);
    // Resetting the owner must delete every LVGL object the editor made and must fire no report on
    // the way.
    editor.reset();
    EXPECT_EQ(lv_test_live_object_count(), before);
    EXPECT_TRUE(reports.empty());
}

} // namespace
