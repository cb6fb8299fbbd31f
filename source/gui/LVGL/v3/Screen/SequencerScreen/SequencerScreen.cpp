/*
 * Builds the sequencer screen's object tree and owns its components. init() makes a full-size
 * column root with the top bar, then a row body holding the sidebar and a two-column grid, which
 * buildLeftColumn and buildRightColumn fill. Each component goes through addComponent, which
 * initialises it under its parent, keeps it in `components` and returns its root so the screen can
 * size it. A key handler on the root saves the project.
 */
#include "gui/LVGL/v3/Screen/SequencerScreen/SequencerScreen.hpp"

#include <cstdint>

#include "gui/LVGL/ScreenManager.hpp"
#include "gui/LVGL/v3/Component/SidebarComponent.hpp"
#include "gui/LVGL/v3/Component/TopBarComponent.hpp"
#include "gui/LVGL/v3/ProjectData.hpp"
#include "gui/LVGL/v3/ProjectFile.hpp"
#include "gui/LVGL/v3/Screen/SequencerScreen/Component/CircleSelectionComponent.hpp"
#include "gui/LVGL/v3/Screen/SequencerScreen/Component/CircleViewComponent.hpp"
#include "gui/LVGL/v3/Screen/SequencerScreen/Component/KeyboardComponent.hpp"
#include "gui/LVGL/v3/Screen/SequencerScreen/Component/SubCircleComponent.hpp"

