/*
 * Tests the circle selection column: one row per circle, up to four, followed by an add row. The
 * tests run under SequencerFixture, which supplies the screen, the project, the selection
 * subjects, a dispatcher and a channel that records what is sent. build() places the component in
 * a flex column the size of the screen's column and lays it out. giveCircles fills a track with
 * circles that differ only in their first subdivision count, and stepsOf reads that count back
 * from the sent JSON. Tests click rows and the add and delete buttons, then compare the selection,
 * row visibility and positions, subject notifications and the CircleUpdated messages. TearDown
 * destroys the component first and checks it left no observers on the selection subjects.
 */
#include "gui/LVGL/v3/Screen/SequencerScreen/Component/CircleSelectionComponent.hpp"

#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>
#include <lv_test_hooks.h>
#include <lvgl.h>
#include <nlohmann/json.hpp>

#include "gui/LVGL/LayoutConstants.hpp"
#include "gui/LVGL/v3/CircleColors.hpp"
#include "gui/LVGL/v3/Widget/ButtonWidget.hpp"
#include "gui/LVGL/v3/Widget/CircleSelectionWidget.hpp"
#include "support/SequencerFixture.hpp"

using GUI::V3::Circle;
using GUI::V3::CircleSelectionComponent;
using GUI::V3::CircleSelectionWidget;
using GUI::V3::ProjectData;
using GUI::V3::Sequence;
using nlohmann::json;

namespace {

class CircleSelectionComponentTest : public TestSupport::SequencerFixture {
protected:
    void TearDown() override
    {
        // Reset before the fixture tears down, so the component removes its observers while the
        // subjects still exist.
        selectionColumn.reset();
        EXPECT_TRUE(selectionHasNoObservers());
        SequencerFixture::TearDown();
    }

    // Under a column of the screen's size, laid out by flex as the screen does.
    void build()
    {
        // The column is made once and reused, so calling build in a loop does not stack up
        // columns.
        if (column == nullptr) {
            column = lv_obj_create(screen);
            lv_obj_set_size(column, GUI::CIRCLE_SELECTION_WIDTH, GUI::CIRCLE_VIEW_HEIGHT);
            lv_obj_set_style_pad_all(column, 0, LV_PART_MAIN);
            lv_obj_set_style_border_width(column, 0, LV_PART_MAIN);
            lv_obj_set_flex_flow(column, LV_FLEX_FLOW_COLUMN);
        }
        // The old component is destroyed before the new one is made, so its rows are gone before
        // the new rows are added to the same column.
        selectionColumn.reset();
        selectionColumn = std::make_unique<CircleSelectionComponent>();
        selectionColumn->init(column);
        // Layout runs on the whole screen so that lv_obj_get_y returns the flex positions.
        lv_obj_update_layout(screen);
    }

    lv_obj_t* column = nullptr;

    // n circles on track 0 of pattern 0, told apart by their step counts.
    static void giveCircles(int count, int track = 0, int pattern = 0)
    {
        // The pattern and track must already exist in the project.
        Sequence& sequence = project().patterns[static_cast<size_t>(pattern)].sequences[static_cast<size_t>(track)];
        sequence.circles.clear();
        for (int i = 0; i < count; ++i) {
            // Each circle copies circle 0 of a default sequence, then gets a step count of i + 1,
            // so three circles carry 1, 2 and 3.
            Circle circle = ProjectData::createDefaultSequence().circles[0];
            circle.subdivisions[0].subdivision = static_cast<std::uint32_t>(i + 1);
            sequence.circles.push_back(circle);
        }
    }

    // Uses at(), so a circle without subdivisions throws instead of reading garbage.
    static int stepsOf(const json& circle) { return circle.at("subdivisions").at(0).at("subdivision").get<int>(); }

    // Only the data of CircleUpdated messages, in the order they were sent.
    std::vector<json> circleUpdates() const { return channel.dataOf("CircleUpdated"); }

