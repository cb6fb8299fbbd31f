/*
 * Builds the instrument screen as a full-size column with no padding or scrolling: the top bar on
 * top, then a row holding the sidebar and the synth editor.
 */
#include "gui/LVGL/v3/Screen/InstrumentScreen/InstrumentScreen.hpp"

#include "gui/LVGL/ScreenManager.hpp"
#include "gui/LVGL/v3/Component/SidebarComponent.hpp"
#include "gui/LVGL/v3/Component/TopBarComponent.hpp"
#include "gui/LVGL/v3/Screen/InstrumentScreen/Component/SynthEditComponent.hpp"

namespace GUI::V3 {

void InstrumentScreen::init()
{
    root = lv_obj_create(nullptr);
    lv_obj_set_size(root, lv_pct(100), lv_pct(100));
    lv_obj_set_flex_flow(root, LV_FLEX_FLOW_COLUMN);
    lv_obj_set_style_pad_all(root, 0, LV_PART_MAIN);
    lv_obj_set_style_pad_row(root, 0, LV_PART_MAIN);
    lv_obj_set_style_pad_column(root, 0, LV_PART_MAIN);
    lv_obj_remove_flag(root, LV_OBJ_FLAG_SCROLLABLE);

    // Each component is pushed into components right after its init, so the screen holds all three
    // in top-to-bottom, left-to-right order.
    topBar = new TopBarComponent();
    topBar->init(root);
    components.push_back(topBar);

    lv_obj_t* row = createRow();
    sidebar = new SidebarComponent(ScreenId::Instrument);
    sidebar->init(row);
    components.push_back(sidebar);
    // The synth editor is created after the sidebar so it sits to the sidebar's right in the row.
    synthEditor = new SynthEditComponent();
    synthEditor->init(row);
    components.push_back(synthEditor);
    // The editor takes the width the sidebar leaves and the row's height.
    lv_obj_set_size(synthEditor->getObject(), 0, lv_pct(100));
    // Width 0 plus flex grow 1 lets the row give it exactly the space left after the sidebar.
    lv_obj_set_flex_grow(synthEditor->getObject(), 1);
}

// The row takes the height the top bar leaves.
lv_obj_t* InstrumentScreen::createRow()
{
    lv_obj_t* row = lv_obj_create(root);
    // Height 0 with grow 1 leaves the column to size it. A 100% height would add the top bar's
    // height on top and push the row past the screen.
    lv_obj_set_size(row, lv_pct(100), 0);
    lv_obj_set_flex_grow(row, 1);
    lv_obj_set_flex_flow(row, LV_FLEX_FLOW_ROW);
    lv_obj_set_style_pad_all(row, 0, LV_PART_MAIN);
    lv_obj_set_style_pad_row(row, 0, LV_PART_MAIN);
    lv_obj_set_style_pad_column(row, 0, LV_PART_MAIN);
    lv_obj_set_style_radius(row, 0, LV_PART_MAIN);
    // The row is not scrollable, so its children's sizes decide the layout.
    lv_obj_remove_flag(row, LV_OBJ_FLAG_SCROLLABLE);
    return row;
}

} // namespace GUI::V3
