/*
 * Checks that an AddElementWidget tile reports clicks through onClick and deletes every LVGL
 * object it made.
 */
#include "gui/LVGL/v3/Widget/AddElementWidget.hpp"

#include <gtest/gtest.h>
#include <lv_test_hooks.h>
#include <lvgl.h>

#include "support/ToolkitFixture.hpp"

using GUI::V3::AddElementWidget;

namespace {

using AddElementWidgetTest = TestSupport::ToolkitFixture;

TEST_F(AddElementWidgetTest, AClickCallsBackAndDestructionLeavesNoObject)
{
    const size_t before = lv_test_live_object_count();
    auto* tile = new AddElementWidget();
    tile->init(screen);
    tile->setSize(320, 104);
    // This click comes before onClick is set and must do nothing; the final count of 1 shows only
    // the later click reached the callback.
    click(tile->getObject());
    int clicks = 0;
    tile->onClick = [&] {
        ++clicks;
    };
    click(tile->getObject());
    EXPECT_EQ(clicks, 1);
    delete tile;
    EXPECT_EQ(lv_test_live_object_count(), before);
}

} // namespace
