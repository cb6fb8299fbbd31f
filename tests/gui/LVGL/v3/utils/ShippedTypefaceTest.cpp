// The typeface the program ships, loaded as the GUI thread loads it at start
// (from the repository root, by its relative path): the Info line the logger
// would print, and no error.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <lvgl.h>

#include "gui/LVGL/v3/utils/FontManager.hpp"
#include "support/LogRecorder.hpp"

using GUI::V3::FontManager;

namespace {

const char* const kShippedTypeface = "assets/fonts/Jersey25-Regular.ttf";

TEST(ShippedTypeface, LoadsWholeWithItsInfoLineAndNoError)
{
    lv_init();
    ASSERT_EQ(std::filesystem::file_size(kShippedTypeface), 141388U);
    TestSupport::loggedLines().clear();
    EXPECT_TRUE(FontManager::init(kShippedTypeface));
    EXPECT_EQ(TestSupport::loggedLines(),
              std::vector<std::string>{
                  "INFO Jersey25 font loaded successfully from assets/fonts/Jersey25-Regular.ttf (141388 bytes)"});
    EXPECT_NE(FontManager::getFont26(), &lv_font_montserrat_26);
    lv_deinit();
}

} // namespace
