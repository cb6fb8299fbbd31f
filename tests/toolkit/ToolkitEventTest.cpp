/*
 * Tests how the toolkit delivers pointer, keypad, deletion and asynchronous events, using a test
 * build with a manual tick and injected input devices. record turns each event of interest into a
 * name in a Log, adding the key code for KEY, and notes the device that sent it, so tests compare
 * whole sequences. The fixture puts a 100 x 50 button at (50, 50) on a 400 x 300 display, with
 * record attached for every event code. Each test starts with lv_init and ends with lv_deinit, so
 * no object carries over to the next test.
 */
#include <lv_test_hooks.h>
#include <lvgl.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// entries keeps event names in arrival order; lastIndev is the device of the last entry pushed,
// and events that record skips leave it unchanged.
struct Log {
    std::vector<std::string> entries;
    lv_indev_t* lastIndev = nullptr;
};

// Names only the codes the tests check; any other code gives nullptr, which record takes as an
// event to ignore.
const char* codeName(lv_event_code_t code)
{
    switch (code) {
    case LV_EVENT_PRESSED:
        return "PRESSED";
    case LV_EVENT_PRESSING:
        return "PRESSING";
    case LV_EVENT_PRESS_LOST:
        return "PRESS_LOST";
    case LV_EVENT_LONG_PRESSED:
        return "LONG_PRESSED";
    case LV_EVENT_RELEASED:
        return "RELEASED";
    case LV_EVENT_SHORT_CLICKED:
        return "SHORT_CLICKED";
    case LV_EVENT_CLICKED:
        return "CLICKED";
    case LV_EVENT_VALUE_CHANGED:
        return "VALUE_CHANGED";
    case LV_EVENT_KEY:
        return "KEY";
    case LV_EVENT_DELETE:
        return "DELETE";
    default:
        return nullptr;
    }
}

void record(lv_event_t* e)
{
    // The Log comes from the callback's user data, so each object can record into its own Log or
    // several can share one.
    auto* log = static_cast<Log*>(lv_event_get_user_data(e));
    const char* name = codeName(lv_event_get_code(e));
    if (!name) {
        return;
    }
    std::string entry = name;
    // A key event carries its code, so hitting 's' logs "KEY:115".
    if (lv_event_get_code(e) == LV_EVENT_KEY) {
        entry += ":" + std::to_string(lv_event_get_key(e));
    }
    // Runs of PRESSING are counted once, so sequences read as the user would tell them.
    if (!log->entries.empty() && log->entries.back() == entry && entry == "PRESSING") {
        return;
    }
    log->entries.push_back(entry);
    // The device is noted only for pushed entries, so a merged PRESSING does not overwrite it.
    log->lastIndev = lv_event_get_indev(e);
}

using Seq = std::vector<std::string>;

class ToolkitEventTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        lv_init();
        lv_test_use_manual_tick();
        display = lv_display_create(400, 300);
        pointer = lv_test_pointer_create();
        button = lv_button_create(lv_screen_active());
        lv_obj_set_size(button, 100, 50);
        lv_obj_set_pos(button, 50, 50);
        // LV_EVENT_ALL hands record every code; codeName then filters out the ones no test looks
        // at.
        lv_obj_add_event_cb(button, record, LV_EVENT_ALL, &log);
        // Brings the button's coordinates up to date, so the first injected press can be
        // hit-tested against them.
        lv_obj_update_layout(button);
    }
    void TearDown() override { lv_deinit(); }

    lv_display_t* display = nullptr;
    lv_indev_t* pointer = nullptr;
    lv_obj_t* button = nullptr;
    Log log;
};

} // namespace

TEST_F(ToolkitEventTest, ClickGivesThePressAndReleaseSequence)
{
    // (70, 60) lies inside the button, which spans x 50 to 149 and y 50 to 99.
    lv_test_pointer_click(pointer, 70, 60);
    EXPECT_EQ(log.entries, (Seq{"PRESSED", "PRESSING", "RELEASED", "SHORT_CLICKED", "CLICKED"}));
    EXPECT_EQ(log.lastIndev, pointer);
    log.entries.clear();
    lv_test_pointer_click(pointer, 5, 5); // beside the button: the screen takes it
    EXPECT_TRUE(log.entries.empty());
}

