/*
 * Shows and edits one subdivision of one circle: a ring of steps, a step-count incrementer, a
 * mute/solo selector and an "x" delete button. The tile is keyed by a circle and a subdivision
 * index and reads and writes the project through ProjectData. It edits only while its circle is
 * the selected one and it has not been retired. The ring is given static functions that work on
 * any indexes, and it follows the tile's division and colour subjects. The owning panel turns
 * division-subject changes into step-count edits through setStepCount. Edits are logged to the
 * console and, when a dispatcher is set, sent to the engine as SubdivisionUpdated messages that
 * carry the full note list.
 */
#include "gui/LVGL/v3/Screen/SequencerScreen/Component/SubCircleTileComponent.hpp"

#include <algorithm>
#include <string>

#include <nlohmann/json.hpp>

#include "common/Console.hpp"
#include "common/Events.hpp"
#include "common/Logger.hpp"
#include "common/SequencerLimits.hpp"
#include "gui/LVGL/LayoutConstants.hpp"
#include "gui/LVGL/v3/ProjectData.hpp"
#include "gui/LVGL/v3/Screen/SequencerScreen/Component/SequenceJson.hpp"
#include "gui/LVGL/v3/Widget/ButtonWidget.hpp"
#include "gui/LVGL/v3/Widget/Incrementer.hpp"
#include "gui/LVGL/v3/Widget/LabelWidget.hpp"
#include "gui/LVGL/v3/Widget/SelectorWidget.hpp"
#include "gui/LVGL/v3/Widget/SubCircleWidget.hpp"
#include "gui/LVGL/v3/utils/BoxStyle.hpp"
#include "gui/LVGL/v3/utils/FontManager.hpp"

