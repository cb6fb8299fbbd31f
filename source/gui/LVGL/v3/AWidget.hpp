#pragma once

#include "gui/LVGL/v3/IWidget.hpp"

namespace GUI::V3 {

// The common base of the widgets. Each widget's destructor deletes the LVGL
// objects it created (its root at least) when they exist.
class AWidget : public IWidget {
public:
    AWidget(const AWidget&) = delete;
    AWidget& operator=(const AWidget&) = delete;

    // Before init() there is no object to place: nothing happens and nothing
    // is stored. A widget that must know its size before it is created keeps
    // a size of its own.
    void setPosition(int newX, int newY)
    {
        if (root == nullptr) {
            return;
        }
        lv_obj_set_pos(root, newX, newY);
        x = newX;
        y = newY;
    }

    void setSize(int newWidth, int newHeight)
    {
        if (root == nullptr) {
            return;
        }
        lv_obj_set_size(root, newWidth, newHeight);
        width = newWidth;
        height = newHeight;
    }

    // The size last applied by setSize.
    int getWidth() const { return width; }
    int getHeight() const { return height; }

protected:
    AWidget() = default;

    lv_obj_t* root = nullptr;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

} // namespace GUI::V3