namespace GUI::V3 {

namespace {

// Compared with the key code the toolkit reports; every other key is ignored.
constexpr std::uint32_t kSaveKey = 's';

// The toolkit keeps pointers to the grid templates: they live for the process.
const std::int32_t gridColumns[] = {LV_GRID_FR(55), LV_GRID_FR(45), LV_GRID_TEMPLATE_LAST};
const std::int32_t gridRows[] = {LV_GRID_FR(1), LV_GRID_TEMPLATE_LAST};

// Every container of the screen lays its children edge to edge and never scrolls.
lv_obj_t* createContainer(lv_obj_t* parent)
{
    // Zero padding and gaps so that nested containers add no margins of their own.
    lv_obj_t* container = lv_obj_create(parent);
    lv_obj_set_style_pad_all(container, 0, LV_PART_MAIN);
    lv_obj_set_style_pad_row(container, 0, LV_PART_MAIN);
    lv_obj_set_style_pad_column(container, 0, LV_PART_MAIN);
    lv_obj_remove_flag(container, LV_OBJ_FLAG_SCROLLABLE);
    return container;
}

lv_obj_t* createFlexContainer(lv_obj_t* parent, lv_flex_flow_t flow)
{
    lv_obj_t* container = createContainer(parent);
    lv_obj_set_layout(container, LV_LAYOUT_FLEX);
    lv_obj_set_flex_flow(container, flow);
    return container;
}

// A column of the grid, filling its one cell.
lv_obj_t* createGridColumn(lv_obj_t* grid, std::int32_t column)
{
    lv_obj_t* cell = createFlexContainer(grid, LV_FLEX_FLOW_COLUMN);
    // Column `column`, spanning one column and the single row, stretched both ways.
    lv_obj_set_grid_cell(cell, LV_GRID_ALIGN_STRETCH, column, 1, LV_GRID_ALIGN_STRETCH, 0, 1);
    return cell;
}

} // namespace

template <typename Component, typename... Arguments>
lv_obj_t* SequencerScreen::addComponent(lv_obj_t* parent, Arguments... arguments)
{
    // Components are heap-allocated and kept in `components`, whose order is the order the calls
    // below make.
    auto* component = new Component(arguments...);
    component->init(parent);
    components.push_back(component);
    // A component's init makes its root as the newest child of its parent.
    return lv_obj_get_child(parent, static_cast<std::int32_t>(lv_obj_get_child_count(parent)) - 1);
}

void SequencerScreen::init()
{
    root = createFlexContainer(nullptr, LV_FLEX_FLOW_COLUMN);
    lv_obj_set_size(root, lv_pct(100), lv_pct(100));

    addComponent<TopBarComponent>(root);

    lv_obj_t* body = createFlexContainer(root, LV_FLEX_FLOW_ROW);
    // Height 0 plus a flex grow of 1 gives the body whatever height the root column has left below
    // the top bar.
    lv_obj_set_size(body, lv_pct(100), 0);
    lv_obj_set_style_flex_grow(body, 1, LV_PART_MAIN);
    lv_obj_set_style_radius(body, 0, LV_PART_MAIN);

    addComponent<SidebarComponent>(body, static_cast<int>(ScreenId::Sequencer));

    lv_obj_t* grid = createContainer(body);
    // Width 0 with grow 1 lets the grid take the width the row leaves beside the sidebar.
    lv_obj_set_size(grid, 0, lv_pct(100));
    lv_obj_set_style_flex_grow(grid, 1, LV_PART_MAIN);
    lv_obj_set_layout(grid, LV_LAYOUT_GRID);
    // The grid keeps pointers to these arrays, which is why they are file-scope constants.
    lv_obj_set_grid_dsc_array(grid, gridColumns, gridRows);

    buildLeftColumn(grid);
    buildRightColumn(grid);

    // Registered after every component, on the root itself, so only key events sent to the root
    // reach onKey.
    lv_obj_add_event_cb(root, onKey, LV_EVENT_KEY, nullptr);
}

void SequencerScreen::buildLeftColumn(lv_obj_t* grid)
{
    lv_obj_t* left = createGridColumn(grid, 0);
    lv_obj_t* top = createFlexContainer(left, LV_FLEX_FLOW_ROW);
    // Grows to fill the left column's height above the keyboard, which is sized to its content.
    lv_obj_set_size(top, lv_pct(100), 0);
    lv_obj_set_style_flex_grow(top, 1, LV_PART_MAIN);

    lv_obj_t* circleView = addComponent<CircleViewComponent>(top);
    lv_obj_set_size(circleView, 0, lv_pct(100));
    lv_obj_set_style_flex_grow(circleView, 1, LV_PART_MAIN);
    // A zero minimum width lets the view shrink below its content, so the grow ratio decides its
    // width.
    lv_obj_set_style_min_width(circleView, 0, LV_PART_MAIN);

    lv_obj_t* circleSelection = addComponent<CircleSelectionComponent>(top);
    lv_obj_set_size(circleSelection, LV_SIZE_CONTENT, lv_pct(100));
    lv_obj_set_style_min_width(circleSelection, 0, LV_PART_MAIN);

    // The circle view takes four parts of the row, the selection column one.
    lv_obj_set_flex_grow(circleSelection, 1);
    // With grows of 4 and 1, 500 px of free row width splits into 400 px for the view and 100 px
    // for the selection.
    lv_obj_set_flex_grow(circleView, 4);

    lv_obj_t* keyboard = addComponent<KeyboardComponent>(left);
    lv_obj_set_size(keyboard, lv_pct(100), LV_SIZE_CONTENT);
    lv_obj_set_style_min_height(keyboard, 0, LV_PART_MAIN);
}

void SequencerScreen::buildRightColumn(lv_obj_t* grid)
{
    lv_obj_t* right = createGridColumn(grid, 1);
    lv_obj_t* tiles = addComponent<SubCircleComponent>(right);
    // Fills the right grid cell; zero minimum sizes keep the tiles from forcing the cell wider or
    // taller.
    lv_obj_set_size(tiles, lv_pct(100), lv_pct(100));
    lv_obj_set_style_min_width(tiles, 0, LV_PART_MAIN);
    lv_obj_set_style_min_height(tiles, 0, LV_PART_MAIN);
}

void SequencerScreen::onKey(lv_event_t* event)
{
    if (lv_event_get_key(event) == kSaveKey) {
        // Saves the shared project data under the project file's name.
        ProjectData::getInstance()->save(kProjectFileName);
    }
}

} // namespace GUI::V3
