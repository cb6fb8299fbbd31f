/*
 * One row of the circle selection column, a button placed by absolute position at (number - 1)
 * times the row height. init() builds the row: a delete "x" button, a dark side panel and a
 * coloured bar inside it, and the number label. setCircleInfo gives it a circle, setSelected moves
 * the panel to the right edge, and setAddButtonMode turns the row into the "+" row. The delete
 * button and a click on the row reach the owner through onDelete and onSelect.
 */
#include "gui/LVGL/v3/Widget/CircleSelectionWidget.hpp"

#include <algorithm>
#include <string>

#include "common/Console.hpp"
#include "common/Logger.hpp"
#include "gui/LVGL/LayoutConstants.hpp"
#include "gui/LVGL/v3/CircleColors.hpp"
#include "gui/LVGL/v3/Widget/ButtonWidget.hpp"
#include "gui/LVGL/v3/utils/BoxStyle.hpp"
#include "gui/LVGL/v3/utils/FontManager.hpp"

namespace GUI::V3 {
namespace {

// Circle numbers outside 1..kCircleCount are refused by setCircleInfo.
constexpr int kCircleCount = 4;

lv_obj_t* createBlock(lv_obj_t* parent, int blockWidth, int blockHeight, std::uint32_t colour)
{
    lv_obj_t* block = lv_obj_create(parent);
    lv_obj_set_size(block, blockWidth, blockHeight);
    lv_obj_set_style_bg_color(block, lv_color_hex(colour), LV_PART_MAIN);
    lv_obj_set_style_bg_opa(block, LV_OPA_COVER, LV_PART_MAIN);
    lv_obj_set_style_radius(block, 0, LV_PART_MAIN);
    lv_obj_set_style_border_width(block, 0, LV_PART_MAIN);
    // Not clickable, so a press on the panel or bar is taken by the row button underneath.
    lv_obj_remove_flag(block, LV_OBJ_FLAG_CLICKABLE | LV_OBJ_FLAG_SCROLLABLE);
    return block;
}

} // namespace

CircleSelectionWidget::~CircleSelectionWidget()
{
    // The button is deleted first, while its object is still a live child of root; deleting root
    // first would also destroy that child before the ButtonWidget deletes it.
    delete deleteButton;
    if (root != nullptr && lv_obj_is_valid(root)) {
        lv_obj_delete(root);
    }
    root = nullptr;
}

void CircleSelectionWidget::init(lv_obj_t* parent)
{
    // Starts at the layout constant; setRowHeight may change it later.
    rowHeight = CIRCLE_SELECTION_ROW_HEIGHT;
    root = lv_button_create(parent);
    lv_obj_set_size(root, lv_pct(100), rowHeight);
    lv_obj_set_pos(root, 0, 0);
    applyBoxStyle(root, {.background = 0xF0F0F0, .border = 0xB0B0B0});
    lv_obj_set_style_shadow_width(root, 0, LV_PART_MAIN);
    lv_obj_add_event_cb(root, onClicked, LV_EVENT_CLICKED, this);

    deleteButton = new ButtonWidget();
    deleteButton->setSize(16, 16);
    deleteButton->setText("x");
    deleteButton->setFont(FontManager::getFont8());
    deleteButton->setStyle(0xA7001B, 0x808080, 0xFFFFFF, 1, 2);
    deleteButton->init(root);
    // A 16 px button placed 2 px in from the item's right edge and 2 px from the top.
    deleteButton->setPosition(CIRCLE_SELECTION_ITEM_WIDTH - 18, 2);
    deleteButton->setOnClick([this] {
        if (onDelete) {
            onDelete();
        }
    });
    // Brought to the front so the side panel and bar, created afterwards, do not cover it.
    lv_obj_move_foreground(deleteButton->getObject());

    // The panel is a third of the item width; the 4 px bar sits at width/6 - 2, centred in it:
    // with a width of 60 the panel is 20 px wide and the bar spans x 8 to 12.
    sidePanel = createBlock(root, CIRCLE_SELECTION_ITEM_WIDTH / 3, CIRCLE_SELECTION_ROW_HEIGHT, 0x3C3C3C);
    lv_obj_set_pos(sidePanel, 0, 0);
    colourBar = createBlock(root, 4, CIRCLE_SELECTION_ROW_HEIGHT - 10, CIRCLE_COLORS[0]);
    lv_obj_set_pos(colourBar, CIRCLE_SELECTION_ITEM_WIDTH / 6 - 2, 5);

    numberLabel = lv_label_create(root);
    lv_label_set_text(numberLabel, "1");
    lv_obj_set_style_text_font(numberLabel, FontManager::getFont26(), LV_PART_MAIN);
    lv_obj_set_style_text_color(numberLabel, lv_color_hex(CIRCLE_COLORS[0]), LV_PART_MAIN);
    lv_obj_align(numberLabel, LV_ALIGN_CENTER, 4, 0);
}

void CircleSelectionWidget::setSelected(bool selected)
{
    if (root == nullptr) {
        return;
    }
    const int rowWidth = lv_obj_get_width(root);
    const int panelWidth = lv_obj_get_width(sidePanel);
    const int barWidth = lv_obj_get_width(colourBar);
    // Selected rows show the panel at the right edge: a 120 px row with a 40 px panel puts it at x
    // 80 and the 4 px bar at 80 + 18 = 98.
    const int panelX = selected ? rowWidth - panelWidth : 0;
    lv_obj_set_pos(sidePanel, panelX, 0);
    lv_obj_set_pos(colourBar, panelX + (panelWidth - barWidth) / 2, 5);
    // The label shifts away from the panel: left when the panel is on the right.
    lv_obj_align(numberLabel, LV_ALIGN_CENTER, selected ? -10 : 10, 0);
    // At the row's right edge, whatever width the column has.
    deleteButton->setPosition(rowWidth - 18, 2);
    lv_obj_move_foreground(deleteButton->getObject());
}

void CircleSelectionWidget::setCircleInfo(int newCircleNumber)
{
    // A refused number leaves the row's previous number, colour and place unchanged.
    if (newCircleNumber < 1 || newCircleNumber > kCircleCount) {
        Common::Console::err("Invalid circle number: ", newCircleNumber);
        return;
    }
    circleNumber = newCircleNumber;
    LOG_DEBUG("Setting circle info - Circle Number: %d", circleNumber);
    if (root == nullptr) {
        return;
    }
    // Colours are looked up by zero-based circle index.
    const lv_color_t colour = lv_color_hex(circleColor(circleNumber - 1));
    lv_obj_set_style_bg_color(colourBar, colour, LV_PART_MAIN);
    lv_obj_set_style_text_color(numberLabel, colour, LV_PART_MAIN);
    lv_label_set_text(numberLabel, std::to_string(circleNumber).c_str());
    // Places the row by its number: circle 3 with 40 px rows sits at y 80.
    lv_obj_set_pos(root, 0, (circleNumber - 1) * rowHeight);
}

void CircleSelectionWidget::setHidden(bool hidden)
{
    if (root != nullptr) {
        lv_obj_set_flag(root, LV_OBJ_FLAG_HIDDEN, hidden);
    }
}

void CircleSelectionWidget::setAddButtonMode()
{
    if (root == nullptr) {
        return;
    }
    // The add row is always shown, with its panel, bar and delete button hidden.
    lv_obj_remove_flag(root, LV_OBJ_FLAG_HIDDEN);
    lv_obj_set_style_bg_color(root, lv_color_hex(0xCCCCCC), LV_PART_MAIN);
    lv_obj_add_flag(sidePanel, LV_OBJ_FLAG_HIDDEN);
    lv_obj_add_flag(colourBar, LV_OBJ_FLAG_HIDDEN);
    lv_obj_add_flag(deleteButton->getObject(), LV_OBJ_FLAG_HIDDEN);
    lv_label_set_text(numberLabel, "+");
    lv_obj_set_style_text_font(numberLabel, FontManager::getFont26(), LV_PART_MAIN);
    lv_obj_set_style_text_color(numberLabel, lv_color_hex(0x808080), LV_PART_MAIN);
    lv_obj_center(numberLabel);
    isAddButton = true;
}

void CircleSelectionWidget::setAddButtonPosition(int position)
{
    addPosition = position;
    if (root != nullptr) {
        // Position 1 is the top row; position 4 with 40 px rows puts it at y 120.
        lv_obj_set_pos(root, 0, (position - 1) * rowHeight);
    }
    LOG_DEBUG("Setting add button position - Position: %d", position);
}

void CircleSelectionWidget::setRowHeight(int height)
{
    // Unchanged heights and rows not yet built are skipped.
    if (root == nullptr || height == rowHeight) {
        return;
    }
    rowHeight = height;
    lv_obj_set_height(root, rowHeight);
    lv_obj_set_height(sidePanel, rowHeight);
    // The bar keeps a 5 px margin at top and bottom but never drops below 1 px: a height of 8
    // gives 1, not -2.
    lv_obj_set_height(colourBar, std::max(rowHeight - 10, 1));
    // The add row is placed by its stored position, any other row by its circle number.
    const int place = isAddButton ? addPosition : circleNumber;
    lv_obj_set_pos(root, 0, (place - 1) * rowHeight);
}

void CircleSelectionWidget::onClicked(lv_event_t* event)
{
    auto* row = static_cast<CircleSelectionWidget*>(lv_event_get_user_data(event));
    // Only a circle row marks itself selected; both kinds of row then call onSelect.
    if (!row->isAddButton) {
        row->setSelected(true);
    }
    if (row->onSelect) {
        row->onSelect(static_cast<std::size_t>(row->circleNumber - 1));
    }
}

} // namespace GUI::V3
