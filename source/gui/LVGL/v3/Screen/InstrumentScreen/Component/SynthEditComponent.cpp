/*
 * Builds the synth editor panel: a title, a preset drop-down and a container filled with one
 * widget per parameter of the preset the model shows. `init` needs this order: load the preset
 * library, restore the model, build the drop-down from the model's current index, create the
 * container, fill it, announce the tracks, and finally subscribe the model to the instrument path
 * and circle-update events. Every user edit goes straight to the model through `changeSelect`,
 * `changeKnob` or `changeEnvelope`. A new preset goes through `choosePreset`, which decides
 * whether the container is rebuilt. The parameter widgets live in their own lists, apart from the
 * drop-down in `widgets`, so a rebuild never touches the drop-down.
 */
#include "gui/LVGL/v3/Screen/InstrumentScreen/Component/SynthEditComponent.hpp"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <variant>

#include "common/Events.hpp"
#include "common/Logger.hpp"
#include "gui/LVGL/LayoutConstants.hpp"
#include "gui/LVGL/v3/Screen/InstrumentScreen/Component/ADSRComponent.hpp"
#include "gui/LVGL/v3/Widget/DropdownWidget.hpp"
#include "gui/LVGL/v3/Widget/PotentiometerWidget.hpp"
#include "gui/LVGL/v3/utils/BoxStyle.hpp"
#include "gui/LVGL/v3/utils/ClampedInt.hpp"
#include "gui/LVGL/v3/utils/FontManager.hpp"