TEST_F(ToolkitEventTest, LongPressFiresWhileThePointerStandsStill)
{
    lv_test_pointer_press(pointer, 70, 60);
    // 300 ms of standing still is not yet a long press; the further 200 ms below crosses the
    // threshold.
    lv_test_wait(300);
    EXPECT_EQ(log.entries, (Seq{"PRESSED", "PRESSING"}));
    lv_test_wait(200);
    EXPECT_EQ(log.entries, (Seq{"PRESSED", "PRESSING", "LONG_PRESSED"}));
    lv_test_pointer_release(pointer);
    // After a long press, the release still gives RELEASED and CLICKED, but no SHORT_CLICKED.
    EXPECT_EQ(log.entries, (Seq{"PRESSED", "PRESSING", "LONG_PRESSED", "RELEASED", "CLICKED"}));
}

namespace {

// The pointer's y at each PRESSING, in order.
struct Drag {
    std::vector<int32_t> ys;
};

void trackDrag(lv_event_t* e)
{
    if (lv_event_get_code(e) != LV_EVENT_PRESSING) {
        return;
    }
    lv_point_t p;
    lv_indev_get_point(lv_event_get_indev(e), &p);
    static_cast<Drag*>(lv_event_get_user_data(e))->ys.push_back(p.y);
}

} // namespace

TEST_F(ToolkitEventTest, DragKeepsThePressedObjectEvenOutsideIt)
{
    Drag drag;
    lv_obj_add_event_cb(button, trackDrag, LV_EVENT_PRESSING, &drag);
    lv_test_pointer_press(pointer, 70, 60);
    lv_test_pointer_move(pointer, 70, 50);
    lv_test_pointer_move(pointer, 70, 20); // above the button
    lv_test_pointer_release(pointer);
    // PRESSING keeps going to the button even at y 20, outside it, and releasing there still ends
    // in CLICKED.
    EXPECT_EQ(drag.ys, (std::vector<int32_t>{60, 50, 20}));
    EXPECT_EQ(log.entries.back(), "CLICKED");
}

TEST_F(ToolkitEventTest, TopmostClickableChildIsHitAndEventsDoNotBubble)
{
    Log childLog;
    lv_obj_t* label = lv_label_create(button); // not clickable: the click goes to the button
    lv_label_set_text(label, "x");
    lv_obj_t* inner = lv_button_create(button);
    lv_obj_set_size(inner, 20, 20);
    lv_obj_set_pos(inner, 0, 0);
    // The inner button logs only CLICKED, into its own Log.
    lv_obj_add_event_cb(inner, record, LV_EVENT_CLICKED, &childLog);
    lv_obj_update_layout(inner);
    lv_area_t a;
    lv_obj_get_coords(inner, &a);
    lv_test_pointer_click(pointer, a.x1 + 5, a.y1 + 5);
    EXPECT_EQ(childLog.entries, Seq{"CLICKED"});
    // The outer button's Log stays empty, so the click was not passed up to the parent.
    EXPECT_TRUE(log.entries.empty());
    // A hidden object is skipped by hit testing, so the same point now reaches the outer button
    // through the non-clickable label.
    lv_obj_add_flag(inner, LV_OBJ_FLAG_HIDDEN);
    lv_test_pointer_click(pointer, a.x1 + 5, a.y1 + 5);
    EXPECT_EQ(log.entries.back(), "CLICKED");
}

TEST_F(ToolkitEventTest, DisabledObjectsTakeNoInput)
{
    // The disabled state alone, with no flag changed, keeps every pointer event from the button.
    lv_obj_add_state(button, LV_STATE_DISABLED);
    lv_test_pointer_click(pointer, 70, 60);
    EXPECT_TRUE(log.entries.empty());
}

