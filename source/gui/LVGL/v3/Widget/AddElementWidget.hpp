#pragma once

#include <functional>

#include <lvgl.h>

#include "gui/LVGL/v3/AWidget.hpp"

namespace GUI::V3 {

// The "+" tile that adds an element; its owner sets its size.
class AddElementWidget : public AWidget {
public:
    AddElementWidget() = default;
    ~AddElementWidget() override;

    void init(lv_obj_t* parent) override;
    void update() override;

    lv_obj_t* getObject() const { return root; }

    std::function<void()> onClick;

private:
    static void onClicked(lv_event_t* event);
};

} // namespace GUI::V3
