#pragma once

#include <lvgl.h>

#include "gui/LVGL/v3/AComponent.hpp"

namespace GUI::V3 {

class ButtonWidget;
class PatternSelectorComponent;

// The first row of a screen: the play/pause button at the left and the
// pattern selector at the right. The space key on the parent toggles play.
class TopBarComponent : public AComponent {
public:
    TopBarComponent() = default;
    ~TopBarComponent() override;

    void init(lv_obj_t* parent) override;
    // Follows a play state changed elsewhere (the other screen, the space key).
    void update() override;

    // Flips the project's play state and tells the engine.
    void togglePlay();

    lv_obj_t* getObject() const { return root; }
    ButtonWidget* getPlayButton() const { return playButton; }
    PatternSelectorComponent* getPatternSelector() const { return patternSelector; }

private:
    static void onKey(lv_event_t* event);
    void createPlayButton();
    void refreshPlayButton();

    lv_obj_t* keyParent = nullptr;
    ButtonWidget* playButton = nullptr;
    PatternSelectorComponent* patternSelector = nullptr;
    bool shownPlaying = false;
};

} // namespace GUI::V3
