#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "common/PresetFolder.hpp"

namespace fs = std::filesystem;

namespace {

class PresetFolderTest : public ::testing::Test {
protected:
    fs::path root = fs::temp_directory_path() / ("qv-preset-folder-" + std::to_string(::getpid()));
    fs::path start = root / "one" / "two";

    void SetUp() override
    {
        fs::remove_all(root);
        fs::create_directories(start);
    }
    void TearDown() override { fs::remove_all(root); }
};

TEST_F(PresetFolderTest, TakesTheNearestOfThreeLevels)
{
    EXPECT_EQ(Common::findPresetFolder(start), std::nullopt);

    fs::create_directories(root / "presets");
    EXPECT_EQ(Common::findPresetFolder(start), start / ".." / ".." / "presets");

    fs::create_directories(root / "one" / "presets");
    EXPECT_EQ(Common::findPresetFolder(start), start / ".." / "presets");

    fs::create_directories(start / "presets");
    EXPECT_EQ(Common::findPresetFolder(start), start / "presets");
}

TEST_F(PresetFolderTest, AFileNamedPresetsIsNoFolder)
{
    std::ofstream(start / "presets") << "not a folder";
    fs::create_directories(root / "one" / "presets");

    EXPECT_EQ(Common::findPresetFolder(start), start / ".." / "presets");
}

TEST_F(PresetFolderTest, AFolderThatCannotBeSearchedIsSkippedWithoutThrowing)
{
    // "two" is a file, so no path through it has a status.
    std::ofstream(root / "two") << "file";
    EXPECT_NO_THROW(EXPECT_EQ(Common::findPresetFolder(root / "two"), std::nullopt));
}

TEST(PresetFolderSearchTest, TheRepositoryFolderIsFoundRelativeToTheWorkingDirectory)
{
    // Tests run from the repository root, which ships its presets.
    EXPECT_EQ(Common::findPresetFolder(), fs::path("presets"));
}

} // namespace
