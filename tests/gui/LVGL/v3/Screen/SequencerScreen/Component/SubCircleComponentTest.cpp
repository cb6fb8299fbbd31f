/*
 * Exercises the sub-circle panel, which shows one tile per subdivision of the selected circle plus
 * an add tile. It checks that the panel's actions edit the project, print summary lines and send
 * SubdivisionUpdated messages. Tests build the panel on the fixture's screen and click tile parts
 * reached through the plusOf, minusOf, muteOf, soloOf and crossOf accessors. They then read the
 * project through subdivisions(), the channel through subdivisionUpdates() and the edit
 * notifications through editsDuring. Rebuilds after a circle change or a deletion are queued and
 * run only on lv_timer_handler, so until then deleted tiles stay listed, hidden or retired.
 * TearDown destroys the panel before checking that no selection observer remains.
 */
#include "gui/LVGL/v3/Screen/SequencerScreen/Component/SubCircleComponent.hpp"

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <lv_test_hooks.h>
#include <lvgl.h>
#include <nlohmann/json.hpp>

#include "gui/LVGL/v3/CircleColors.hpp"
#include "gui/LVGL/v3/Screen/SequencerScreen/Component/SubCircleTileComponent.hpp"
#include "gui/LVGL/v3/Widget/AddElementWidget.hpp"
#include "gui/LVGL/v3/Widget/ButtonWidget.hpp"
#include "gui/LVGL/v3/Widget/Incrementer.hpp"
#include "gui/LVGL/v3/Widget/SelectorWidget.hpp"
#include "gui/LVGL/v3/Widget/SubCircleWidget.hpp"
#include "support/SequencerFixture.hpp"

using GUI::V3::Circle;
using GUI::V3::Note;
using GUI::V3::ProjectData;
using GUI::V3::SubCircleComponent;
using GUI::V3::SubCircleTileComponent;
using GUI::V3::Subdivision;
using nlohmann::json;

namespace {

class SubCircleComponentTest : public TestSupport::SequencerFixture {
protected:
    void TearDown() override
    {
        // The panel is destroyed first, so its observers are gone by the time the selection is
        // checked for leftovers.
        panel.reset();
        EXPECT_TRUE(selectionHasNoObservers());
        SequencerFixture::TearDown();
    }

    void build()
    {
        panel = std::make_unique<SubCircleComponent>();
        panel->init(screen);
        // Layout is computed up front so that simulated clicks hit real coordinates.
        lv_obj_update_layout(screen);
    }

    // at() throws on an index past the tile list rather than reading beyond it.
    SubCircleTileComponent& tile(size_t index) { return *panel->getTiles().at(index); }
    static std::vector<Subdivision>& subdivisions(size_t circle = 0)
    {
        return project().patterns[0].sequences[0].circles.at(circle).subdivisions;
    }

    std::vector<json> subdivisionUpdates() const { return channel.dataOf("SubdivisionUpdated"); }

    // Runs the action and gives what it printed on the standard output.
    static std::string printed(const std::function<void()>& action)
    {
        testing::internal::CaptureStdout();
        action();
        return testing::internal::GetCapturedStdout();
    }

    // Layout is updated after each click because an action may add, hide or resize tiles that
    // later clicks aim at.
    void clickTile(size_t index, lv_obj_t* (*part)(SubCircleTileComponent&))
    {
        click(part(tile(index)));
        lv_obj_update_layout(screen);
    }

    // Expected JSON for count notes, each with value 60, velocity 100 and duration 1; only the
    // active flag varies.
    static json notesOf(int count, bool active = true)
    {
        json notes = json::array();
        for (int i = 0; i < count; ++i) {
            notes.push_back({{"value", 60}, {"velocity", 100}, {"active", active}, {"duration", 1}});
        }
        return notes;
    }

    // How many times `action` announces an edit of the project.
    static int editsDuring(const std::function<void()>& action)
    {
        int edits = 0;
        // The counter travels as observer user data; the lambda captures nothing, so it converts
        // to LVGL's plain callback pointer.
        lv_observer_t* watcher = lv_subject_add_observer(
            &model().getEditedSubject(),
            [](lv_observer_t* o, lv_subject_t*) {
                ++*static_cast<int*>(lv_observer_get_user_data(o));
            },
            &edits);
        edits = 0; // the observer ran once when it was added
        action();
        // Removing the observer before returning stops it from writing into edits after that local
        // has gone out of scope.
        lv_observer_remove(watcher);
        return edits;
    }