namespace {

void deleteSelf(lv_event_t* e)
{
    // Deletes the object that is the target of the event being delivered.
    lv_obj_delete(static_cast<lv_obj_t*>(lv_event_get_target(e)));
}

} // namespace

TEST_F(ToolkitEventTest, DeletingDuringAnEventStopsFurtherCallbacks)
{
    lv_obj_t* victim = lv_button_create(lv_screen_active());
    lv_obj_set_size(victim, 40, 40);
    lv_obj_set_pos(victim, 200, 200);
    Log victimLog;
    // deleteSelf is registered first, so on PRESSED it runs before record; the deletion then sends
    // DELETE, which record logs, and the PRESSED that followed is never recorded.
    lv_obj_add_event_cb(victim, deleteSelf, LV_EVENT_PRESSED, nullptr);
    lv_obj_add_event_cb(victim, record, LV_EVENT_ALL, &victimLog);
    size_t before = lv_test_live_object_count();
    lv_obj_update_layout(victim);
    lv_test_pointer_click(pointer, 210, 210);
    EXPECT_EQ(victimLog.entries, Seq{"DELETE"});
    // Exactly one object, the victim, is gone after the click.
    EXPECT_EQ(lv_test_live_object_count(), before - 1);
    EXPECT_FALSE(lv_obj_is_valid(victim));
}

TEST_F(ToolkitEventTest, DeleteIsSentChildFirstAndTheCounterReturnsToZero)
{
    size_t base = lv_test_live_object_count();
    Log deleteLog;
    lv_obj_t* parent = lv_obj_create(lv_screen_active());
    lv_obj_t* child = lv_obj_create(parent);
    lv_obj_add_event_cb(parent, record, LV_EVENT_DELETE, &deleteLog);
    lv_obj_add_event_cb(child, record, LV_EVENT_DELETE, &deleteLog);
    for (int i = 0; i < 10; ++i) {
        lv_label_create(child);
    }
    // The parent, the child and the ten labels make 12 new objects.
    EXPECT_EQ(lv_test_live_object_count(), base + 12);
    lv_obj_delete(parent);
    // Two entries, one for each object that has the callback; the labels have none and log
    // nothing.
    EXPECT_EQ(deleteLog.entries, (Seq{"DELETE", "DELETE"}));
    // Deleting the parent frees its whole subtree, labels included.
    EXPECT_EQ(lv_test_live_object_count(), base);
}

TEST_F(ToolkitEventTest, RemovedCallbackIsNotCalled)
{
    // Returns true because record was attached in SetUp.
    EXPECT_TRUE(lv_obj_remove_event_cb(button, record));
    lv_test_pointer_click(pointer, 70, 60);
    EXPECT_TRUE(log.entries.empty());
}

TEST_F(ToolkitEventTest, TwoPointerDevicesAreToldApart)
{
    lv_indev_t* second = lv_test_pointer_create();
    lv_test_pointer_click(second, 70, 60);
    // Each event reports the device that produced it, so clicks from two pointers at the same
    // point can be told apart.
    EXPECT_EQ(log.lastIndev, second);
    lv_test_pointer_click(pointer, 70, 60);
    EXPECT_EQ(log.lastIndev, pointer);
}

TEST_F(ToolkitEventTest, KeysReachTheFocusedObjectOfAScreenNotShown)
{
    // An object created with no parent is a screen of its own, and it is never loaded here.
    lv_obj_t* hiddenScreen = lv_obj_create(nullptr);
    Log keys;
    lv_obj_add_event_cb(hiddenScreen, record, LV_EVENT_KEY, &keys);
    lv_group_t* group = lv_group_create();
    lv_group_add_obj(group, hiddenScreen);
    lv_indev_t* keypad = lv_test_keypad_create();
    // The keypad sends keys to the group's focused object, which is the hidden screen, whether or
    // not that screen is shown.
    lv_indev_set_group(keypad, group);
    lv_test_key_hit(keypad, 32);
    lv_test_key_hit(keypad, 's');
    lv_test_key_hit(keypad, LV_KEY_ENTER);
    EXPECT_EQ(keys.entries, (Seq{"KEY:32", "KEY:115", "KEY:10"}));
}

