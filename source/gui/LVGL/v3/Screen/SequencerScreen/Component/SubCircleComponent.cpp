/*
 * Shows the selected circle's subdivisions as a column of tiles that share the panel's height,
 * with a "+" tile after them. The panel owns its tiles and one observer per tile on that tile's
 * step-count subject, and writes count changes into the project through
 * SubCircleTileComponent::setStepCount. Selection subjects and the track check in update() decide
 * when the tiles are rebuilt from ProjectData. A rebuild that may run inside a tile's own callback
 * goes through an async call, so the tile is not freed under that callback. Adding or deleting a
 * subdivision edits the project first, records the edit, and then tells the engine through a tile.
 */
#include "gui/LVGL/v3/Screen/SequencerScreen/Component/SubCircleComponent.hpp"

#include <algorithm>

#include "common/Logger.hpp"
#include "common/SequencerLimits.hpp"
#include "gui/LVGL/LayoutConstants.hpp"
#include "gui/LVGL/v3/CircleColors.hpp"
#include "gui/LVGL/v3/ProjectData.hpp"
#include "gui/LVGL/v3/Screen/SequencerScreen/Component/SubCircleTileComponent.hpp"
#include "gui/LVGL/v3/Widget/AddElementWidget.hpp"
#include "gui/LVGL/v3/utils/BoxStyle.hpp"

