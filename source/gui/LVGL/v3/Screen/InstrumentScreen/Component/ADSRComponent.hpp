#pragma once

#include <array>
#include <functional>

#include <lvgl.h>

#include "gui/LVGL/v3/AComponent.hpp"

namespace GUI::V3 {

class PotentiometerWidget;

// A panel that edits one envelope: a drawing of its shape above four knobs,
// Attack, Decay, Sustain and Release. It works in integers: attack, decay and
// release 0..200, sustain 0..100. After each turn of a knob by the user it
// redraws and reports all four values through `onValuesChanged`.
class ADSRComponent : public AComponent {
public:
    static constexpr int kMaxTime = 200;
    static constexpr int kMaxSustain = 100;

    ADSRComponent() = default;
    ~ADSRComponent() override;

    void init(lv_obj_t* parent) override;
    void update() override { updateWidgets(); }

    // Clamps, stores, sets the knobs and redraws; never reports to the owner.
    void setValues(int newAttack, int newDecay, int newSustain, int newRelease);

    // Where the owner places the panel.
    lv_obj_t* getObject() const { return root; }
    lv_obj_t* getEnvelopeArea() const { return envelopeArea; }
    lv_obj_t* getEnvelopeLine() const { return envelopeLine; }
    const std::array<lv_point_precise_t, 5>& getEnvelopePoints() const { return envelopePoints; }
    // The knobs in the order attack, decay, sustain, release.
    PotentiometerWidget* getKnob(std::size_t index) const;
    int getAttack() const { return attack; }
    int getDecay() const { return decay; }
    int getSustain() const { return sustain; }
    int getRelease() const { return release; }

    std::function<void(int attack, int decay, int sustain, int release)> onValuesChanged;

private:
    void createPanel(lv_obj_t* parent);
    void createEnvelopeArea();
    void createKnobs();
    void onKnobTurned(int& field, int value);
    void drawEnvelope();

    lv_obj_t* envelopeArea = nullptr;
    lv_obj_t* envelopeLine = nullptr;
    // The line draws from this storage.
    std::array<lv_point_precise_t, 5> envelopePoints{};
    int attack = 32;
    int decay = 50;
    int sustain = 80;
    int release = 45;
    bool settingKnobs = false;
};

} // namespace GUI::V3