namespace {

// The user data is the screen to load when the object is clicked.
void loadScreenOfUserData(lv_event_t* e)
{
    if (lv_event_get_code(e) == LV_EVENT_CLICKED) {
        lv_screen_load(static_cast<lv_obj_t*>(lv_event_get_user_data(e)));
    }
}

} // namespace

// Two clicks that reach the program between two refreshes: the first loads a
// screen that was never drawn, the second must find that screen's objects
// where they will be drawn.
TEST_F(ToolkitEventTest, AClickRightAfterAScreenLoadHitsTheNewScreensObjects)
{
    lv_obj_t* nextScreen = lv_obj_create(nullptr);
    lv_obj_t* nextButton = lv_button_create(nextScreen);
    lv_obj_set_size(nextButton, 80, 40);
    lv_obj_set_pos(nextButton, 250, 200);
    Log nextLog;
    lv_obj_add_event_cb(nextButton, record, LV_EVENT_CLICKED, &nextLog);
    lv_obj_add_event_cb(button, loadScreenOfUserData, LV_EVENT_CLICKED, nextScreen);

    // This click loads nextScreen from within the CLICKED event, before any refresh has laid that
    // screen out.
    lv_test_pointer_click(pointer, 70, 60);
    ASSERT_EQ(lv_screen_active(), nextScreen);
    // (290, 220) lies inside nextButton (x 250 to 329, y 200 to 239), which has not yet been
    // drawn.
    lv_test_pointer_click(pointer, 290, 220);
    EXPECT_EQ(nextLog.entries, (Seq{"CLICKED"}));
}

namespace {

// The async callback receives only one pointer, which carries the value, so the output vector is
// reached through this global.
std::vector<int>* asyncOrder = nullptr;

void asyncRecord(void* value)
{
    asyncOrder->push_back(static_cast<int>(reinterpret_cast<intptr_t>(value)));
    // Value 1 queues value 3 while the pass that runs it is still going.
    if (reinterpret_cast<intptr_t>(value) == 1) {
        lv_async_call(asyncRecord, reinterpret_cast<void*>(3));
    }
}

} // namespace

