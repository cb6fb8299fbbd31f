#pragma once

#include <cstddef>
#include <functional>

#include <lvgl.h>

#include "gui/LVGL/v3/AWidget.hpp"

namespace GUI::V3 {

class ButtonWidget;

// One row of the circle selection: the circle's number in its colour, a dark
// side panel that marks the selected row, and an "x" that deletes the circle.
// The add row shows "+" and nothing else.
class CircleSelectionWidget : public AWidget {
public:
    CircleSelectionWidget() = default;
    ~CircleSelectionWidget() override;

    void init(lv_obj_t* parent) override;
    void update() override {}

    // 1..4: the number, the colour and the row's place; any other number is
    // refused with a line on the standard error stream.
    void setCircleInfo(int newCircleNumber);
    void setSelected(bool selected);
    void setHidden(bool hidden);
    void setAddButtonMode();
    // 1-based: the row's place in the column.
    void setAddButtonPosition(int position);
    // The height the column gives each row; the row keeps its place in the column.
    void setRowHeight(int height);

    int getCircleNumber() const { return circleNumber; }
    bool isAddRow() const { return isAddButton; }
    lv_obj_t* getObject() const { return root; }
    lv_obj_t* getSidePanel() const { return sidePanel; }
    lv_obj_t* getColourBar() const { return colourBar; }
    lv_obj_t* getNumberLabel() const { return numberLabel; }
    ButtonWidget* getDeleteButton() const { return deleteButton; }

    // Called with the circle index (circle number - 1) on a click of the row.
    std::function<void(std::size_t)> onSelect;
    std::function<void()> onDelete;

private:
    static void onClicked(lv_event_t* event);

    lv_obj_t* sidePanel = nullptr;
    lv_obj_t* colourBar = nullptr;
    lv_obj_t* numberLabel = nullptr;
    ButtonWidget* deleteButton = nullptr;
    bool isAddButton = false;
    int circleNumber = 0;
    int rowHeight = 0;
    int addPosition = 1;
};

} // namespace GUI::V3
