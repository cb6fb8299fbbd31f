#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <lvgl.h>
#include <nlohmann/json.hpp>

#include "gui/LVGL/v3/AComponent.hpp"
#include "gui/LVGL/v3/Screen/InstrumentScreen/Component/SynthEditModel.hpp"

namespace GUI::V3 {

class ADSRComponent;
class DropdownWidget;

// The synth editor of the instrument screen: the preset drop-down, and the
// parameter widgets of the current track's preset (selectors, knobs and ADSR
// editors) placed where the preset says. The drop-down chooses a preset for
// its own track (SynthEditModel); every widget edit is stored in the track's
// record and sent as "ModuleUpdated". It answers the engine's "InstrumentPath"
// and "GetCircleUpdate". GUI thread only.
class SynthEditComponent : public AComponent {
public:
    SynthEditComponent();
    ~SynthEditComponent() override;

    // Rescans the preset library, restores the tracks' presets from the
    // project, builds the widgets, announces the presets with a track and
    // subscribes its two handlers.
    void init(lv_obj_t* parent) override;
    void update() override;

    lv_obj_t* getObject() const { return root; }
    DropdownWidget* getPresetDropdown() const { return presetDropdown; }
    lv_obj_t* getParamsContainer() const { return paramsContainer; }
    const SynthEditModel& getModel() const { return model; }
    // The selectors and knobs of the shown preset, in the order of its parameters.
    const std::vector<IWidget*>& getParameterWidgets() const { return parameterWidgets; }
    const std::vector<ADSRComponent*>& getEnvelopeEditors() const { return envelopeEditors; }

private:
    static void onSizeChanged(lv_event_t* event);
    void fitParamsContainer();
    void createTitle();
    void createPresetDropdown();
    void createParamsContainer();
    void onPresetSelected(std::uint16_t index, const std::string& name);
    // Rebuilds the parameter widgets for the current track's record.
    void loadPreset();
    void deleteParameterWidgets();
    void createSelectWidget(const std::string& module, const PresetSelectParameter& parameter);
    void createKnobWidget(const std::string& module, const PresetKnobParameter& parameter);
    void createADSRWidget(const std::string& module, const PresetADSRParameter& parameter);

    SynthEditModel model;
    DropdownWidget* presetDropdown = nullptr;
    lv_obj_t* title = nullptr;
    lv_obj_t* paramsContainer = nullptr;
    std::vector<IWidget*> parameterWidgets;
    std::vector<ADSRComponent*> envelopeEditors;
};

} // namespace GUI::V3
