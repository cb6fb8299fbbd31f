/*
 * Checks the shared behaviour of the screen, component and widget base classes through small
 * subclasses that write "update X" and "delete X" entries into a journal. TwoPanelScreen owns two
 * PanelComponent objects and each of those owns two BoxWidget objects, so the journal's order
 * shows the order in which the bases update and destroy their children. The Elements fixture
 * starts LVGL with an 800x480 display and records the live object count, which lets a test prove
 * that deleting an element leaves no LVGL object behind. Other tests cover when a component reads
 * the GUI dispatcher, setters called before init, and handlers that end with their component.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <lv_test_hooks.h>
#include <lvgl.h>

#include "gui/LVGL/GuiEventDispatcher.hpp"
#include "gui/LVGL/v3/AComponent.hpp"
#include "gui/LVGL/v3/AScreen.hpp"
#include "gui/LVGL/v3/AWidget.hpp"
#include "support/LoopbackDispatcher.hpp"

namespace {

using Journal = std::vector<std::string>;

// Records its own deletion and deletes its root object, so a component's widget teardown shows in
// the journal; the stored getters expose the base class's geometry fields for the setter test.
class BoxWidget : public GUI::V3::AWidget {
public:
    BoxWidget(Journal& journal, std::string name) : journal(journal), name(std::move(name)) {}

    ~BoxWidget() override
    {
        journal.push_back("delete " + name);
        // root stays null until init, so a widget that was never initialised deletes no object.
        if (root != nullptr) {
            lv_obj_delete(root);
        }
    }

    void init(lv_obj_t* parent) override { root = lv_obj_create(parent); }
    void update() override { journal.push_back("update " + name); }

    lv_obj_t* object() const { return root; }
    int storedX() const { return x; }
    int storedY() const { return y; }
    int storedWidth() const { return width; }
    int storedHeight() const { return height; }

private:
    Journal& journal;
    std::string name;
};

// A panel of two widgets, with a destructor that follows the components' rule.
class PanelComponent : public GUI::V3::AComponent {
public:
    PanelComponent(Journal& journal, std::string name) : journal(journal), name(std::move(name)) {}

    ~PanelComponent() override
    {
        // The suffix records whether the container still existed when this destructor began; the
        // screen tests expect it, which shows a screen deletes its components before its own root.
        journal.push_back("delete " + name + (root != nullptr && lv_obj_is_valid(root) ? " (root alive)" : ""));
        // The tests expect the widget deletions to be journalled after this panel's own entry and
        // the container to be gone once this returns.
        deleteWidgetsAndRoot();
    }

    void init(lv_obj_t* parent) override
    {
        root = lv_obj_create(parent);
        for (const char* widgetName : {"a", "b"}) {
            // Prefixing the panel name, as in "top.a", keeps entries from the two panels apart in
            // the journal.
            auto* widget = new BoxWidget(journal, name + "." + widgetName);
            widget->init(root);
            widgets.push_back(widget);
        }
    }

    void update() override
    {
        journal.push_back("update " + name);
        // Widgets update after the panel's own entry, which gives "update top" before "update
        // top.a".
        updateWidgets();
    }

    EventDispatcher* heldDispatcher() const { return dispatcher; }
    lv_obj_t* object() const { return root; }

private:
    Journal& journal;
    std::string name;
};

// Counts the "Ping" messages it receives.
class ListeningComponent : public GUI::V3::AComponent {
public:
    explicit ListeningComponent(int& received) : received(received) {}
    void init(lv_obj_t*) override
    {
        // The handler test shows that once this component is deleted a delivered "Ping" no longer
        // reaches this lambda.
        subscribeWhileAlive("Ping", [this](const nlohmann::json&) {
            ++received;
        });
    }
    void update() override {}

private:
    int& received;
};

class TwoPanelScreen : public GUI::V3::AScreen {
public:
    explicit TwoPanelScreen(Journal& journal) : journal(journal) {}

    void init() override
    {
        // A null parent makes a top-level screen object.
        root = lv_obj_create(nullptr);
        for (const char* panelName : {"top", "side"}) {
            auto* panel = new PanelComponent(journal, panelName);
            panel->init(root);
            components.push_back(panel);
        }
    }

private:
    Journal& journal;
};

class Elements : public ::testing::Test {
protected:
    void SetUp() override
    {
        lv_init();
        display = lv_display_create(800, 480);
        // Taken after the display exists, so the display's own objects are left out of every later
        // count.
        baseline = lv_test_live_object_count();
    }

    void TearDown() override
    {
        // The tests point the global at dispatchers that live on their stack; clearing it keeps a
        // dangling address from reaching the next test.
        GUI::eventDispatcher = nullptr;
        lv_deinit();
    }

    lv_display_t* display = nullptr;
    size_t baseline = 0;
    Journal journal;
};

TEST_F(Elements, AScreenUpdatesItsComponentsInCreationOrder)
{
    TwoPanelScreen screen(journal);
    EXPECT_EQ(screen.getScreen(), nullptr);
    screen.init();
    ASSERT_NE(screen.getScreen(), nullptr);
    // Only the entries written by update are compared.
    journal.clear();
    screen.update();
    EXPECT_EQ(journal,
              (Journal{"update top", "update top.a", "update top.b", "update side", "update side.a", "update side.b"}));
}

TEST_F(Elements, DeletingAScreenDeletesItsComponentsBeforeItsRootAndLeavesNoObject)
{
    auto* screen = new TwoPanelScreen(journal);
    screen->init();
    lv_obj_t* root = screen->getScreen();
    EXPECT_GT(lv_test_live_object_count(), baseline);
    delete screen;
    EXPECT_EQ(journal,
              (Journal{"delete top (root alive)", "delete top.a", "delete top.b", "delete side (root alive)",
                       "delete side.a", "delete side.b"}));
    EXPECT_FALSE(lv_obj_is_valid(root));
    EXPECT_EQ(lv_test_live_object_count(), baseline);
}

TEST_F(Elements, DeletingAComponentDeletesItsWidgetsThenItsContainer)
{
    lv_obj_t* parent = lv_obj_create(nullptr);
    // The count includes the parent, so returning to it proves the panel freed its container and
    // both boxes while the parent survived.
    const size_t withParent = lv_test_live_object_count();
    auto* panel = new PanelComponent(journal, "panel");
    panel->init(parent);
    lv_obj_t* container = panel->object();
    EXPECT_EQ(lv_obj_get_child_count(container), 2U);
    delete panel;
    EXPECT_EQ(journal, (Journal{"delete panel (root alive)", "delete panel.a", "delete panel.b"}));
    EXPECT_FALSE(lv_obj_is_valid(container));
    EXPECT_EQ(lv_test_live_object_count(), withParent);
    EXPECT_EQ(lv_obj_get_child_count(parent), 0U);
}

TEST_F(Elements, AScreenOrComponentNeverInitialisedDeletesNothing)
{
    // TwoPanelScreen writes no entry of its own, and the panel's root is null, so the only entry
    // is "delete idle" without the suffix.
    delete new TwoPanelScreen(journal);
    delete new PanelComponent(journal, "idle");
    EXPECT_EQ(journal, (Journal{"delete idle"}));
    EXPECT_EQ(lv_test_live_object_count(), baseline);
}

TEST_F(Elements, AComponentCopiesTheGuiDispatcherWhenConstructed)
{
    // Used only for its address, to compare with what each component holds.
    EventDispatcher guiSide(nullptr, nullptr);
    PanelComponent before(journal, "before");
    GUI::eventDispatcher = &guiSide;
    // The dispatcher is read at construction: "before" keeps null although the global is set
    // later, and "after" keeps guiSide although the global is reset next.
    PanelComponent after(journal, "after");
    GUI::eventDispatcher = nullptr;
    EXPECT_EQ(before.heldDispatcher(), nullptr);
    EXPECT_EQ(after.heldDispatcher(), &guiSide);
}

TEST_F(Elements, AWidgetIgnoresPositionAndSizeBeforeInit)
{
    lv_obj_t* parent = lv_obj_create(nullptr);
    BoxWidget widget(journal, "w");
    // Before init these calls are dropped, so the stored fields stay at 0.
    widget.setPosition(12, 34);
    widget.setSize(56, 78);
    EXPECT_EQ(widget.storedX(), 0);
    EXPECT_EQ(widget.storedY(), 0);
    EXPECT_EQ(widget.storedWidth(), 0);
    EXPECT_EQ(widget.storedHeight(), 0);

    widget.init(parent);
    widget.setPosition(12, 34);
    widget.setSize(56, 78);
    EXPECT_EQ(widget.storedX(), 12);
    EXPECT_EQ(widget.storedY(), 34);
    EXPECT_EQ(widget.storedWidth(), 56);
    EXPECT_EQ(widget.storedHeight(), 78);
    EXPECT_EQ(lv_obj_get_x(widget.object()), 12);
    EXPECT_EQ(lv_obj_get_y(widget.object()), 34);
    EXPECT_EQ(lv_obj_get_width(widget.object()), 56);
    EXPECT_EQ(lv_obj_get_height(widget.object()), 78);
}

TEST_F(Elements, AComponentsHandlersStopWithIt)
{
    TestSupport::LoopbackDispatcher loopback;
    GUI::eventDispatcher = &loopback.dispatcher;
    int received = 0;
    auto* component = new ListeningComponent(received);
    // ListeningComponent makes no object here, so a null parent is enough to subscribe.
    component->init(nullptr);

    ASSERT_TRUE(loopback.deliver("Ping", nlohmann::json::object()));
    EXPECT_EQ(received, 1);
    delete component;
    // Delivery still succeeds, so the unchanged count shows the handler was removed rather than
    // the message lost.
    ASSERT_TRUE(loopback.deliver("Ping", nlohmann::json::object()));
    EXPECT_EQ(received, 1);
}

} // namespace