    std::unique_ptr<CircleSelectionComponent> selectionColumn;
};

int countNotifications(lv_subject_t* subject, const std::function<void()>& action)
{
    int count = 0;
    // An LVGL observer is called once as soon as it is added. The count is zeroed afterwards so
    // that only notifications caused by the action are counted.
    lv_observer_t* watcher = lv_subject_add_observer(
        subject,
        [](lv_observer_t* o, lv_subject_t*) {
            ++*static_cast<int*>(lv_observer_get_user_data(o));
        },
        &count);
    count = 0;
    action();
    // Removed before count goes out of scope, since the observer holds its address.
    lv_observer_remove(watcher);
    return count;
}

TEST_F(CircleSelectionComponentTest, RowsShowTheCirclesAndTheAddRowFollowsThem)
{
    for (int count = 1; count <= 4; ++count) {
        SCOPED_TRACE(count);
        giveCircles(count);
        build();
        CircleSelectionWidget* add = selectionColumn->getAddRow();
        // The add row sits just below the last circle's row, at count × ROW_HEIGHT, and is hidden
        // once there are four circles.
        EXPECT_EQ(lv_obj_get_y(add->getObject()), count * GUI::CIRCLE_SELECTION_ROW_HEIGHT);
        EXPECT_EQ(lv_obj_has_flag(add->getObject(), LV_OBJ_FLAG_HIDDEN), count == 4);
        for (int i = 0; i < 4; ++i) {
            CircleSelectionWidget* row = selectionColumn->getRow(i);
            // Rows beyond the count are hidden but keep their slot at i × ROW_HEIGHT. Each row
            // shows the number i + 1 and the colour at index i.
            EXPECT_EQ(lv_obj_has_flag(row->getObject(), LV_OBJ_FLAG_HIDDEN), i >= count);
            EXPECT_EQ(lv_obj_get_y(row->getObject()), i * GUI::CIRCLE_SELECTION_ROW_HEIGHT);
            EXPECT_STREQ(lv_label_get_text(row->getNumberLabel()), std::to_string(i + 1).c_str());
            EXPECT_EQ(lv_color_to_u32(lv_obj_get_style_bg_color(row->getColourBar(), LV_PART_MAIN)) & 0xFFFFFFU,
                      GUI::V3::CIRCLE_COLORS[static_cast<size_t>(i)]);
        }
        // Building shows the circles but sends nothing to the engine.
        EXPECT_TRUE(circleUpdates().empty()) << "building sends nothing";
    }
}

TEST_F(CircleSelectionComponentTest, ClickingARowSelectsItsCircleAndMovesTheMarker)
{
    giveCircles(3);
    build();
    CircleSelectionWidget* second = selectionColumn->getRow(1);
    // The marker is the side panel: it sits at x 0 when its row is not selected and moves right
    // when it is.
    EXPECT_EQ(lv_obj_get_x(second->getSidePanel()), 0);
    click(second->getObject());
    EXPECT_EQ(selection().circleIndex, 1);
    EXPECT_EQ(selectionColumn->getSelectedIndex(), 1);
    EXPECT_EQ(lv_obj_get_x(second->getSidePanel()), lv_obj_get_width(second->getObject()) - 72 / 3);
    EXPECT_EQ(lv_obj_get_x(selectionColumn->getRow(0)->getSidePanel()), 0);
    // Selecting a circle sends nothing to the engine.
    EXPECT_TRUE(circleUpdates().empty());
}

TEST_F(CircleSelectionComponentTest, DeletingACircleChoosesTheNextSelectionAndReplacesTheEngineList)
{
    // selected is the index clicked first and deleted is the index whose delete button is clicked.
    // next is the selection expected afterwards, and notifications is how often the circle subject
    // fires. Example: with 4 circles, the selection at 2 and circle 0 deleted, the same circle
    // moves down to index 1.
    struct Case {
        const char* name;
        int circles;
        int selected; // c
        int deleted; // a
        int next;
        int notifications; // of the circle subject
    };
    const Case cases[] = {
        {"the selected one, not the last", 3, 1, 1, 1, 1},
        {"the selected one, the last", 3, 2, 2, 1, 2},
        {"one before the selected, which is not the last", 4, 2, 0, 1, 2},
        {"one before the selected, which is the last", 3, 2, 0, 1, 1},
        {"one after the selected", 3, 0, 2, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetProject(ProjectData::createDefaultProject());
        giveCircles(c.circles);
        build();
        click(selectionColumn->getRow(c.selected)->getObject());
        // Cleared after the selecting click, so only the deletion's messages are counted.
        channel.sent.clear();
        const int notified = countNotifications(&selection().circleSubject, [&] {
            click(selectionColumn->getRow(c.deleted)->getDeleteButton()->getObject());
        });
        EXPECT_EQ(selection().circleIndex, c.next);
        EXPECT_EQ(selectionColumn->getSelectedIndex(), c.next);
        EXPECT_EQ(notified, c.notifications);
        const std::vector<json> updates = circleUpdates();
        // Exactly one message. It names the deleted index and the track, has no reset key and
        // carries the remaining list.
        ASSERT_EQ(updates.size(), 1U);
        EXPECT_EQ(updates[0].at("deleted"), true);
        EXPECT_EQ(updates[0].at("deleted_circle_idx"), c.deleted);
        EXPECT_EQ(updates[0].at("track"), 0);
        EXPECT_FALSE(updates[0].contains("reset"));
        ASSERT_EQ(updates[0].at("circles").size(), static_cast<size_t>(c.circles - 1));
        std::vector<int> remainingSteps;
        for (const json& circle : updates[0].at("circles")) {
            remainingSteps.push_back(stepsOf(circle));
        }
        // Example: deleting index 1 of three circles leaves step counts {1, 3}.
        std::vector<int> expectedSteps;
        for (int i = 0; i < c.circles; ++i) {
            if (i != c.deleted) {
                expectedSteps.push_back(i + 1);
            }
        }
        EXPECT_EQ(remainingSteps, expectedSteps);
        // With one circle fewer, the last row that was shown becomes hidden.
        EXPECT_EQ(lv_obj_has_flag(selectionColumn->getRow(c.circles - 1)->getObject(), LV_OBJ_FLAG_HIDDEN), true);
    }
}

TEST_F(CircleSelectionComponentTest, TheOnlyCircleIsNotDeleted)
{
    build();
    click(selectionColumn->getRow(0)->getDeleteButton()->getObject());
    // The default track holds a single circle. Clicking its delete button keeps it and sends
    // nothing, and deleteCircle returns -1 when it removes nothing.
    EXPECT_EQ(project().patterns[0].sequences[0].circles.size(), 1U);
    EXPECT_TRUE(circleUpdates().empty());
    EXPECT_EQ(selectionColumn->deleteCircle(5), -1);
}

TEST_F(CircleSelectionComponentTest, AddingACircleSelectsItAndSendsEveryCircleOfTheTrack)
{
    build();
    // Adding notifies the circles-changed subject once and selects the new circle at index 1.
    const int notified = countNotifications(&selection().circlesChangedSubject, [&] {
        click(selectionColumn->getAddRow()->getObject());
    });
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(selection().circleIndex, 1);
    EXPECT_EQ(selectionColumn->getSelectedIndex(), 1);
    EXPECT_FALSE(lv_obj_has_flag(selectionColumn->getRow(1)->getObject(), LV_OBJ_FLAG_HIDDEN));
    EXPECT_EQ(lv_obj_get_y(selectionColumn->getAddRow()->getObject()), 2 * GUI::CIRCLE_SELECTION_ROW_HEIGHT);

    const std::vector<json> updates = circleUpdates();
    // One message per circle of the track, each with reset true, its own circle_idx and a
    // one-circle list.
    ASSERT_EQ(updates.size(), 2U);
    const auto circleOfNotes = [](int duration) {
        const json note = {{"active", true}, {"value", 60}, {"velocity", 100}, {"duration", duration}};
        return json{{"mute", false},
                    {"solo", false},
                    {"subdivisions", {{{"subdivision", 4}, {"mod", "default"}, {"notes", {note, note, note, note}}}}}};
    };
    for (int i = 0; i < 2; ++i) {
        // The whole message must match exactly. The two circles differ only in note duration: 1
        // for the existing circle and 4 for the added one.
        EXPECT_EQ(updates[static_cast<size_t>(i)],
                  (json{{"reset", true},
                        {"track", 0},
                        {"circle_idx", i},
                        {"deleted", false},
                        {"deleted_circle_idx", -1},
                        {"circles", {circleOfNotes(i == 0 ? 1 : 4)}}}));
    }
}

TEST_F(CircleSelectionComponentTest, AFifthCircleIsRefused)
{
    giveCircles(4);
    build();
    // With four circles, addCircle returns -1, the list is unchanged and nothing is sent.
    EXPECT_EQ(selectionColumn->addCircle(), -1);
    EXPECT_EQ(project().patterns[0].sequences[0].circles.size(), 4U);
    EXPECT_TRUE(circleUpdates().empty());
}

TEST_F(CircleSelectionComponentTest, GetCircleUpdateSendsTheCirclesOfTheTrackNamed)
{
    // Pattern 0 gains a sequence, so track 1 exists but track 2 does not.
    project().patterns[0].sequences.push_back(Sequence{});
    giveCircles(3, 1);
    build();
    struct Case {
        const char* name;
        json data;
        int messages;
    };
    // Reading the track is lenient: true and 1.9 both count as track 1. A negative, missing, text
    // or huge track, a track with no sequence, and data that is not an object all send nothing.
    // Every case must be handled without throwing.
    const Case cases[] = {
        {"track 1", {{"instr", "lead"}, {"track", 1}}, 3},
        {"track -1", {{"track", -1}}, 0},
        {"a track the pattern has no sequence for", {{"track", 2}}, 0},
        {"true counts as track 1", {{"track", true}}, 3},
        {"1.9 counts as track 1", {{"track", 1.9}}, 3},
        {"a text is no track", {{"track", "x"}}, 0},
        {"a number beyond any track", {{"track", 1e30}}, 0},
        {"no track", {{"instr", "lead"}}, 0},
        {"data that is not an object", json::array({1}), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        channel.sent.clear();
        ASSERT_NO_THROW(EXPECT_TRUE(deliver("GetCircleUpdate", c.data)));
        const std::vector<json> updates = circleUpdates();
        ASSERT_EQ(updates.size(), static_cast<size_t>(c.messages));
        for (int i = 0; i < c.messages; ++i) {
            const json& update = updates[static_cast<size_t>(i)];
            EXPECT_EQ(update.at("track"), 1);
            EXPECT_EQ(update.at("circle_idx"), i);
            EXPECT_EQ(update.at("reset"), true);
            EXPECT_EQ(stepsOf(update.at("circles").at(0)), i + 1);
        }
    }
}

TEST_F(CircleSelectionComponentTest, APatternChangeGivesTheEngineTheCirclesOfEveryTrackWithAPreset)
{
    project().instruments[0].preset.name = "lead";
    // Only tracks 0 and 2 have a preset, so track 1 must get no message.
    project().instruments[2].preset.name = "bass";
    for (auto& pattern : project().patterns) {
        // Every pattern gets sequences for tracks 0 to 2 before pattern 1's circles are set.
        pattern.sequences.resize(3, ProjectData::createDefaultSequence());
    }
    giveCircles(2, 0, 1);
    giveCircles(3, 2, 1);
    build();
    EXPECT_TRUE(circleUpdates().empty()) << "nothing at start-up";

    // Switching to pattern 1 sends one message per track with a preset, in track order, with
    // deleted true and index -1. They carry 2 circles for track 0 and 3 for track 2, and the rows
    // now show track 0's two circles.
    model().setCurrentPattern(1);
    const std::vector<json> updates = circleUpdates();
    ASSERT_EQ(updates.size(), 2U);
    const int tracks[] = {0, 2};
    const size_t counts[] = {2, 3};
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(updates[i].at("track"), tracks[i]);
        EXPECT_EQ(updates[i].at("deleted"), true);
        EXPECT_EQ(updates[i].at("deleted_circle_idx"), -1);
        EXPECT_EQ(updates[i].at("circles").size(), counts[i]);
    }
    EXPECT_FALSE(lv_obj_has_flag(selectionColumn->getRow(1)->getObject(), LV_OBJ_FLAG_HIDDEN));
    EXPECT_TRUE(lv_obj_has_flag(selectionColumn->getRow(2)->getObject(), LV_OBJ_FLAG_HIDDEN));

    channel.sent.clear();
    // Pattern 3 keeps only track 0's sequence. Track 2 still gets a message, but its circle list
    // is empty.
    project().patterns[3].sequences.resize(1);
    model().setCurrentPattern(3);
    const std::vector<json> none = circleUpdates();
    ASSERT_EQ(none.size(), 2U);
    EXPECT_EQ(none[1].at("track"), 2);
    EXPECT_EQ(none[1].at("circles"), json::array()) << "a track without a sequence plays nothing";
}

TEST_F(CircleSelectionComponentTest, ATrackWithoutASequenceShowsOnlyTheAddRowWhichAddsNothing)
{
    build();
    // The default pattern has a sequence only for track 0, so track 1 has none.
    selection().trackIndex = 1;
    selectionColumn->update();
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(lv_obj_has_flag(selectionColumn->getRow(i)->getObject(), LV_OBJ_FLAG_HIDDEN));
    }
    EXPECT_FALSE(lv_obj_has_flag(selectionColumn->getAddRow()->getObject(), LV_OBJ_FLAG_HIDDEN));
    // With no sequence, the add row neither creates one nor sends anything.
    click(selectionColumn->getAddRow()->getObject());
    EXPECT_EQ(project().patterns[0].sequences.size(), 1U);
    EXPECT_TRUE(circleUpdates().empty());
}

TEST_F(CircleSelectionComponentTest, AfterDestructionItsHandlerIsGone)
{
    build();
    // Another handler of the type, so that the message is still dispatched.
    int bystanderCalls = 0;
    // A second handler of the same type keeps the message dispatched after the column's handler is
    // gone.
    dispatcher->subscribe("GetCircleUpdate", [&bystanderCalls](const json&) {
        ++bystanderCalls;
    });
    const std::size_t withTheColumn = dispatcher->handlerCount();
    selectionColumn.reset();
    EXPECT_TRUE(selectionHasNoObservers());
    EXPECT_EQ(dispatcher->handlerCount(), withTheColumn - 1) << "its handler stays after it";
    // deliver returns true because the bystander still handles the message.
    EXPECT_TRUE(deliver("GetCircleUpdate", {{"track", 0}}));
    EXPECT_EQ(bystanderCalls, 1);
    EXPECT_TRUE(circleUpdates().empty()) << "the column's handler answered after it went";
}

} // namespace
