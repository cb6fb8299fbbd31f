/*
 * Shows one row per circle of the current track's sequence, up to kMaxCircles, plus an add row,
 * and keeps them in step with the project's selection and the engine. Adding or deleting a circle
 * edits the current sequence, records the edit, moves the selected circle, notifies the selection
 * subjects and sends CircleUpdated. A pattern change refreshes the rows and resends every track's
 * circles. GetCircleUpdate is answered with one message per circle of the named track.
 * selectedIndex mirrors the highlighted row, and refresh() resets or clamps it against the circle
 * count.
 */
#include "gui/LVGL/v3/Screen/SequencerScreen/Component/CircleSelectionComponent.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/Console.hpp"
#include "common/Events.hpp"
#include "common/Logger.hpp"
#include "common/MessageReaders.hpp"
#include "gui/LVGL/LayoutConstants.hpp"
#include "gui/LVGL/v3/ProjectData.hpp"
#include "gui/LVGL/v3/Screen/SequencerScreen/Component/SequenceJson.hpp"
#include "gui/LVGL/v3/Widget/CircleSelectionWidget.hpp"
#include "gui/LVGL/v3/utils/BoxStyle.hpp"

namespace GUI::V3 {
namespace {

using nlohmann::json;

// A new circle has one subdivision of 4 active notes, each with value 60, velocity 100 and
// durationStep 4.
Circle newCircle()
{
    Subdivision subdivision;
    subdivision.subdivision = 4;
    subdivision.notes.assign(4, Note{.active = true, .value = 60, .velocity = 100, .durationStep = 4});
    Circle circle;
    circle.subdivisions.push_back(subdivision);
    return circle;
}

// A track as "GetCircleUpdate" may carry it: any number (fractions cut toward
// zero) or a boolean; anything else, or a number beyond int, is no track.
std::optional<int> readTrack(const json& value)
{
    // Booleans are accepted and read as numbers; strings, arrays, objects and null are rejected.
    if (!value.is_number() && !value.is_boolean()) {
        return std::nullopt;
    }
    try {
        return Common::readInt(value);
    } catch (const json::exception&) {
        return std::nullopt;
    }
}

bool hasPreset(const ProjectInstrument& instrument)
{
    // A record whose preset equals a default Preset holds no instrument.
    return instrument.preset != Preset{};
}

} // namespace

CircleSelectionComponent::~CircleSelectionComponent()
{
    // The observer is removed before the widgets go, so no pattern change can reach a
    // half-destroyed component.
    if (patternObserver != nullptr) {
        lv_observer_remove(patternObserver);
    }
    deleteWidgetsAndRoot();
}

void CircleSelectionComponent::init(lv_obj_t* parent)
{
    root = lv_obj_create(parent);
    lv_obj_set_size(root, lv_pct(100), lv_pct(100));
    lv_obj_set_pos(root, CIRCLE_VIEW_RIGHT - CIRCLE_SELECTION_WIDTH, TOP_BAR_HEIGHT);
    applyBoxStyle(root, {.background = 0xE0E0E0, .border = 0xB0B0B0, .backgroundOpa = LV_OPA_TRANSP});

    const int count = circleCount();
    // All kMaxCircles rows are built once and only hidden or shown later. For example, with 2
    // circles every row from the third on starts hidden.
    for (int i = 0; i < kMaxCircles; ++i) {
        auto* row = new CircleSelectionWidget();
        row->init(root);
        row->setCircleInfo(i + 1);
        row->onSelect = [this](std::size_t circleIndex) {
            onSelect(circleIndex);
        };
        row->setHidden(i >= count);
        // The row is captured by pointer, so its circle number is read when delete is clicked.
        row->onDelete = [this, row] {
            onDelete(*row);
        };
        rows[static_cast<std::size_t>(i)] = row;
        widgets.push_back(row);
    }

    // The sequencer screen is initialised before the instrument screen, so
    // this handler runs before the synth editor's.
    if (dispatcher != nullptr) {
        handlers.subscribe(*dispatcher, Events::GetCircleUpdate, [this](const json& data) {
            onGetCircleUpdate(data);
        });
    }

    // Built after the circle rows, so it sits below them; it stands at position count + 1.
    addRow = new CircleSelectionWidget();
    addRow->init(root);
    addRow->setAddButtonMode();
    addRow->setAddButtonPosition(count + 1);
    addRow->onSelect = [this](std::size_t) {
        onAdd();
    };
    widgets.push_back(addRow);

    patternObserver
        = lv_subject_add_observer(&ProjectData::getInstance()->getSelection().patternSubject, onPatternChanged, this);
    // Set only after adding the observer, because adding it runs onPatternChanged at once, and
    // that first call must not send.
    patternObserved = true;
    refresh(true);
    lv_obj_add_event_cb(root, onSizeChanged, LV_EVENT_SIZE_CHANGED, this);
}

// The screen sizes the column after init: the rows then take a quarter of its
// height each, and the selected look is placed again at the rows' new width.
void CircleSelectionComponent::onSizeChanged(lv_event_t* event)
{
    auto* self = static_cast<CircleSelectionComponent*>(lv_event_get_user_data(event));
    // The row height is kept at least 1 pixel, so a column with no height yet still gives rows a
    // positive height.
    const int rowHeight = std::max(static_cast<int>(lv_obj_get_content_height(self->root)) / kMaxCircles, 1);
    for (CircleSelectionWidget* row : self->rows) {
        row->setRowHeight(rowHeight);
    }
    self->addRow->setRowHeight(rowHeight);
    // false keeps the current selection and only clamps it to the circles there are.
    self->refresh(false);
}

CircleSelectionWidget* CircleSelectionComponent::getRow(int index) const
{
    // Indices outside the rows give null, which callers treat as no selected row.
    return index >= 0 && index < kMaxCircles ? rows[static_cast<std::size_t>(index)] : nullptr;
}

int CircleSelectionComponent::circleCount()
{
    const Sequence* sequence = ProjectData::getInstance()->getCurrentSequence();
    // Without a current sequence there are no circles.
    return sequence != nullptr ? static_cast<int>(sequence->circles.size()) : 0;
}

void CircleSelectionComponent::onPatternChanged(lv_observer_t* observer, lv_subject_t*)
{
    auto* self = static_cast<CircleSelectionComponent*>(lv_observer_get_user_data(observer));
    self->refresh(true);
    // Not when the observer is added at start-up: the engine asks for the
    // circles of each track it builds.
    if (self->patternObserved) {
        self->sendPatternCircles();
    }
}

void CircleSelectionComponent::refresh(bool resetSelection)
{
    // Nothing happens before a pattern exists or before the add row is built.
    if (ProjectData::getInstance()->getCurrentPattern() == nullptr || addRow == nullptr) {
        return;
    }
    const int count = circleCount();
    // Resetting clears the old highlight and selects the first circle. Otherwise a selection past
    // the end moves to the last circle: 3 circles with 4 selected gives 2, and 0 circles gives 0.
    if (resetSelection) {
        if (CircleSelectionWidget* selected = getRow(selectedIndex)) {
            selected->setSelected(false);
        }
        selectedIndex = 0;
    } else if (selectedIndex >= count) {
        selectedIndex = std::max(count - 1, 0);
    }
    for (int i = 0; i < kMaxCircles; ++i) {
        CircleSelectionWidget* row = rows[static_cast<std::size_t>(i)];
        row->setHidden(count <= i);
        row->setCircleInfo(i + 1);
        row->setSelected(selectedIndex == i);
    }
    addRow->setAddButtonPosition(count + 1);
    // The add row is hidden once the sequence is full.
    addRow->setHidden(count >= kMaxCircles);
}

void CircleSelectionComponent::update()
{
    const int track = ProjectData::getInstance()->getSelection().trackIndex;
    // A track change is found by polling in update(); the new track's rows then start at the first
    // circle.
    if (track != trackSeenByUpdate) {
        refresh(true);
        trackSeenByUpdate = track;
    }
    updateWidgets();
}

void CircleSelectionComponent::onSelect(std::size_t circleIndex)
{
    CircleSelectionWidget* selected = getRow(selectedIndex);
    // Clicks outside the rows, or on the circle already selected (compared by circle number, index
    // + 1), change nothing.
    if (circleIndex >= static_cast<std::size_t>(kMaxCircles) || selected == nullptr) {
        return;
    }
    const int index = static_cast<int>(circleIndex);
    if (selected->getCircleNumber() == index + 1) {
        return;
    }
    LOG_INFO("Circle %d button clicked!", index + 1);
    selected->setSelected(false);
    selectedIndex = index;
    ProjectData::getInstance()->selectCircle(index);
}

int CircleSelectionComponent::addCircle()
{
    ProjectData* data = ProjectData::getInstance();
    Sequence* sequence = data->getCurrentSequence();
    // Returns -1 when there is no sequence or it is full; otherwise the new circle count.
    if (sequence == nullptr || sequence->circles.size() >= static_cast<std::size_t>(kMaxCircles)) {
        return -1;
    }
    sequence->circles.push_back(newCircle());
    data->recordEdit();
    return static_cast<int>(sequence->circles.size());
}

void CircleSelectionComponent::onAdd()
{
    LOG_DEBUG("Add Circle button clicked!");
    ProjectData* data = ProjectData::getInstance();
    if (data->getCurrentSequence() == nullptr) {
        return;
    }
    const int count = addCircle();
    if (count == -1) {
        Common::Console::err("Failed to add new circle: maximum number of circles reached.");
        return;
    }
    if (CircleSelectionWidget* selected = getRow(selectedIndex)) {
        selected->setSelected(false);
    }
    // The new circle is the last one, at index count - 1.
    CircleSelectionWidget* added = rows[static_cast<std::size_t>(count - 1)];
    added->setHidden(false);
    added->setSelected(true);
    selectedIndex = count - 1;
    addRow->setAddButtonPosition(count + 1);
    // Hidden exactly when the sequence reaches kMaxCircles.
    addRow->setHidden(count > kMaxCircles - 1);
    data->selectCircle(count - 1);
    lv_subject_notify(&data->getSelection().circlesChangedSubject);
    // Sends the current track's circles one by one with reset, not as a deletion.
    sendCircleUpdate(data->getSelection().trackIndex, false, -1);
}

int CircleSelectionComponent::deleteCircle(int index)
{
    ProjectData* data = ProjectData::getInstance();
    Sequence* sequence = data->getCurrentSequence();
    // The last remaining circle cannot be deleted, and neither can an index outside the list.
    if (sequence == nullptr || sequence->circles.size() < 2 || index < 0
        || static_cast<std::size_t>(index) >= sequence->circles.size()) {
        return -1;
    }
    SelectionState& selection = data->getSelection();
    const int previous = selection.circleIndex;
    sequence->circles.erase(sequence->circles.begin() + index);
    data->recordEdit();

    const int remaining = static_cast<int>(sequence->circles.size());
    int next = previous;
    // The circle subject is notified in every case but one: an earlier circle is deleted while the
    // last one was selected. For example, with 4 circles, selected 2, deleting 2 keeps index 2,
    // which now holds the old circle 3, so the subject must be told.
    bool forceNotification = true;
    if (index == previous) {
        next = std::min(previous, remaining - 1);
    } else if (index < previous) {
        next = previous - 1;
        // The selected circle was the last: the change of index notifies.
        forceNotification = previous < remaining;
    }
    // remaining is at least 1 here, since at least 2 circles existed, so the clamp range is valid.
    next = std::clamp(next, 0, remaining - 1);
    data->selectCircle(next);
    selectedIndex = next;
    if (forceNotification) {
        lv_subject_notify(&selection.circleSubject);
    }
    return index;
}

void CircleSelectionComponent::onDelete(const CircleSelectionWidget& row)
{
    // A row's circle number starts at 1; deleteCircle() refuses any index it cannot delete.
    const int index = row.getCircleNumber() - 1;
    if (index < 0 || deleteCircle(index) == -1) {
        return;
    }
    // Rows are refreshed keeping the new selection, then the engine gets the whole remaining list.
    refresh(false);
    SelectionState& selection = ProjectData::getInstance()->getSelection();
    lv_subject_notify(&selection.circlesChangedSubject);
    sendCircleUpdate(selection.trackIndex, true, index);
}

void CircleSelectionComponent::onGetCircleUpdate(const json& data)
{
    LOG_DEBUG("[CircleViewComponent] Received GetCircleUpdate event: %s", data.dump().c_str());
    // Messages that are not objects, or that have no "track" key, get no reply.
    if (!data.is_object()) {
        return;
    }
    const auto found = data.find("track");
    if (found == data.end()) {
        return;
    }
    if (const std::optional<int> track = readTrack(*found)) {
        sendCircleUpdate(*track, false, -1);
    }
}

void CircleSelectionComponent::sendCircleUpdate(int track, bool deleted, int deletedIndex)
{
    ProjectData* data = ProjectData::getInstance();
    // Circles are always read from the current pattern, whichever track is named; a track without
    // a sequence there gets nothing.
    const Sequence* sequence = data->getSequence(data->getSelection().patternIndex, track);
    if (sequence == nullptr) {
        return;
    }
    LOG_DEBUG("[LVGL ui] Sending circle update for track %d with %d circles.", track,
              static_cast<int>(sequence->circles.size()));
    // A deletion goes out as one message carrying the whole remaining list.
    if (deleted) {
        sendReplacingCircles(track, deletedIndex, sequence->circles);
        return;
    }
    if (dispatcher == nullptr) {
        return;
    }
    // Otherwise there is one message per circle, each marked reset and carrying its own index with
    // a one-circle list.
    for (std::size_t i = 0; i < sequence->circles.size(); ++i) {
        dispatcher->send({{"type", Events::CircleUpdated},
                          {"data",
                           {{"reset", true},
                            {"track", track},
                            {"circle_idx", static_cast<int>(i)},
                            {"deleted", false},
                            {"deleted_circle_idx", -1},
                            {"circles", json::array({SequenceJson::circle(sequence->circles[i])})}}}});
    }
}

void CircleSelectionComponent::sendReplacingCircles(int track, int deletedIndex, const std::vector<Circle>& circles)
{
    if (dispatcher == nullptr) {
        return;
    }
    // The replacing message carries no "reset" or "circle_idx" key.
    dispatcher->send({{"type", Events::CircleUpdated},
                      {"data",
                       {{"track", track},
                        {"deleted", true},
                        {"deleted_circle_idx", deletedIndex},
                        {"circles", SequenceJson::circles(circles)}}}});
}

void CircleSelectionComponent::sendPatternCircles()
{
    ProjectData* data = ProjectData::getInstance();
    const std::vector<ProjectInstrument>& instruments = data->getProject().instruments;
    for (std::size_t track = 0; track < instruments.size(); ++track) {
        // Tracks whose record holds no preset are skipped.
        if (!hasPreset(instruments[track])) {
            continue;
        }
        const int trackIndex = static_cast<int>(track);
        const Sequence* sequence = data->getSequence(data->getSelection().patternIndex, trackIndex);
        // A track with a preset but no sequence in this pattern gets an empty list.
        sendReplacingCircles(trackIndex, -1, sequence != nullptr ? sequence->circles : std::vector<Circle>{});
    }
}

} // namespace GUI::V3