TEST_F(ToolkitEventTest, AsyncCallsRunLaterInOrderAndOnce)
{
    std::vector<int> order;
    asyncOrder = &order;
    lv_async_call(asyncRecord, reinterpret_cast<void*>(1));
    lv_async_call(asyncRecord, reinterpret_cast<void*>(2));
    EXPECT_TRUE(order.empty());
    // A return of 0 means something is due at once: the call for 3, which was queued during this
    // pass and did not run in it.
    EXPECT_EQ(lv_timer_handler(), 0u); // the call queued by the first one is due
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    lv_timer_handler();
    lv_timer_handler();
    // Each queued call runs exactly once; the two extra passes add only 3.
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

namespace {

void asyncCancelSeven(void*)
{
    // Cancelling from inside a pass reaches value 7, which was queued after this call and is due
    // in the same pass.
    lv_async_call_cancel(asyncRecord, reinterpret_cast<void*>(7));
}

} // namespace

TEST_F(ToolkitEventTest, AsyncCancelRemovesEveryMatchingCallAlsoOneDueInThePassRunning)
{
    std::vector<int> order;
    asyncOrder = &order;
    lv_async_call(asyncRecord, reinterpret_cast<void*>(5));
    lv_async_call(asyncRecord, reinterpret_cast<void*>(6));
    lv_async_call(asyncRecord, reinterpret_cast<void*>(5));
    // One cancel removes both queued 5s; the second call finds none left and reports
    // LV_RESULT_INVALID.
    EXPECT_EQ(lv_async_call_cancel(asyncRecord, reinterpret_cast<void*>(5)), LV_RESULT_OK);
    EXPECT_EQ(lv_async_call_cancel(asyncRecord, reinterpret_cast<void*>(5)), LV_RESULT_INVALID);
    lv_async_call(asyncCancelSeven, nullptr);
    lv_async_call(asyncRecord, reinterpret_cast<void*>(7));
    lv_timer_handler();
    lv_timer_handler();
    // Of 5, 6, 5 and 7, only 6 ran.
    EXPECT_EQ(order, (std::vector<int>{6}));
}

TEST_F(ToolkitEventTest, TimerHandlerReportsTheTimeToTheNextTimer)
{
    // Waiting 100 ms lets the first frame be drawn and the input timers settle, so nothing remains
    // due.
    lv_test_wait(100);
    // Drawn, nothing pressed: the display's and the devices' timers sleep.
    EXPECT_EQ(lv_timer_handler(), LV_NO_TIMER_READY);
    lv_obj_invalidate(lv_screen_active());
    // Invalidating the screen wakes the refresh timer; the next frame is at most 33 ms away.
    EXPECT_LE(lv_timer_handler(), 33u);
    lv_timer_t* t = lv_timer_create([](lv_timer_t*) {}, 7, nullptr);
    // A 7 ms timer brings the next due time down to 7 ms or less.
    EXPECT_LE(lv_timer_handler(), 7u);
    lv_timer_delete(t);
}

TEST_F(ToolkitEventTest, SliderReportsUserChangesOnly)
{
    lv_obj_t* slider = lv_slider_create(lv_screen_active());
    lv_obj_set_size(slider, 200, 20);
    lv_obj_set_pos(slider, 100, 200);
    Log sliderLog;
    lv_obj_add_event_cb(slider, record, LV_EVENT_VALUE_CHANGED, &sliderLog);
    lv_slider_set_range(slider, 0, 100);
    lv_slider_set_value(slider, 30, LV_ANIM_OFF);
    // Setting the range and value from code sends no VALUE_CHANGED.
    EXPECT_TRUE(sliderLog.entries.empty());
    lv_obj_update_layout(slider);
    lv_area_t a;
    lv_obj_get_coords(slider, &a);
    // Pressing three quarters along the track changes the value once, and dragging to its right
    // end changes it again, to 100.
    lv_test_pointer_press(pointer, a.x1 + 150, a.y1 + 10);
    lv_test_pointer_move(pointer, a.x1 + 200, a.y1 + 10);
    lv_test_pointer_release(pointer);
    EXPECT_EQ(sliderLog.entries, (Seq{"VALUE_CHANGED", "VALUE_CHANGED"}));
    EXPECT_EQ(lv_slider_get_value(slider), 100);

    lv_obj_t* vertical = lv_slider_create(lv_screen_active());
    lv_obj_set_size(vertical, 20, 100);
    lv_obj_set_pos(vertical, 20, 150);
    lv_slider_set_orientation(vertical, LV_SLIDER_ORIENTATION_VERTICAL);
    lv_obj_update_layout(vertical);
    lv_obj_get_coords(vertical, &a);
    // Clicking 75 px above the bottom of a 100 px tall vertical slider gives 75 of the range 0 to
    // 100.
    lv_test_pointer_click(pointer, a.x1 + 10, a.y2 - 75); // three quarters up
    EXPECT_EQ(lv_slider_get_value(vertical), 75);
    lv_obj_add_state(vertical, LV_STATE_DISABLED);
    // While disabled, a click at the very bottom, which would give 0, leaves the value at 75.
    lv_test_pointer_click(pointer, a.x1 + 10, a.y2);
    EXPECT_EQ(lv_slider_get_value(vertical), 75);
}

TEST_F(ToolkitEventTest, DropdownOpensChoosesAndClosesOnOutsideClick)
{
    lv_obj_t* dd = lv_dropdown_create(lv_screen_active());
    lv_obj_set_size(dd, 120, 28);
    lv_obj_set_pos(dd, 200, 20);
    lv_dropdown_set_options(dd, "A\nB\nC");
    Log ddLog;
    lv_obj_add_event_cb(dd, record, LV_EVENT_VALUE_CHANGED, &ddLog);
    // Choosing from code sends no VALUE_CHANGED.
    lv_dropdown_set_selected(dd, 1);
    EXPECT_TRUE(ddLog.entries.empty());
    lv_obj_update_layout(dd);
    lv_area_t a;
    lv_obj_get_coords(dd, &a);
    lv_test_pointer_click(pointer, a.x1 + 10, a.y1 + 10);
    ASSERT_TRUE(lv_dropdown_is_open(dd));
    lv_obj_t* list = lv_dropdown_get_list(dd);
    lv_area_t l;
    lv_obj_get_coords(list, &l);
    // The list opens below the dropdown's button.
    EXPECT_GE(l.y1, a.y2);
    int32_t line = lv_font_get_line_height(&lv_font_montserrat_14);
    // The first option's row starts below the list's top padding and border.
    int32_t top
        = l.y1 + lv_obj_get_style_pad_top(list, LV_PART_MAIN) + lv_obj_get_style_border_width(list, LV_PART_MAIN);
    // Two line heights plus half a line from that top is the middle of the third row: index 2,
    // "C".
    lv_test_pointer_click(pointer, l.x1 + 10, top + 2 * line + line / 2); // the third option
    EXPECT_FALSE(lv_dropdown_is_open(dd));
    EXPECT_EQ(lv_dropdown_get_selected(dd), 2u);
    EXPECT_EQ(ddLog.entries, Seq{"VALUE_CHANGED"});
    char buf[8];
    lv_dropdown_get_selected_str(dd, buf, sizeof buf);
    EXPECT_STREQ(buf, "C");

    lv_test_pointer_click(pointer, a.x1 + 10, a.y1 + 10);
    ASSERT_TRUE(lv_dropdown_is_open(dd));
    // (5, 290) is outside both the dropdown and its list.
    lv_test_pointer_click(pointer, 5, 290); // outside: closes without a choice
    EXPECT_FALSE(lv_dropdown_is_open(dd));
    // Closing without a choice adds no VALUE_CHANGED.
    EXPECT_EQ(ddLog.entries.size(), 1u);
}

TEST(ToolkitLifecycleTest, DeinitDeletesEveryObject)
{
    // This test uses no fixture; it brings the toolkit up itself, so it can check what lv_deinit
    // leaves behind.
    lv_init();
    lv_display_create(100, 100);
    lv_obj_t* scr = lv_obj_create(nullptr);
    for (int i = 0; i < 5; ++i) {
        lv_label_create(lv_obj_create(scr));
    }
    // Opening the dropdown adds its list as a further object, which lv_deinit must also delete.
    lv_dropdown_open(lv_dropdown_create(lv_screen_active()));
    // The extra screen and its ten objects alone make eleven.
    EXPECT_GT(lv_test_live_object_count(), 10u);
    lv_deinit();
    EXPECT_EQ(lv_test_live_object_count(), 0u);
}

TEST_F(ToolkitEventTest, NoEventReachesAnObjectDeletedWhilePressed)
{
    lv_test_pointer_press(pointer, 70, 60);
    // The deletion is queued while the button is still pressed.
    lv_obj_delete_async(button);
    EXPECT_TRUE(lv_obj_is_valid(button)); // deleted on a later timer pass, not inside the call
    lv_timer_handler();
    EXPECT_FALSE(lv_obj_is_valid(button));
    log.entries.clear();
    lv_test_wait(500); // long enough for a long press
    lv_test_pointer_release(pointer);
    // After the deletion, neither the long-press wait nor the release sends anything to the
    // deleted button.
    EXPECT_TRUE(log.entries.empty());
}