namespace GUI::V3 {
namespace {

Subdivision defaultSubdivision()
{
    // The step count and the note count both start at 4, so each step already has a note.
    Subdivision subdivision;
    subdivision.subdivision = 4;
    subdivision.notes.assign(4, SubCircleTileComponent::kDefaultNote);
    return subdivision;
}

// A stored count above the step limit is shown as the limit. The project value is left unchanged
// here.
int shownStepCount(std::uint32_t steps)
{
    return static_cast<int>(std::min<std::uint32_t>(steps, Common::kMaxSubdivisionSteps));
}

} // namespace

SubCircleComponent::~SubCircleComponent()
{
    // Cancelling the pending rebuild first keeps a queued rebuildQueued from running on a freed
    // panel.
    lv_async_call_cancel(rebuildQueued, this);
    for (lv_observer_t* observer : {circleObserver, circlesChangedObserver, patternObserver}) {
        if (observer != nullptr) {
            lv_observer_remove(observer);
        }
    }
    // Tiles go after the selection observers, whose callbacks could otherwise rebuild them during
    // teardown.
    removeTiles();
    delete addElement;
    addElement = nullptr;
    deleteWidgetsAndRoot();
}

void SubCircleComponent::init(lv_obj_t* parent)
{
    root = lv_obj_create(parent);
    lv_obj_set_size(root, RIGHT_PANEL_WIDTH, WORKSPACE_HEIGHT);
    lv_obj_set_pos(root, SEQUENCER_PANEL_WIDTH, TOP_BAR_HEIGHT);
    applyBoxStyle(root, {.background = 0xE0E0E0, .border = 0xB0B0B0, .padding = 2});
    lv_obj_set_style_outline_width(root, 1, LV_PART_MAIN);
    lv_obj_set_flex_flow(root, LV_FLEX_FLOW_COLUMN);
    lv_obj_set_flex_align(root, LV_FLEX_ALIGN_START, LV_FLEX_ALIGN_START, LV_FLEX_ALIGN_START);
    lv_obj_set_style_pad_row(root, 2, LV_PART_MAIN);

    // The "+" tile does not exist yet, so placeAddTile returns early here, and the "+" tile is
    // moved to the end by hand below.
    buildTiles();

    addElement = new AddElementWidget();
    addElement->init(root);
    addElement->onClick = [this] {
        addTile();
    };
    const lv_point_t tile = tileSize();
    addElement->setSize(tile.x, tile.y);
    addElement->update();

    SelectionState& selection = ProjectData::getInstance()->getSelection();
    // LVGL calls a new observer once right away. onCirclesChanged then rebuilds at once, while the
    // circle and pattern callbacks queue a rebuild only when the selected circle differs from
    // circleIndex.
    circleObserver = lv_subject_add_observer(&selection.circleSubject, onCircleChanged, this);
    circlesChangedObserver = lv_subject_add_observer(&selection.circlesChangedSubject, onCirclesChanged, this);
    patternObserver = lv_subject_add_observer(&selection.patternSubject, onPatternChanged, this);
    lv_obj_move_to_index(addElement->getObject(), -1);
    lv_obj_add_event_cb(root, onSizeChanged, LV_EVENT_SIZE_CHANGED, this);
}

// Four tiles, or three and the "+" tile, share the panel's height whole.
lv_point_t SubCircleComponent::tileSize() const
{
    // Worked example, taking kMaxSubdivisions as 4: with a content height of 400 and a row gap of
    // 2, the gaps total 6 and each tile gets (400 - 6) / 4 = 98. The max of 1 keeps the height
    // positive when the panel is too small.
    const int32_t gaps = (kMaxSubdivisions - 1) * lv_obj_get_style_pad_row(root, LV_PART_MAIN);
    return {lv_obj_get_content_width(root), std::max((lv_obj_get_content_height(root) - gaps) / kMaxSubdivisions, 1)};
}

void SubCircleComponent::onSizeChanged(lv_event_t* event)
{
    auto* panel = static_cast<SubCircleComponent*>(lv_event_get_user_data(event));
    const lv_point_t tile = panel->tileSize();
    for (SubCircleTileComponent* shown : panel->tiles) {
        lv_obj_set_size(shown->getObject(), tile.x, tile.y);
    }
    panel->addElement->setSize(tile.x, tile.y);
}

void SubCircleComponent::update()
{
    const int track = ProjectData::getInstance()->getSelection().trackIndex;
    // trackSeenByUpdate starts at 0, so the first update on track 0 keeps the tiles built in init.
    if (track != trackSeenByUpdate) {
        trackSeenByUpdate = track;
        buildTiles();
    }
    for (SubCircleTileComponent* tile : tiles) {
        tile->update();
    }
}

void SubCircleComponent::onCircleChanged(lv_observer_t* observer, lv_subject_t* subject)
{
    auto* panel = static_cast<SubCircleComponent*>(lv_observer_get_user_data(observer));
    const int selected = lv_subject_get_int(subject);
    // Repeat notifications of the same index are ignored. A real change is queued, because a ring
    // click in one of the tiles can change the selected circle.
    if (selected == panel->circleIndex) {
        return;
    }
    panel->circleIndex = selected;
    panel->queueRebuild();
}

void SubCircleComponent::onCirclesChanged(lv_observer_t* observer, lv_subject_t*)
{
    // The circle list can change outside any tile callback, so this rebuild runs synchronously.
    static_cast<SubCircleComponent*>(lv_observer_get_user_data(observer))->buildTiles();
}

void SubCircleComponent::onPatternChanged(lv_observer_t* observer, lv_subject_t*)
{
    auto* panel = static_cast<SubCircleComponent*>(lv_observer_get_user_data(observer));
    // A pattern change selects circle 0.
    panel->circleIndex = ProjectData::getInstance()->getSelection().circleIndex;
    panel->queueRebuild();
}

void SubCircleComponent::queueRebuild()
{
    // Cancelling before queuing folds several requests made in one pass into one rebuild.
    lv_async_call_cancel(rebuildQueued, this);
    lv_async_call(rebuildQueued, this);
}

void SubCircleComponent::rebuildQueued(void* panel)
{
    static_cast<SubCircleComponent*>(panel)->buildTiles();
}

void SubCircleComponent::removeTiles()
{
    // Observers are removed before their records are cleared and their tiles deleted, because each
    // observer's user data points into observerRecords and observes a subject the tile owns.
    for (lv_observer_t* observer : tileObservers) {
        lv_observer_remove(observer);
    }
    tileObservers.clear();
    observerRecords.clear();
    for (SubCircleTileComponent* tile : tiles) {
        delete tile;
    }
    tiles.clear();
}

void SubCircleComponent::buildTiles()
{
    removeTiles();
    const Circle* circle = ProjectData::getInstance()->getCircle(circleIndex);
    // A missing circle gives no tiles, and only the "+" tile is shown.
    const std::size_t count = circle != nullptr ? circle->subdivisions.size() : 0;
    for (std::size_t i = 0; i < count; ++i) {
        const int index = static_cast<int>(i);
        SubCircleTileComponent* tile = createTile(index);
        tile->setDivision(shownStepCount(circle->subdivisions[i].subdivision));
        tiles.push_back(tile);
        observeDivision(*tile, index);
    }
    placeAddTile(count);
}

SubCircleTileComponent* SubCircleComponent::createTile(int subdivisionIndex)
{
    auto* tile = new SubCircleTileComponent(circleIndex, subdivisionIndex);
    tile->init(root);
    const lv_point_t size = tileSize();
    lv_obj_set_size(tile->getObject(), size.x, size.y);
    tile->setColor(static_cast<int>(circleColor(circleIndex)));
    // The index is captured by value. After a deletion it may name another subdivision, which is
    // why deleteTile retires the tiles that follow.
    tile->onDelete = [this, subdivisionIndex] {
        deleteTile(subdivisionIndex);
    };
    return tile;
}

void SubCircleComponent::observeDivision(SubCircleTileComponent& tile, int subdivisionIndex)
{
    // Each record is its own heap object, so the pointer given to LVGL stays valid as the vector
    // grows.
    observerRecords.push_back(std::make_unique<ObserverRecord>(ObserverRecord{this, subdivisionIndex}));
    tileObservers.push_back(
        lv_subject_add_observer(tile.getDivisionSubject(), onDivisionChanged, observerRecords.back().get()));
}

void SubCircleComponent::placeAddTile(std::size_t subdivisionCount)
{
    if (addElement == nullptr) {
        return;
    }
    // The "+" tile is hidden once the count reaches kMaxSubdivisions. Moving it to the last child
    // keeps it below the tiles.
    lv_obj_set_flag(addElement->getObject(), LV_OBJ_FLAG_HIDDEN,
                    subdivisionCount >= static_cast<std::size_t>(kMaxSubdivisions));
    lv_obj_move_to_index(addElement->getObject(), -1);
}

void SubCircleComponent::onDivisionChanged(lv_observer_t* observer, lv_subject_t* subject)
{
    const auto* record = static_cast<const ObserverRecord*>(lv_observer_get_user_data(observer));
    // This also runs once when the observer is added. A count equal to the stored one then records
    // no edit, because setStepCount only records an actual change.
    const int steps = lv_subject_get_int(subject);
    LOG_DEBUG("Subdivision value updated in SubCircleTileComponent number %d: %d", record->subdivisionIndex, steps);
    ProjectData* data = ProjectData::getInstance();
    SelectionState& selection = data->getSelection();
    // Between a change of the selected circle and the rebuild that follows
    // it, the tiles still show the old circle; they must not resize the new one.
    if (record->panel->circleIndex == selection.circleIndex) {
        SubCircleTileComponent::setStepCount(selection.circleIndex, record->subdivisionIndex, steps);
    }
}

void SubCircleComponent::addTile()
{
    ProjectData* data = ProjectData::getInstance();
    Circle* circle = data->getCurrentCircle();
    // Adding stops quietly with no selected circle or with a full circle.
    if (circle == nullptr || circle->subdivisions.size() >= static_cast<std::size_t>(kMaxSubdivisions)) {
        return;
    }
    circle->subdivisions.push_back(defaultSubdivision());
    data->recordEdit();
    const int count = static_cast<int>(circle->subdivisions.size());
    // It is shown before placeAddTile decides again, so it ends up hidden only if this addition
    // filled the circle.
    lv_obj_remove_flag(addElement->getObject(), LV_OBJ_FLAG_HIDDEN);

    SubCircleTileComponent* tile = createTile(count - 1);
    // The tile's circle is the selected one, so its editedSubdivision finds the new subdivision
    // and the engine is told with "new" set to true.
    tile->sendSubdivisionUpdated(true);
    tiles.push_back(tile);
    tile->update();
    placeAddTile(static_cast<std::size_t>(count));
    // The observer is added last, and its first notification carries the count just stored.
    observeDivision(*tile, count - 1);
}

void SubCircleComponent::deleteTile(int index)
{
    ProjectData* data = ProjectData::getInstance();
    Circle* circle = data->getCurrentCircle();
    // The last remaining subdivision is never deleted, and out-of-range indexes are ignored.
    if (circle == nullptr || circle->subdivisions.size() < 2 || index < 0
        || static_cast<std::size_t>(index) >= circle->subdivisions.size()) {
        return;
    }
    // A copy is taken before the erase, so the deleted event can still carry the removed
    // subdivision's data.
    const Subdivision removed = circle->subdivisions[static_cast<std::size_t>(index)];
    circle->subdivisions.erase(circle->subdivisions.begin() + index);
    data->recordEdit();
    SelectionState& selection = data->getSelection();
    // Re-selecting the circle that is already selected goes through ProjectData's own selection
    // handling after the list has shrunk.
    data->selectCircle(selection.circleIndex);
    if (static_cast<std::size_t>(index) < tiles.size()) {
        // The tile at the old index sends the event and is hidden at once, without waiting for the
        // queued rebuild.
        tiles[static_cast<std::size_t>(index)]->sendSubdivisionDeleted(index, removed);
        lv_obj_add_flag(tiles[static_cast<std::size_t>(index)]->getObject(), LV_OBJ_FLAG_HIDDEN);
    }
    // The tiles from the deleted one on now name other subdivisions. They stay
    // inert until the queued rebuild, which cannot run inside the click of the
    // tile it frees.
    for (std::size_t i = static_cast<std::size_t>(index); i < tiles.size(); ++i) {
        tiles[i]->retire();
    }
    placeAddTile(circle->subdivisions.size());
    queueRebuild();
}

} // namespace GUI::V3