    std::unique_ptr<SubCircleComponent> panel;
};

// Accessors in the shape clickTile expects, each giving one clickable part of a tile.
lv_obj_t* plusOf(SubCircleTileComponent& t)
{
    return t.getCounter()->getPlusButton();
}
lv_obj_t* minusOf(SubCircleTileComponent& t)
{
    return t.getCounter()->getMinusButton();
}
lv_obj_t* muteOf(SubCircleTileComponent& t)
{
    return t.getSelector()->getMuteButton();
}
lv_obj_t* soloOf(SubCircleTileComponent& t)
{
    return t.getSelector()->getSoloButton();
}
lv_obj_t* crossOf(SubCircleTileComponent& t)
{
    return t.getDeleteButton()->getObject();
}

// Expected stdout line for a subdivision change, with mute and solo printed as 0 or 1.
std::string line(int subId, int steps, int mute, int solo)
{
    return "track : 0 circle : 0 subId : " + std::to_string(subId) + " subdivisionValue : " + std::to_string(steps)
        + " mute : " + std::to_string(mute) + " solo : " + std::to_string(solo) + "\n";
}

// Expected SubdivisionUpdated payload; "new" is true only for a subdivision just added.
json update(bool isNew, int subId, int steps, bool mute, bool solo, json notes)
{
    return {{"new", isNew},         {"track", 0},   {"circle", 0},  {"sub_id", subId},
            {"subdivision", steps}, {"mute", mute}, {"solo", solo}, {"notes", std::move(notes)}};
}

TEST_F(SubCircleComponentTest, EachActionStoresAndSendsItsChange)
{
    build();
    struct Step {
        const char* name;
        std::function<void()> action;
        std::string stdoutText;
        json lastMessage;
        size_t messages;
    };
    // The steps run in order on one panel, each starting from the state the last one left. A
    // second subdivision is added to the default one of 4 steps. The first is then stepped up to 5
    // and down to 0, and the second is muted and then soloed. Finally a third is added and the
    // second deleted.
    const Step steps[] = {
        {"add",
         [this] {
             click(panel->getAddTile()->getObject());
         },
         line(1, 4, 0, 0), update(true, 1, 4, false, false, notesOf(4)), 1},
        {"Div +",
         [this] {
             clickTile(0, plusOf);
         },
         line(0, 5, 0, 0), update(false, 0, 5, false, false, notesOf(5)), 1},
        {"Div - down to 0",
         [this] {
             // Five clicks from 5 reach 0; each one prints and sends, and the last message carries
             // no notes.
             for (int i = 0; i < 5; ++i) {
                 clickTile(0, minusOf);
             }
         },
         line(0, 4, 0, 0) + line(0, 3, 0, 0) + line(0, 2, 0, 0) + line(0, 1, 0, 0) + line(0, 0, 0, 0),
         update(false, 0, 0, false, false, json::array()), 5},
        {"Mute",
         [this] {
             clickTile(1, muteOf);
         },
         line(1, 4, 1, 0), update(false, 1, 4, true, false, notesOf(4)), 1},
        {"then Solo",
         [this] {
             // Solo replaces mute, so the line shows mute 0 and solo 1.
             clickTile(1, soloOf);
         },
         line(1, 4, 0, 1), update(false, 1, 4, false, true, notesOf(4)), 1},
        {"a third",
         [this] {
             click(panel->getAddTile()->getObject());
         },
         line(2, 4, 0, 0), update(true, 2, 4, false, false, notesOf(4)), 1},
        {"delete the second of three",
         [this] {
             // Deleting prints nothing; its message is marked "deleted" and carries the removed
             // subdivision's last state, including its solo.
             clickTile(1, crossOf);
         },
         "",
         {{"deleted", true},
          {"track", 0},
          {"circle", 0},
          {"sub_id", 1},
          {"subdivision", 4},
          {"mute", false},
          {"solo", true},
          {"notes", notesOf(4)}},
         1},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // Messages are cleared per step, so the count and the last message belong to that step
        // alone.
        channel.sent.clear();
        EXPECT_EQ(printed(step.action), step.stdoutText);
        const std::vector<json> updates = subdivisionUpdates();
        ASSERT_EQ(updates.size(), step.messages);
        EXPECT_EQ(updates.back(), step.lastMessage);
    }
    // What remains is the first subdivision at 0 steps with no notes, and the former third, now
    // second, with 4 default notes.
    ASSERT_EQ(subdivisions().size(), 2U);
    EXPECT_EQ(subdivisions()[0].subdivision, 0U);
    EXPECT_TRUE(subdivisions()[0].notes.empty());
    EXPECT_EQ(subdivisions()[1].notes, std::vector<Note>(4, SubCircleTileComponent::kDefaultNote));
}

TEST_F(SubCircleComponentTest, TilesShowTheSelectedCircleAndItsStoredState)
{
    // The second circle holds a 16-step muted subdivision and a 3-step one that is both muted and
    // soloed.
    Circle second;
    Subdivision muted{.subdivision = 16,
                      .notes = std::vector<Note>(16, SubCircleTileComponent::kDefaultNote),
                      .mute = true,
                      .solo = false};
    Subdivision soloed{.subdivision = 3,
                       .notes = std::vector<Note>(3, SubCircleTileComponent::kDefaultNote),
                       .mute = true,
                       .solo = true};
    second.subdivisions = {muted, soloed};
    project().patterns[0].sequences[0].circles.push_back(second);
    // The circle is selected before build, so the panel starts directly on circle 1.
    model().selectCircle(1);
    build();
    ASSERT_EQ(panel->getTiles().size(), 2U);
    EXPECT_EQ(tile(0).getCounter()->getValue(), 16) << "a loaded count above 12 is shown as it is";
    EXPECT_EQ(tile(0).getRing()->getDots().size(), 16U);
    // Selector modes as these tests read them: 0 for none, 1 for mute, 2 for solo.
    EXPECT_EQ(tile(0).getSelector()->getMode(), 1);
    EXPECT_EQ(tile(1).getSelector()->getMode(), 2) << "solo wins over mute";
    // Ring dots take the colour of the circle's index, here CIRCLE_COLORS[1].
    EXPECT_EQ(lv_color_to_u32(lv_obj_get_style_bg_color(tile(0).getRing()->getDots()[0], LV_PART_MAIN)) & 0xFFFFFFU,
              GUI::V3::CIRCLE_COLORS[1]);

    // Clearing after build means only the "+" click's messages are counted.
    channel.sent.clear();
    clickTile(0, plusOf);
    EXPECT_EQ(subdivisions(1)[0].subdivision, 16U) << "\"+\" keeps a loaded count";
    EXPECT_EQ(subdivisions(1)[0].notes.size(), 16U);
    // The click is still reported, with the unchanged count of 16.
    ASSERT_EQ(subdivisionUpdates().size(), 1U);
    EXPECT_EQ(subdivisionUpdates()[0].at("subdivision"), 16);

    clickTile(0, muteOf);
    EXPECT_FALSE(subdivisions(1)[0].mute) << "one click un-mutes a muted subdivision";
    EXPECT_EQ(tile(0).getSelector()->getMode(), 0);
}

TEST_F(SubCircleComponentTest, ARightClickOnAStepSendsOneUpdate)
{
    build();
    struct Step {
        const char* name;
        bool right;
        int dot;
        int selectedNote;
        size_t messages;
    };
    // The steps share one ring. Dot 1 is selected, the selection moves to dot 2, and a second left
    // click on dot 2 clears it. A right click on dot 1 then toggles that note without selecting
    // it.
    const Step steps[] = {
        {"left selects", false, 1, 1, 0},
        {"left moves", false, 2, 2, 0},
        {"left on the selected clears", false, 2, -1, 0},
        {"right toggles", true, 1, -1, 1},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        channel.sent.clear();
        lv_obj_t* dot = tile(0).getRing()->getDots().at(static_cast<size_t>(step.dot));
        if (step.right) {
            rightClick(dot);
        } else {
            click(dot);
        }
        EXPECT_EQ(selection().noteIndex, step.selectedNote);
        // Only the right click sends; left clicks change only the selection.
        ASSERT_EQ(subdivisionUpdates().size(), step.messages);
    }
    json notes = notesOf(4);
    // The default notes are active, so the toggled note 1 is the only inactive one.
    notes[1]["active"] = false;
    EXPECT_EQ(subdivisionUpdates()[0], update(false, 0, 4, false, false, notes));
}

// Every user action on the tiles is announced as one edit, and only a change
// is announced: a step-count change must not edit twice, a selection must not
// pass for an edit.
TEST_F(SubCircleComponentTest, EachChangeIsAnnouncedAsOneEditAndASelectionAsNone)
{
    build();
    struct Step {
        const char* name;
        std::function<void()> action;
        int edits;
    };
    // Steps run in order on one panel: the add step gives the second tile that the delete step
    // then removes.
    const Step steps[] = {
        {"left click selects a note",
         [this] {
             click(tile(0).getRing()->getDots().at(1));
         },
         0},
        {"right click toggles a note",
         [this] {
             rightClick(tile(0).getRing()->getDots().at(1));
         },
         1},
        {"Div +",
         [this] {
             clickTile(0, plusOf);
         },
         1},
        {"Div - ",
         [this] {
             clickTile(0, minusOf);
         },
         1},
        {"Mute",
         [this] {
             clickTile(0, muteOf);
         },
         1},
        {"add",
         [this] {
             click(panel->getAddTile()->getObject());
         },
         1},
        {"delete",
         [this] {
             clickTile(1, crossOf);
         },
         1},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // editsDuring resets its count after adding its observer, so each step is measured alone.
        EXPECT_EQ(editsDuring(step.action), step.edits);
    }
}

TEST_F(SubCircleComponentTest, DivAtItsLimitChangesNothingAndAnnouncesNoEdit)
{
    build();
    // Four clicks take the default 4 steps to 0.
    for (int i = 0; i < 4; ++i) {
        clickTile(0, minusOf);
    }
    ASSERT_EQ(subdivisions()[0].subdivision, 0U);
    channel.sent.clear();
    // A further minus click at 0 changes no step count, so no edit may be announced.
    EXPECT_EQ(editsDuring([this] {
                  clickTile(0, minusOf);
              }),
              0);
    EXPECT_EQ(subdivisionUpdates().size(), 1U) << "the counter still reports its value";
}

TEST_F(SubCircleComponentTest, DivMinusBelowTheSelectedStepClearsTheNoteSelection)
{
    // Five steps give dots 0 to 4; selecting dot 4 and then dropping to 4 steps leaves the
    // selected index outside the ring.
    subdivisions()[0].subdivision = 5;
    subdivisions()[0].notes.resize(5, SubCircleTileComponent::kDefaultNote);
    build();
    click(tile(0).getRing()->getDots().at(4));
    ASSERT_EQ(selection().noteIndex, 4);
    clickTile(0, minusOf);
    // The whole note selection is dropped, not only the note index, and no dot keeps an outline.
    EXPECT_EQ(selection().noteIndex, -1);
    EXPECT_EQ(selection().subdivisionIndex, -1);
    for (lv_obj_t* dot : tile(0).getRing()->getDots()) {
        EXPECT_EQ(lv_obj_get_style_outline_width(dot, LV_PART_MAIN), 0);
    }
}

TEST_F(SubCircleComponentTest, QueuedRebuildsRunOnTheNextTimerPass)
{
    // The second circle copies the first and gains a second subdivision, so switching circles
    // moves the tile count from 1 to 2.
    Circle second = project().patterns[0].sequences[0].circles[0];
    second.subdivisions.push_back(second.subdivisions[0]);
    project().patterns[0].sequences[0].circles.push_back(second);
    build();
    ASSERT_EQ(panel->getTiles().size(), 1U);

    model().selectCircle(1);
    EXPECT_EQ(panel->getTiles().size(), 1U) << "not inside the notification";
    // The timer pass runs the rebuild queued during the notification.
    lv_timer_handler();
    ASSERT_EQ(panel->getTiles().size(), 2U);
    EXPECT_EQ(lv_color_to_u32(lv_obj_get_style_bg_color(tile(0).getRing()->getDots()[0], LV_PART_MAIN)) & 0xFFFFFFU,
              GUI::V3::CIRCLE_COLORS[1]);

    // Deleting tile 0 hides it and marks tile 1 retired; both stay in the list until the next
    // timer pass rebuilds it.
    clickTile(0, crossOf);
    EXPECT_TRUE(lv_obj_has_flag(tile(0).getObject(), LV_OBJ_FLAG_HIDDEN));
    EXPECT_TRUE(tile(1).isRetired());
    lv_timer_handler();
    ASSERT_EQ(panel->getTiles().size(), 1U);
    EXPECT_FALSE(tile(0).isRetired());
    // With one subdivision left, the add tile is shown again.
    EXPECT_FALSE(lv_obj_has_flag(panel->getAddTile()->getObject(), LV_OBJ_FLAG_HIDDEN));
}

TEST_F(SubCircleComponentTest, StaleTilesAfterADeletionEditNothing)
{
    // Four subdivisions with 1 to 4 steps fill the panel, and each can be told apart by its count.
    subdivisions().assign(4, subdivisions()[0]);
    for (size_t i = 0; i < 4; ++i) {
        subdivisions()[i].subdivision = static_cast<std::uint32_t>(i + 1);
        subdivisions()[i].notes.resize(i + 1, SubCircleTileComponent::kDefaultNote);
    }
    build();
    // At four subdivisions the add tile is hidden.
    EXPECT_TRUE(lv_obj_has_flag(panel->getAddTile()->getObject(), LV_OBJ_FLAG_HIDDEN));

    clickTile(3, crossOf);
    ASSERT_EQ(subdivisions().size(), 3U);
    EXPECT_FALSE(lv_obj_has_flag(panel->getAddTile()->getObject(), LV_OBJ_FLAG_HIDDEN));
    click(panel->getAddTile()->getObject());
    ASSERT_EQ(subdivisions().size(), 4U);
    lv_obj_update_layout(screen);
    // What is shown: the three tiles before the deleted one and the new one.
    clickTile(panel->getTiles().size() - 1, plusOf);
    // The new subdivision started with 4 default notes, so "+" makes it 5.
    EXPECT_EQ(subdivisions()[3].subdivision, 5U);
    EXPECT_EQ(subdivisions()[3].notes.size(), 5U);
    channel.sent.clear();
    // Index 3 still holds the retired tile of the deleted subdivision, while subdivision 3 in the
    // model is now the newly added one.
    tile(3).sendSubdivisionUpdated(false);
    EXPECT_TRUE(subdivisionUpdates().empty()) << "the retired tile sends nothing";

    lv_timer_handler();
    // The rebuild drops the retired tile, leaving one tile per subdivision.
    ASSERT_EQ(panel->getTiles().size(), 4U);
    EXPECT_EQ(tile(3).getCounter()->getValue(), 5);
    EXPECT_EQ(subdivisions()[2].subdivision, 3U) << "nothing else changed";
}

TEST_F(SubCircleComponentTest, AFourthSubdivisionHidesThePlusAndAFifthIsRefused)
{
    build();
    for (int i = 0; i < 3; ++i) {
        click(panel->getAddTile()->getObject());
        lv_obj_update_layout(screen);
    }
    EXPECT_EQ(subdivisions().size(), 4U);
    EXPECT_TRUE(lv_obj_has_flag(panel->getAddTile()->getObject(), LV_OBJ_FLAG_HIDDEN));
    channel.sent.clear();
    // addTile is called directly, bypassing the hidden add tile, to show that a fifth subdivision
    // is refused there as well.
    panel->addTile();
    EXPECT_EQ(subdivisions().size(), 4U);
    EXPECT_TRUE(subdivisionUpdates().empty());
}

TEST_F(SubCircleComponentTest, TheOnlySubdivisionIsNotDeleted)
{
    build();
    // Deleting the only subdivision is refused: no change, no message, and the tile stays live.
    clickTile(0, crossOf);
    EXPECT_EQ(subdivisions().size(), 1U);
    EXPECT_TRUE(subdivisionUpdates().empty());
    EXPECT_FALSE(tile(0).isRetired());
}

TEST_F(SubCircleComponentTest, MissingCirclesGiveNoTilesAndEditNothing)
{
    build();
    // Track 1 does not exist, so update finds no circle and shows no tiles.
    selection().trackIndex = 1;
    panel->update();
    EXPECT_TRUE(panel->getTiles().empty());
    panel->addTile();
    // Neither adding nor deleting may touch the project when there is no circle to act on.
    panel->deleteTile(0);
    EXPECT_TRUE(subdivisionUpdates().empty());

    selection().trackIndex = 0;
    // Circle 3 does not exist; the rebuild queued by the selection runs on the timer pass and
    // again yields no tiles.
    model().selectCircle(3);
    lv_timer_handler();
    EXPECT_TRUE(panel->getTiles().empty());
}

TEST_F(SubCircleComponentTest, AStepCountBeyondAnyRingIsRefusedByTheLoaderAndCappedOnScreen)
{
    // The scratch file goes into the build directory named by QV_BINARY_DIR and is removed after
    // the load.
    const std::string path = std::string(QV_BINARY_DIR) + "/SubCircleComponentTest-huge-steps.json";
    {
        ProjectData scratch;
        scratch.setProject(ProjectData::createDefaultProject());
        // 4294967295 is the largest 32-bit unsigned value.
        scratch.getProject().patterns[0].sequences[0].circles[0].subdivisions[0].subdivision = 4294967295U;
        scratch.save(path);
    }
    ProjectData loader;
    // The loader refuses a project whose step count is beyond what a ring can show.
    EXPECT_FALSE(loader.load(path));
    std::remove(path.c_str());

    // The same count written straight into the model is capped to 64 on screen, both in the
    // counter and in the drawn dots.
    subdivisions()[0].subdivision = 4294967295U;
    build();
    EXPECT_EQ(tile(0).getCounter()->getValue(), 64);
    EXPECT_EQ(tile(0).getRing()->getDots().size(), 64U);
}

} // namespace