namespace GUI::V3 {
namespace {

using nlohmann::json;

// Only initial sizes; the panel resizes each tile from its own height.
constexpr int kTileWidth = RIGHT_PANEL_WIDTH - 5;
constexpr int kTileHeight = WORKSPACE_HEIGHT / 4 - 4;
// The tile's parts leave this much of its content free on the right and below.
constexpr int kPartsInsetX = 3;
constexpr int kPartsInsetY = 2;
constexpr int kDeleteWidth = 22;
constexpr int kDeleteInset = 2;

int storedMode(const Subdivision& subdivision)
{
    // Solo is checked before mute, the same order as SequenceJson::mode.
    if (subdivision.solo) {
        return SelectorWidget::kSolo;
    }
    return subdivision.mute ? SelectorWidget::kMute : SelectorWidget::kNone;
}

} // namespace

SubCircleTileComponent::SubCircleTileComponent(int circleIndex, int subdivisionIndex)
    : tileNumber(subdivisionIndex + 1)
    , circleIndex(circleIndex)
    , subdivisionIndex(subdivisionIndex)
{
}

SubCircleTileComponent::~SubCircleTileComponent()
{
    // Observers are removed first, so a selection change during teardown cannot reach the ring.
    for (lv_observer_t* observer : {noteObserver, subdivisionObserver}) {
        if (observer != nullptr) {
            lv_observer_remove(observer);
        }
    }
    // The ring observes the subjects, so it goes before them.
    deleteWidgetsAndRoot();
    // Subjects are initialised only in init, so a tile destroyed before init skips this.
    if (subjectsInitialised) {
        lv_subject_deinit(&divisionSubject);
        lv_subject_deinit(&colorSubject);
    }
}

void SubCircleTileComponent::init(lv_obj_t* parent)
{
    root = lv_obj_create(parent);
    lv_obj_set_size(root, kTileWidth, kTileHeight);
    lv_obj_set_pos(root, SEQUENCER_PANEL_WIDTH, TOP_BAR_HEIGHT + 4);
    applyBoxStyle(root, {.background = 0xF0F0F0, .border = 0xB0B0B0});
    lv_obj_set_style_outline_width(root, 1, LV_PART_MAIN);
    lv_obj_set_align(root, LV_ALIGN_CENTER);

    ring = new SubCircleWidget();
    ring->init(root);
    ring->isStepActive = isStepActive;
    ring->onSelect = selectStep;
    SelectionState& selection = ProjectData::getInstance()->getSelection();
    // Both subjects share one handler. LVGL calls each handler once on adding it, which applies
    // the current highlight.
    noteObserver = lv_subject_add_observer(&selection.noteSubject, onNoteSelectionChanged, this);
    subdivisionObserver = lv_subject_add_observer(&selection.subdivisionSubject, onNoteSelectionChanged, this);
    ring->setPosition(0, 0);
    ring->update();
    ring->setIndexes(circleIndex, subdivisionIndex);
    ring->render(division);
    // The subjects start from any division and colour stored before init. The setters only touch
    // them after this point.
    lv_subject_init_int(&divisionSubject, division);
    lv_subject_init_int(&colorSubject, colour);
    subjectsInitialised = true;
    ring->bindDivisionSubject(&divisionSubject);
    ring->bindColorSubject(&colorSubject);
    // toggleNote and isStepActive are static and take the indexes from the ring, so they do not
    // depend on this tile.
    ring->onToggle = toggleNote;
    ring->onChange = [this] {
        sendSubdivisionUpdated(false);
    };
    widgets.push_back(ring);

    caption = new LabelWidget();
    caption->init(root);
    caption->setText("sub " + std::to_string(tileNumber), 4, 4, FontManager::getFont14(), lv_color_hex(0x505050));
    widgets.push_back(caption);

    deleteButton = new ButtonWidget();
    // Tall enough for its "x" in the font in use.
    deleteButton->setSize(kDeleteWidth,
                          std::max(18, static_cast<int>(lv_font_get_line_height(FontManager::getFont14())) + 2));
    deleteButton->setText("x");
    deleteButton->setFont(FontManager::getFont14());
    deleteButton->setStyle(0xA7001B, 0x808080, 0xFFFFFF, 1, 2);
    deleteButton->init(root);
    lv_obj_align(deleteButton->getObject(), LV_ALIGN_TOP_RIGHT, -kDeleteInset, kDeleteInset);
    deleteButton->setOnClick([this] {
        // A retired tile's index may name another subdivision, so its "x" does nothing.
        if (onDelete && !retired) {
            onDelete();
        }
    });
    lv_obj_move_foreground(deleteButton->getObject());
    widgets.push_back(deleteButton);

    counter = new Incrementer();
    counter->init(root);
    counter->setValue(division);
    counter->onChange = [this](int steps) {
        onDivisionChanged(steps);
    };
    widgets.push_back(counter);

    selector = new SelectorWidget();
    selector->init(root);
    // The selector shows the stored mode only when this tile may edit. Otherwise it keeps its
    // default.
    if (const Subdivision* subdivision = editedSubdivision()) {
        selector->setMode(storedMode(*subdivision));
    }
    selector->onChange = [this](int mode) {
        onModeChanged(mode);
    };
    widgets.push_back(selector);
    // The counter and the selector were created over the "x".
    lv_obj_move_foreground(deleteButton->getObject());
    layoutParts();
    lv_obj_add_event_cb(root, onSizeChanged, LV_EVENT_SIZE_CHANGED, this);
}

void SubCircleTileComponent::onSizeChanged(lv_event_t* event)
{
    static_cast<SubCircleTileComponent*>(lv_event_get_user_data(event))->layoutParts();
}

void SubCircleTileComponent::onNoteSelectionChanged(lv_observer_t* observer, lv_subject_t*)
{
    static_cast<SubCircleTileComponent*>(lv_observer_get_user_data(observer))->highlightSelectedNote();
}

void SubCircleTileComponent::highlightSelectedNote()
{
    const SelectionState& selection = ProjectData::getInstance()->getSelection();
    // Clearing the highlight with -1 happens when the selection is in another circle or
    // subdivision, or no note is chosen.
    const bool selectedHere = subdivisionIndex >= 0 && circleIndex == selection.circleIndex
        && subdivisionIndex == selection.subdivisionIndex && selection.noteIndex >= 0;
    ring->highlightStep(selectedHere ? selection.noteIndex : -1);
}

// Ring, counter and selector side by side in 4 : 3 : 3 of the tile's content;
// the selector stops short of the "x" in the top right corner.
void SubCircleTileComponent::layoutParts()
{
    // Worked example: a content width of 203 gives width 200. The ring then takes 80, the counter
    // starts at 81 and is 60 wide, and the selector runs from 141 to 200 + 3 - 22 - 4 = 177, so it
    // is 36 wide.
    const int width = static_cast<int>(lv_obj_get_content_width(root)) - kPartsInsetX;
    const int height = std::max(static_cast<int>(lv_obj_get_content_height(root)) - kPartsInsetY, 1);
    const int ringWidth = static_cast<int>(width * 0.4);
    const int selectorX = static_cast<int>(width * 0.7 + 1);
    const int selectorRight = width + kPartsInsetX - kDeleteWidth - 2 * kDeleteInset;
    // The ring is re-rendered only when its size changes.
    if (ringWidth != ring->getWidth() || height != ring->getHeight()) {
        ring->setSize(ringWidth, height);
        ring->render(division);
    }
    counter->setPosition(static_cast<int>(width * 0.4 + 1), 0);
    counter->setSize(static_cast<int>(width * 0.3), height);
    counter->update();
    selector->setPosition(selectorX, 0);
    selector->setSize(std::max(selectorRight - selectorX, 1), height);
    selector->update();
}

void SubCircleTileComponent::update()
{
    // The button is realigned and raised on each update, so later layout or children do not cover
    // it.
    if (deleteButton != nullptr) {
        lv_obj_align(deleteButton->getObject(), LV_ALIGN_TOP_RIGHT, -kDeleteInset, kDeleteInset);
        lv_obj_move_foreground(deleteButton->getObject());
    }
    updateWidgets();
}

void SubCircleTileComponent::setColor(int newColour)
{
    colour = newColour;
    if (subjectsInitialised) {
        lv_subject_set_int(&colorSubject, newColour);
    }
}

void SubCircleTileComponent::setDivision(int newDivision)
{
    // Before init this only stores the value that init uses.
    division = newDivision;
    if (subjectsInitialised) {
        lv_subject_set_int(&divisionSubject, newDivision);
    }
    if (counter != nullptr) {
        counter->setValue(newDivision);
    }
}

void SubCircleTileComponent::retire()
{
    // One-way: nothing here clears the flag. The panel rebuilds the tiles instead.
    retired = true;
}

Subdivision* SubCircleTileComponent::editedSubdivision()
{
    ProjectData* data = ProjectData::getInstance();
    // Returns null for a retired tile or when another circle is selected, and also when the
    // project has no such subdivision.
    if (retired || circleIndex != data->getSelection().circleIndex) {
        return nullptr;
    }
    return data->getSubdivision(circleIndex, subdivisionIndex);
}

bool SubCircleTileComponent::setStepCount(int circleIndex, int subdivisionIndex, int steps)
{
    ProjectData* data = ProjectData::getInstance();
    Subdivision* subdivision = data->getSubdivision(circleIndex, subdivisionIndex);
    if (subdivision == nullptr) {
        return false;
    }
    // Example: steps 5 on a subdivision with 4 notes adds one default note. Steps 3 drops the
    // fourth note and clears a selection on note index 3. Values outside the range are clamped
    // first.
    const int count = std::clamp(steps, 0, static_cast<int>(Common::kMaxSubdivisionSteps));
    const bool changed = subdivision->subdivision != static_cast<std::uint32_t>(count)
        || subdivision->notes.size() != static_cast<std::size_t>(count);
    subdivision->subdivision = static_cast<std::uint32_t>(count);
    subdivision->notes.resize(static_cast<std::size_t>(count), kDefaultNote);
    const SelectionState& selection = data->getSelection();
    if (selection.circleIndex == circleIndex && selection.subdivisionIndex == subdivisionIndex
        && selection.noteIndex >= count) {
        data->clearNoteSelection();
    }
    // Only a real change is recorded, so notifications that repeat the stored count leave no edit.
    if (changed) {
        data->recordEdit();
    }
    return true;
}

std::optional<bool> SubCircleTileComponent::toggleNote(int circleIndex, int subdivisionIndex, int stepIndex)
{
    ProjectData* data = ProjectData::getInstance();
    Note* note = data->getNote(circleIndex, subdivisionIndex, stepIndex);
    if (note == nullptr) {
        // A missing note yields no value, so the ring can tell a failed toggle from an inactive
        // result.
        return std::nullopt;
    }
    note->active = !note->active;
    data->recordEdit();
    return note->active;
}

bool SubCircleTileComponent::isStepActive(int circleIndex, int subdivisionIndex, int stepIndex)
{
    const Note* note = subdivisionIndex >= 0
        ? ProjectData::getInstance()->getNote(circleIndex, subdivisionIndex, stepIndex)
        : nullptr;
    // A missing note, or a negative subdivision index, is drawn as active.
    return note == nullptr || note->active;
}

void SubCircleTileComponent::selectStep(int circleIndex, int subdivisionIndex, int stepIndex)
{
    ProjectData* data = ProjectData::getInstance();
    const SelectionState& selection = data->getSelection();
    // Three cases: a step in another circle selects that circle and then the step; clicking the
    // selected step again clears the selection; any other step is selected.
    if (circleIndex != selection.circleIndex) {
        data->selectCircle(circleIndex);
        data->selectNote(subdivisionIndex, stepIndex);
    } else if (subdivisionIndex == selection.subdivisionIndex && stepIndex == selection.noteIndex) {
        data->clearNoteSelection();
    } else {
        data->selectNote(subdivisionIndex, stepIndex);
    }
}

void SubCircleTileComponent::onDivisionChanged(int steps)
{
    LOG_DEBUG("Subdivision value changed in SubCircleTileComponent number %d: %d", tileNumber, steps);
    if (editedSubdivision() == nullptr) {
        return;
    }
    // Setting the subject runs the panel's observer, which resizes the notes, before the update
    // below reads them.
    division = steps;
    // The panel's division observer makes the edit, so the count changes once.
    lv_subject_set_int(&divisionSubject, steps);
    sendSubdivisionUpdated(false);
}

void SubCircleTileComponent::onModeChanged(int mode)
{
    Subdivision* subdivision = editedSubdivision();
    if (subdivision == nullptr) {
        return;
    }
    // SelectorWidget::kNone clears both flags.
    subdivision->mute = mode == SelectorWidget::kMute;
    subdivision->solo = mode == SelectorWidget::kSolo;
    ProjectData::getInstance()->recordEdit();
    sendSubdivisionUpdated(false);
}

void SubCircleTileComponent::sendSubdivisionUpdated(bool isNew)
{
    const Subdivision* subdivision = editedSubdivision();
    if (subdivision == nullptr) {
        return;
    }
    const SelectionState& selection = ProjectData::getInstance()->getSelection();
    // The console line is written even when no dispatcher is set.
    Common::Console::out("track : ", selection.trackIndex, " circle : ", selection.circleIndex,
                         " subId : ", subdivisionIndex, " subdivisionValue : ", division,
                         " mute : ", subdivision->mute ? 1 : 0, " solo : ", subdivision->solo ? 1 : 0);
    if (dispatcher == nullptr) {
        return;
    }
    dispatcher->send({{"type", Events::SubdivisionUpdated},
                      {"data",
                       {{"new", isNew},
                        {"track", selection.trackIndex},
                        {"circle", selection.circleIndex},
                        {"sub_id", subdivisionIndex},
                        {"subdivision", division},
                        {"mute", subdivision->mute},
                        {"solo", subdivision->solo},
                        {"notes", SequenceJson::notes(subdivision->notes)}}}});
}

void SubCircleTileComponent::sendSubdivisionDeleted(int subId, const Subdivision& removed)
{
    // This skips the retired and selection checks and reports only the copy passed in, because the
    // subdivision is already gone from the project.
    if (dispatcher == nullptr) {
        return;
    }
    const SelectionState& selection = ProjectData::getInstance()->getSelection();
    dispatcher->send({{"type", Events::SubdivisionUpdated},
                      {"data",
                       {{"deleted", true},
                        {"track", selection.trackIndex},
                        {"circle", selection.circleIndex},
                        {"sub_id", subId},
                        {"subdivision", removed.subdivision},
                        {"mute", removed.mute},
                        {"solo", removed.solo},
                        {"notes", SequenceJson::notes(removed.notes)}}}});
}

} // namespace GUI::V3
