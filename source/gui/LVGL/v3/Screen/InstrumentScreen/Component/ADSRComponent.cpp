/*
 * Builds the envelope panel: a titled box holding a drawing area with a five-point line and, below
 * it, four knobs. `init` must run first, creating panel, area and knobs in that order before the
 * first drawing. Each knob's callback goes through `onKnobTurned`, which stores the turned value
 * and re-runs `setValues`; that clamps, pushes all four values back to the knobs with
 * `settingKnobs` raised so their callbacks are ignored, and redraws. Only after that is
 * `onValuesChanged` told. Every size comes from `kLayout`, computed once from the display size.
 */
#include "gui/LVGL/v3/Screen/InstrumentScreen/Component/ADSRComponent.hpp"

#include <algorithm>
#include <cmath>

#include "gui/LVGL/LayoutConstants.hpp"
#include "gui/LVGL/v3/Widget/PotentiometerWidget.hpp"
#include "gui/LVGL/v3/utils/BoxStyle.hpp"
#include "gui/LVGL/v3/utils/FontManager.hpp"

namespace GUI::V3 {

namespace {

// Design sizes for an 800 x 480 display, scaled to the display in use.
int sx(int pixels)
{
    // For example, on a 1024-pixel-wide display sx(300) = lround(1024 * 300 / 800) = 384, and on
    // an 800-pixel display it gives 300.
    return static_cast<int>(std::lround(DISPLAY_WIDTH * pixels / 800.0));
}

int sy(int pixels)
{
    return static_cast<int>(std::lround(DISPLAY_HEIGHT * pixels / 480.0));
}

struct PanelLayout {
    int panelWidth = std::max(sx(300), 220);
    int panelHeight = std::max(sy(208), 150);
    int sideMargin = std::max(sx(10), 6);
    int areaTop = std::max(sy(24), 18);
    int gap = sy(10);
    int captionSpace = sy(26);
    int knobSize = std::clamp(static_cast<int>(std::lround(UI_SCALE * 34)), 24, 54);
    // The knobs sit above room for their captions, but never higher than 44 pixels below the top
    // of the drawing area. With a 34-pixel knob at 800 x 480 this is max(24 + 44, 208 - 34 - 26) =
    // 148.
    int knobY = std::max(areaTop + 44, panelHeight - knobSize - captionSpace);
    int knobLeft = std::max(sx(20), 10);
    // Spreads the four knobs so that the last one's right edge lands knobLeft in from the right.
    // At 800 x 480 with a 34-pixel knob this is (300 - 40 - 34) / 3 = 75. The floor of 3 keeps the
    // step at least 1.
    int knobStep = std::max(panelWidth - 2 * knobLeft - knobSize, 3) / 3;
};

const PanelLayout kLayout;

// How much of the width a timed segment takes: 0.15 at 0, 1.0 at the maximum.
float segmentWeight(int value)
{
    // 0 gives 0.15, 100 gives 0.575 and 200 gives 1.0, so even a zero-length segment stays
    // visible.
    return static_cast<float>(value) / ADSRComponent::kMaxTime * 0.85F + 0.15F;
}

} // namespace

ADSRComponent::~ADSRComponent()
{
    deleteWidgetsAndRoot();
}

void ADSRComponent::init(lv_obj_t* parent)
{
    createPanel(parent);
    createEnvelopeArea();
    createKnobs();
    drawEnvelope();
}

void ADSRComponent::setValues(int newAttack, int newDecay, int newSustain, int newRelease)
{
    // Called before `init`, this only stores the clamped values, since the knob list is empty and
    // `drawEnvelope` returns early.
    attack = std::clamp(newAttack, 0, kMaxTime);
    decay = std::clamp(newDecay, 0, kMaxTime);
    sustain = std::clamp(newSustain, 0, kMaxSustain);
    release = std::clamp(newRelease, 0, kMaxTime);
    // The knobs this changes call back; those calls are not the user's.
    settingKnobs = true;
    const int values[] = {attack, decay, sustain, release};
    for (std::size_t index = 0; index < widgets.size(); ++index) {
        // `widgets` holds only the four knobs `createKnobs` pushed, in the same order as `values`.
        static_cast<PotentiometerWidget*>(widgets[index])->setValue(values[index]);
    }
    settingKnobs = false;
    drawEnvelope();
}

PotentiometerWidget* ADSRComponent::getKnob(std::size_t index) const
{
    // An index past the fourth knob, or any index before `init`, gives nullptr.
    return index < widgets.size() ? static_cast<PotentiometerWidget*>(widgets[index]) : nullptr;
}

void ADSRComponent::createPanel(lv_obj_t* parent)
{
    root = lv_obj_create(parent);
    lv_obj_set_size(root, kLayout.panelWidth, kLayout.panelHeight);
    // The panel starts at the parent's corner; the owner moves it with `getObject`.
    lv_obj_set_pos(root, 0, 0);
    applyBoxStyle(root, {.background = 0xF0F0F0, .border = 0xB0B0B0, .radius = 4});

    lv_obj_t* title = lv_label_create(root);
    lv_label_set_text(title, "ADSR Envelope");
    lv_obj_set_style_text_font(title, FontManager::getFont14(), LV_PART_MAIN);
    lv_obj_set_style_text_color(title, lv_color_hex(0x505050), LV_PART_MAIN);
    lv_obj_set_pos(title, 10, 6);
}

void ADSRComponent::createEnvelopeArea()
{
    envelopeArea = lv_obj_create(root);
    // Leaves the area a gap above the knobs. At 800 x 480 it is 280 wide and 148 - 24 - 10 = 114
    // high, with the floors of 120 and 42 guarding small displays.
    lv_obj_set_size(envelopeArea, std::max(kLayout.panelWidth - 2 * kLayout.sideMargin, 120),
                    std::max(kLayout.knobY - kLayout.areaTop - kLayout.gap, 42));
    lv_obj_set_pos(envelopeArea, kLayout.sideMargin, kLayout.areaTop);
    applyBoxStyle(envelopeArea, {.background = 0xE0E0E0, .border = 0xB0B0B0, .radius = 3});

    envelopeLine = lv_line_create(envelopeArea);
    lv_obj_set_style_line_width(envelopeLine, 2, LV_PART_MAIN);
    lv_obj_set_style_line_color(envelopeLine, lv_color_hex(0x00297B), LV_PART_MAIN);
    lv_obj_set_style_line_rounded(envelopeLine, true, LV_PART_MAIN);
}

void ADSRComponent::createKnobs()
{
    struct KnobPlan {
        const char* caption;
        int max;
        int* field;
    };
    const KnobPlan plans[] = {
        {"Attack", kMaxTime, &attack},
        {"Decay", kMaxTime, &decay},
        {"Sustain", kMaxSustain, &sustain},
        {"Release", kMaxTime, &release},
    };
    int knobX = kLayout.knobLeft;
    for (const KnobPlan& plan : plans) {
        // Each knob goes into `widgets`, which the destructor's `deleteWidgetsAndRoot` handles.
        auto* knob = new PotentiometerWidget();
        knob->init(root);
        knob->setPosition(knobX, kLayout.knobY);
        knob->setSize(kLayout.knobSize);
        knob->setRange(0, plan.max);
        knob->setLabel(plan.caption);
        int* field = plan.field;
        // The lambda captures a pointer to this object's member, so it writes the right field of
        // whichever knob was turned.
        knob->setOnValueChanged([this, field](int value) {
            onKnobTurned(*field, value);
        });
        widgets.push_back(knob);
        knobX += kLayout.knobStep;
    }
}

void ADSRComponent::onKnobTurned(int& field, int value)
{
    if (settingKnobs) {
        return;
    }
    field = value;
    // Re-running `setValues` re-clamps the new value, resyncs every knob and redraws, before the
    // owner is told.
    setValues(attack, decay, sustain, release);
    if (onValuesChanged) {
        onValuesChanged(attack, decay, sustain, release);
    }
}

void ADSRComponent::drawEnvelope()
{
    if (envelopeArea == nullptr || envelopeLine == nullptr) {
        return;
    }
    const int width = lv_obj_get_width(envelopeArea);
    const int height = lv_obj_get_height(envelopeArea);
    const float weightAttack = segmentWeight(attack);
    const float weightDecay = segmentWeight(decay);
    const float weightRelease = segmentWeight(release);
    // The sustain segment has a fixed weight of 1.0. With all three times at 0 the total is 1.45,
    // so sustain takes about 69 percent of the width.
    const float total = weightRelease + (weightAttack + weightDecay + 1.0F);
    const auto span = static_cast<float>(width - 2);
    // Each length is truncated, so the four segments never run past `span`. With a 280-wide area
    // and all times at 0, the attack ends at x 28, the decay ends at 56 and the sustain ends at
    // 247. The release then fills the rest up to x 278.
    const auto attackEnd = static_cast<int32_t>(weightAttack / total * span);
    const auto decayLength = static_cast<int32_t>(weightDecay / total * span);
    const auto sustainLength = static_cast<int32_t>(1.0F / total * span);
    // At sustain 100 this is 1, the same height as the attack peak, and at 0 it is height - 1, the
    // bottom line. The division is integer.
    const int32_t sustainY = (height - 1) - ((height - 2) * sustain) / kMaxSustain;

    envelopePoints = {{{0, height - 1},
                       {attackEnd, 1},
                       {attackEnd + decayLength, sustainY},
                       {attackEnd + decayLength + sustainLength, sustainY},
                       {width - 2, height - 1}}};
    lv_line_set_points(envelopeLine, envelopePoints.data(), static_cast<uint32_t>(envelopePoints.size()));
}

} // namespace GUI::V3
