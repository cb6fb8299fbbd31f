/*
 * Checks the toolkit's int subjects and observers without any display. Each test gets a subject
 * initialised to 5 and a Recorder, and observers append a tag plus the current value to it. Tagged
 * carries the recorder and the tag through the observer's user data. Remover and
 * addAnotherObserver take the same path to reach the observers they remove or add while a
 * notification runs. Call-on-adding, order of adding, notify-only-on-change and clamping are all
 * asserted from the recorded strings.
 */
#include <lvgl.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Recorder {
    std::vector<std::string> calls;
    // Set to the observer added during a notification, so it is added only once.
    lv_observer_t* self = nullptr;
};

struct Tagged {
    Recorder* recorder;
    std::string tag;
};

// For tag "a" and value 5 it records "a5".
void recordValue(lv_observer_t* observer, lv_subject_t* subject)
{
    auto* t = static_cast<Tagged*>(lv_observer_get_user_data(observer));
    t->recorder->calls.push_back(t->tag + std::to_string(lv_subject_get_int(subject)));
}

class ToolkitSubjectTest : public ::testing::Test {
protected:
    void SetUp() override { lv_subject_init_int(&subject, 5); }
    void TearDown() override { lv_subject_deinit(&subject); }
    // Zeroed first; SetUp then initialises it as an int subject holding 5.
    lv_subject_t subject{};
    Recorder recorder;
};

} // namespace

// Subjects are used by the project model before any display exists, so none of these tests call lv_init.
TEST_F(ToolkitSubjectTest, AddingAnObserverRunsItOnceAtOnce)
{
    Tagged a{&recorder, "a"};
    lv_observer_t* o = lv_subject_add_observer(&subject, recordValue, &a);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(recorder.calls, std::vector<std::string>{"a5"});
    EXPECT_EQ(lv_observer_get_user_data(o), &a);
}

TEST_F(ToolkitSubjectTest, SetNotifiesOnlyOnChangeAndNotifyAlwaysInOrderOfAdding)
{
    Tagged a{&recorder, "a"};
    Tagged b{&recorder, "b"};
    lv_subject_add_observer(&subject, recordValue, &a);
    lv_subject_add_observer(&subject, recordValue, &b);
    recorder.calls.clear();

    // 5 equals the current value, so no observer runs.
    lv_subject_set_int(&subject, 5);
    EXPECT_TRUE(recorder.calls.empty());
    lv_subject_set_int(&subject, 7);
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"a7", "b7"}));
    // The previous value is the one replaced by the last real change, 5 here.
    EXPECT_EQ(lv_subject_get_previous_int(&subject), 5);
    recorder.calls.clear();
    lv_subject_notify(&subject);
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"a7", "b7"}));
}

TEST_F(ToolkitSubjectTest, SetClampsToTheRange)
{
    struct Case {
        int32_t set;
        int32_t expected;
    };
    lv_subject_set_min_value_int(&subject, 0);
    lv_subject_set_max_value_int(&subject, 10);
    // With the range 0..10 set, -3 becomes 0, 11 becomes 10 and 4 stays 4.
    for (Case c : {Case{-3, 0}, Case{11, 10}, Case{4, 4}}) {
        lv_subject_set_int(&subject, c.set);
        EXPECT_EQ(lv_subject_get_int(&subject), c.expected) << c.set;
    }
    Tagged a{&recorder, "a"};
    lv_subject_add_observer(&subject, recordValue, &a);
    recorder.calls.clear();
    lv_subject_set_int(&subject, 10);
    lv_subject_set_int(&subject, 99); // clamps to the current 10: no change, no call
    EXPECT_EQ(recorder.calls, std::vector<std::string>{"a10"});
}

namespace {

// victim and self are set to null once removed, so a later notification does not remove them a
// second time.
struct Remover {
    Recorder* recorder;
    lv_observer_t* victim = nullptr;
    lv_observer_t* self = nullptr;
    bool removeSelf = false;
};

void removeOther(lv_observer_t* observer, lv_subject_t*)
{
    auto* r = static_cast<Remover*>(lv_observer_get_user_data(observer));
    r->recorder->calls.push_back("remover");
    if (r->victim) {
        lv_observer_remove(r->victim);
        r->victim = nullptr;
    }
    if (r->removeSelf && r->self) {
        lv_observer_remove(r->self);
        r->self = nullptr;
    }
}

} // namespace

TEST_F(ToolkitSubjectTest, RemovingObserversDuringANotificationIsSafe)
{
    Remover remover{&recorder};
    Tagged b{&recorder, "b"};
    remover.self = lv_subject_add_observer(&subject, removeOther, &remover);
    lv_observer_t* victim = lv_subject_add_observer(&subject, recordValue, &b);
    recorder.calls.clear();

    remover.victim = victim;
    remover.removeSelf = true;
    lv_subject_notify(&subject); // removes the next observer and itself: neither may run afterwards
    EXPECT_EQ(recorder.calls, std::vector<std::string>{"remover"});
    recorder.calls.clear();
    lv_subject_notify(&subject);
    EXPECT_TRUE(recorder.calls.empty());
}

TEST_F(ToolkitSubjectTest, RemovedObserverIsNotCalledAndTargetIsKept)
{
    Tagged a{&recorder, "a"};
    int target = 0;
    lv_observer_t* o = lv_subject_add_observer_with_target(&subject, recordValue, &target, &a);
    // The target is handed back as given; only the pointer is compared.
    EXPECT_EQ(lv_observer_get_target(o), &target);
    lv_observer_remove(o);
    recorder.calls.clear();
    lv_subject_set_int(&subject, 1);
    EXPECT_TRUE(recorder.calls.empty());
}

namespace {

void addAnotherObserver(lv_observer_t* observer, lv_subject_t* subject)
{
    auto* t = static_cast<Tagged*>(lv_observer_get_user_data(observer));
    t->recorder->calls.push_back("adder");
    // Static, so the observer's user data outlives the call. Its recorder is refreshed on every
    // call.
    static Tagged late{nullptr, "late"};
    late.recorder = t->recorder;
    // Only the first call adds "late"; later calls only record "adder".
    if (t->recorder->self == nullptr) {
        t->recorder->self = lv_subject_add_observer(subject, recordValue, &late);
    }
}

} // namespace

TEST_F(ToolkitSubjectTest, ObserverAddedDuringANotificationRunsOnceAtOnceOnly)
{
    Tagged adder{&recorder, "adder"};
    lv_subject_add_observer(&subject, addAnotherObserver, &adder); // adds "late", which runs once at once
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"adder", "late5"}));
    recorder.calls.clear();
    lv_subject_set_int(&subject, 6);
    // On a change, both run in the order they were added: "adder", then "late6".
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"adder", "late6"}));
}