namespace GUI::V3 {
namespace {

constexpr std::uint32_t kPanelColor = 0xF0F0F0;
constexpr std::uint32_t kBorderColor = 0xB0B0B0;
constexpr std::uint32_t kTextColor = 0x505050;
constexpr int kTitleGap = 10;
constexpr int kParamsX = 20;
constexpr int kParamsY = 40;

// Design sizes of an 800 x 480 display, scaled to the display in use.
int scaledX(int pixels)
{
    // For example, on a 1024-pixel-wide display scaledX(170) = lround(1024 * 170 / 800) = 218.
    return static_cast<int>(std::lround(DISPLAY_WIDTH * pixels / 800.0));
}

int scaledY(int pixels)
{
    return static_cast<int>(std::lround(DISPLAY_HEIGHT * pixels / 480.0));
}

void stylePanel(lv_obj_t* panel)
{
    applyBoxStyle(panel, {.background = kPanelColor, .border = kBorderColor});
}

// The editor works in hundredths of the preset's envelope values.
int hundredths(double value)
{
    // For example, a preset attack of 0.32 becomes 32 on the envelope editor's 0..200 scale.
    // Anything above 2.0 is clamped there by `setValues`.
    return roundToInt(value * 100.0);
}

} // namespace

// The model works on the project and preset library singletons and publishes through this
// component's dispatcher.
SynthEditComponent::SynthEditComponent() : model(*ProjectData::getInstance(), *PresetLibrary::getInstance(), dispatcher)
{
}

SynthEditComponent::~SynthEditComponent()
{
    // Without `init` there is no root and there are no widgets, so there is nothing to delete.
    if (root == nullptr) {
        return;
    }
    // The parameter widgets and the cleaning of `paramsContainer` must come before
    // `deleteWidgetsAndRoot` removes the root that holds the container.
    deleteParameterWidgets();
    deleteWidgetsAndRoot();
}

void SynthEditComponent::init(lv_obj_t* parent)
{
    root = lv_obj_create(parent);
    lv_obj_set_size(root, CONTENT_WIDTH - SIDEBAR_WIDTH, CONTENT_HEIGHT);
    // The panel sits right of the sidebar and below the top bar.
    lv_obj_set_pos(root, SIDEBAR_WIDTH, TOP_BAR_HEIGHT);
    stylePanel(root);
    createTitle();

    // The library must be filled before `model.restore` and before the drop-down reads the preset
    // names.
    PresetLibrary::getInstance()->loadFromDirectory(PresetLibrary::findPresetsDirectory());
    model.restore();
    createPresetDropdown();
    // The container must exist before `loadPreset`, which places every parameter widget inside it.
    createParamsContainer();
    loadPreset();
    model.announceTracks();

    subscribeWhileAlive(Events::InstrumentPath, [this](const nlohmann::json& data) {
        model.onInstrumentPath(data);
    });
    subscribeWhileAlive(Events::GetCircleUpdate, [this](const nlohmann::json& data) {
        model.onGetCircleUpdate(data);
    });
}

void SynthEditComponent::update()
{
    updateWidgets();
}

void SynthEditComponent::createTitle()
{
    title = lv_label_create(root);
    lv_label_set_text(title, "Synth Editor");
    lv_obj_set_style_text_font(title, FontManager::getFont26(), LV_PART_MAIN);
    lv_obj_set_style_text_color(title, lv_color_hex(kTextColor), LV_PART_MAIN);
    lv_obj_set_pos(title, scaledX(20), scaledY(6));
}

void SynthEditComponent::createPresetDropdown()
{
    presetDropdown = new DropdownWidget();
    presetDropdown->init(root);
    presetDropdown->setOptions(PresetLibrary::getInstance()->getPresetNames(), model.getCurrentPresetIndex());
    // Beside the title, past its last letter in whatever font it is drawn.
    const int titleEnd = static_cast<int>(lv_obj_get_x(title) + lv_obj_get_width(title)) + kTitleGap;
    // For example, with the title at x 20 and 150 pixels wide, `titleEnd` is 180, which beats
    // scaledX(170) = 170 at 800 x 480.
    presetDropdown->setPosition(std::max(scaledX(170), titleEnd), scaledY(6));
    presetDropdown->setOnValueChanged([this](std::uint16_t index, const std::string& name) {
        onPresetSelected(index, name);
    });
    // Being in `widgets` rather than `parameterWidgets`, the drop-down is updated by
    // `updateWidgets` and freed with the root, not by `deleteParameterWidgets`.
    widgets.push_back(presetDropdown);
}

void SynthEditComponent::createParamsContainer()
{
    paramsContainer = lv_obj_create(root);
    lv_obj_set_pos(paramsContainer, kParamsX, kParamsY);
    stylePanel(paramsContainer);
    fitParamsContainer();
    // `this` is the callback's user data, so every size change of the root refits the container.
    lv_obj_add_event_cb(root, onSizeChanged, LV_EVENT_SIZE_CHANGED, this);
}

void SynthEditComponent::onSizeChanged(lv_event_t* event)
{
    static_cast<SynthEditComponent*>(lv_event_get_user_data(event))->fitParamsContainer();
}

// The editor's content as the layout sizes it, less the same margin on the
// right as on the left, and less a top bar's height in all, as at 800 x 480.
void SynthEditComponent::fitParamsContainer()
{
    const int width = static_cast<int>(lv_obj_get_content_width(root)) - 2 * kParamsX;
    const int height = static_cast<int>(lv_obj_get_content_height(root)) - TOP_BAR_HEIGHT;
    // For example, a root with 600 pixels of content width gives a container 560 wide. The floor
    // of 1 keeps the size positive when the root is tiny.
    lv_obj_set_size(paramsContainer, std::max(width, 1), std::max(height, 1));
}

// The drop-down is not among the widgets rebuilt, so its own callback may rebuild at once.
void SynthEditComponent::onPresetSelected(std::uint16_t index, const std::string& name)
{
    // The container is rebuilt only when the model accepts the choice.
    if (model.choosePreset(index, name)) {
        loadPreset();
    }
}

void SynthEditComponent::loadPreset()
{
    // Clearing comes first, so when the model shows no preset the container is left empty rather
    // than stale.
    deleteParameterWidgets();
    const Preset* shown = model.getShownPreset();
    if (shown == nullptr) {
        return;
    }
    for (const PresetModule& module : shown->modules) {
        LOG_INFO("Module: %s", module.name.c_str());
        for (const PresetParameter& parameter : module.params) {
            // Widgets are created in the preset's module and parameter order; a parameter of no
            // kind only logs and gets no widget.
            std::visit(
                [this, &module](const auto& descriptor) {
                    using Descriptor = std::decay_t<decltype(descriptor)>;
                    if constexpr (std::is_same_v<Descriptor, PresetSelectParameter>) {
                        createSelectWidget(module.name, descriptor);
                    } else if constexpr (std::is_same_v<Descriptor, PresetKnobParameter>) {
                        createKnobWidget(module.name, descriptor);
                    } else if constexpr (std::is_same_v<Descriptor, PresetADSRParameter>) {
                        createADSRWidget(module.name, descriptor);
                    } else {
                        LOG_INFO("Parameter: <unknown>");
                    }
                },
                parameter);
        }
    }
}

// Widgets first, so each takes its callbacks off its objects, then the objects.
void SynthEditComponent::deleteParameterWidgets()
{
    for (IWidget* widget : parameterWidgets) {
        delete widget;
    }
    parameterWidgets.clear();
    for (ADSRComponent* editor : envelopeEditors) {
        delete editor;
    }
    envelopeEditors.clear();
    if (paramsContainer != nullptr) {
        // The null check covers a call made before the container exists.
        lv_obj_clean(paramsContainer);
    }
}

void SynthEditComponent::createSelectWidget(const std::string& module, const PresetSelectParameter& parameter)
{
    auto* selector = new DropdownWidget();
    // The widget is listed before `init`, so `deleteParameterWidgets` frees it whatever happens
    // after.
    parameterWidgets.push_back(selector);
    selector->init(paramsContainer);
    const auto& options = parameter.options;
    const auto chosen = std::find(options.begin(), options.end(), parameter.value);
    // For example, options {"sine", "saw"} with value "saw" select index 1. A value that is not
    // among the options selects the first option.
    selector->setOptions(options, chosen != options.end() ? static_cast<int>(chosen - options.begin()) : 0);
    selector->setPosition(parameter.x, parameter.y);
    selector->setLabel(parameter.name, LabelPosition::Top);
    // Module and key are copied into the callback, so it never refers to the descriptor inside the
    // shown preset.
    selector->setOnValueChanged([this, module, key = parameter.key](std::uint16_t index, const std::string& option) {
        LOG_INFO("Dropdown value changed for parameter %s in module %s: %u - %s", key.c_str(), module.c_str(),
                 static_cast<unsigned>(index), option.c_str());
        model.changeSelect(module, key, option);
    });
}

void SynthEditComponent::createKnobWidget(const std::string& module, const PresetKnobParameter& parameter)
{
    auto* knob = new PotentiometerWidget();
    parameterWidgets.push_back(knob);
    knob->init(paramsContainer);
    knob->setPosition(parameter.x, parameter.y);
    // The knob holds integers, so the preset's bounds and value are converted, and the model
    // receives the integer the knob reports.
    knob->setRange(truncateToInt(parameter.min), truncateToInt(parameter.max));
    knob->setValue(roundToInt(parameter.value));
    knob->setLabel(parameter.name);
    knob->setOnValueChanged([this, module, key = parameter.key](int value) {
        LOG_INFO("Potentiometer value changed for parameter %s in module %s: %d", key.c_str(), module.c_str(), value);
        model.changeKnob(module, key, value);
    });
}

void SynthEditComponent::createADSRWidget(const std::string& module, const PresetADSRParameter& parameter)
{
    auto* editor = new ADSRComponent();
    envelopeEditors.push_back(editor);
    editor->init(paramsContainer);
    // The editor places its panel at its parent's corner, so it is moved to the preset's position
    // only after `init`.
    lv_obj_set_pos(editor->getObject(), parameter.x, parameter.y);
    editor->setValues(hundredths(parameter.attack), hundredths(parameter.decay), hundredths(parameter.sustain),
                      hundredths(parameter.release));
    // This is assigned after `setValues`, and `setValues` never reports anyway, so loading a
    // preset sends nothing to the model. The model receives the editor's hundredths.
    editor->onValuesChanged = [this, module, key = parameter.key](int attack, int decay, int sustain, int release) {
        LOG_INFO("ADSR values changed for parameter %s in module %s: attack=%d, decay=%d, sustain=%d, release=%d",
                 key.c_str(), module.c_str(), attack, decay, sustain, release);
        model.changeEnvelope(module, key, attack, decay, sustain, release);
    };
}

} // namespace GUI::V3
