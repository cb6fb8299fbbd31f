/*
 * Builds the top strip of a screen: a play/pause ButtonWidget at its left, a
 * PatternSelectorComponent it creates and owns at its right, and a space-key handler on the parent
 * object. Play state lives in ProjectData's project. togglePlay flips it, relabels the button and
 * sends PlayStateChanged when a dispatcher is set. refreshPlayButton rewrites the label only when
 * the project's state differs from shownPlaying, so update can call it every frame and pick up
 * changes made elsewhere.
 */
#include "gui/LVGL/v3/Component/TopBarComponent.hpp"

#include <algorithm>
#include <cmath>

#include "common/Events.hpp"
#include "common/Logger.hpp"
#include "gui/LVGL/LayoutConstants.hpp"
#include "gui/LVGL/v3/Component/PatternSelectorComponent.hpp"
#include "gui/LVGL/v3/ProjectData.hpp"
#include "gui/LVGL/v3/Widget/ButtonWidget.hpp"
#include "gui/LVGL/v3/utils/BoxStyle.hpp"
#include "gui/LVGL/v3/utils/FontManager.hpp"

namespace GUI::V3 {

namespace {

constexpr uint32_t kSpaceKey = 32;

// Scales a design size by UI_SCALE, rounds it and keeps it within [low, high]; e.g. scaled(84, 70,
// 120) gives 84 at scale 1, 70 at 0.5 (from 42) and 120 at 2 (from 168).
int scaled(double pixels, int low, int high)
{
    return std::clamp(static_cast<int>(std::lround(UI_SCALE * pixels)), low, high);
}

} // namespace

TopBarComponent::~TopBarComponent()
{
    // The parent can outlive this bar, so the key callback registered with this as user data is
    // removed. The validity check skips a parent LVGL has already deleted.
    if (keyParent != nullptr && lv_obj_is_valid(keyParent)) {
        lv_obj_remove_event_cb_with_user_data(keyParent, onKey, this);
    }
    // Deleted before deleteWidgetsAndRoot, while the objects it built under root still exist.
    delete patternSelector;
    patternSelector = nullptr;
    deleteWidgetsAndRoot();
}

void TopBarComponent::init(lv_obj_t* parent)
{
    root = lv_obj_create(parent);
    // Ten percent of the parent's height, held between TOP_BAR_HEIGHT and twice that.
    lv_obj_set_size(root, lv_pct(100), lv_pct(10));
    lv_obj_set_pos(root, 0, 0);
    lv_obj_set_style_min_height(root, TOP_BAR_HEIGHT, LV_PART_MAIN);
    lv_obj_set_style_max_height(root, 2 * TOP_BAR_HEIGHT, LV_PART_MAIN);
    applyBoxStyle(root, {.background = 0xF0F0F0, .border = 0xB0B0B0});
    lv_obj_set_style_border_side(root, LV_BORDER_SIDE_BOTTOM, LV_PART_MAIN);

    createPlayButton();

    // The key handler sits on the screen's root, which holds the keyboard focus.
    keyParent = parent;
    lv_obj_add_event_cb(parent, onKey, LV_EVENT_KEY, this);

    patternSelector = new PatternSelectorComponent();
    patternSelector->init(root);

    // Starting shownPlaying at the opposite of the real state makes the following
    // refreshPlayButton always write the label.
    shownPlaying = !ProjectData::getInstance()->getProject().isPlaying;
    refreshPlayButton();
}

void TopBarComponent::update()
{
    refreshPlayButton();
    if (patternSelector != nullptr) {
        patternSelector->update();
    }
}

void TopBarComponent::togglePlay()
{
    Project& project = ProjectData::getInstance()->getProject();
    const bool wasPlaying = project.isPlaying;
    project.isPlaying = !wasPlaying;
    // Logs the action the press took, read before the flip: PAUSE when it was playing.
    LOG_INFO("[TopBarComponent] %s", wasPlaying ? "PAUSE" : "PLAY");
    refreshPlayButton();
    // The button is relabelled whether or not a dispatcher is set; only the event depends on it.
    if (dispatcher != nullptr) {
        dispatcher->send({{"type", Events::PlayStateChanged}, {"data", {{"isPlaying", project.isPlaying}}}});
    }
}

void TopBarComponent::createPlayButton()
{
    playButton = new ButtonWidget();
    playButton->setSize(lv_pct(10), lv_pct(80));
    playButton->setStyle(0x3C3C3C, 0x808080, 0xFFFFFF, 1, static_cast<uint16_t>(scaled(4, 2, 8)));
    playButton->setFont(FontManager::getFont20());
    playButton->init(root);

    // Height is TOP_BAR_HEIGHT minus 8, kept between 22 and 42, and centred by half the leftover
    // height; e.g. TOP_BAR_HEIGHT 40 gives 32 and y = 4.
    const int buttonHeight = std::clamp(TOP_BAR_HEIGHT - 8, 22, 42);
    playButton->setPosition(8, (TOP_BAR_HEIGHT - buttonHeight) / 2);

    const int minWidth = scaled(84, 70, 120);
    // The limits keep the 10 by 80 percent size between one and two times these minimums.
    lv_style_t* style = playButton->getStyle();
    lv_style_set_min_height(style, buttonHeight);
    lv_style_set_min_width(style, minWidth);
    lv_style_set_max_height(style, 2 * buttonHeight);
    lv_style_set_max_width(style, 2 * minWidth);
    lv_style_set_radius(style, 0);
    lv_obj_add_style(playButton->getObject(), style, LV_PART_MAIN);

    // The lambda captures this. The button goes into the base class's widgets list rather than
    // being deleted here.
    playButton->setOnClick([this] {
        togglePlay();
    });
    widgets.push_back(playButton);
}

void TopBarComponent::refreshPlayButton()
{
    const bool playing = ProjectData::getInstance()->getProject().isPlaying;
    // Returns before init has made the button, and when the label already shows the state.
    if (playButton == nullptr || playing == shownPlaying) {
        return;
    }
    // The label names the action a press would take: PAUSE while playing.
    playButton->setText(playing ? "PAUSE" : "PLAY");
    shownPlaying = playing;
}

void TopBarComponent::onKey(lv_event_t* event)
{
    // Every other key is ignored. The user data is the bar that registered the handler.
    if (lv_event_get_key(event) == kSpaceKey) {
        static_cast<TopBarComponent*>(lv_event_get_user_data(event))->togglePlay();
    }
}

} // namespace GUI::V3
