/*
 * Tests Common::findPresetFolder and Common::checkPresetFile. findPresetFolder looks for a presets
 * directory in the start folder, its parent and its grandparent, and returns the nearest one as a
 * path built from ".." steps. checkPresetFile classifies a file against a presets folder. The
 * fixture builds root/one/two under a pid-named temporary folder and removes it after each test.
 * Only a file that resolves to a regular .json file directly inside the folder is accepted, and it
 * alone carries a canonical path.
 */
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
    // No level has a presets folder yet.
    EXPECT_EQ(Common::findPresetFolder(start), std::nullopt);

    fs::create_directories(root / "presets");
    // Results stay relative to start rather than canonical, so the grandparent shows as two ".."
    // steps.
    EXPECT_EQ(Common::findPresetFolder(start), start / ".." / ".." / "presets");

    fs::create_directories(root / "one" / "presets");
    EXPECT_EQ(Common::findPresetFolder(start), start / ".." / "presets");

    // Each nearer folder wins over the farther ones already present.
    fs::create_directories(start / "presets");
    EXPECT_EQ(Common::findPresetFolder(start), start / "presets");
}

TEST_F(PresetFolderTest, AFileNamedPresetsIsNoFolder)
{
    // A regular file named presets at the nearest level is passed over in favour of the parent's
    // folder.
    std::ofstream(start / "presets") << "not a folder";
    fs::create_directories(root / "one" / "presets");

    EXPECT_EQ(Common::findPresetFolder(start), start / ".." / "presets");
}

TEST_F(PresetFolderTest, AFolderThatCannotBeSearchedIsSkippedWithoutThrowing)
{
    // "two" is a file, so no path through it has a status.
    std::ofstream(root / "two") << "file";
    // A start path running through a regular file makes every lookup fail, and the search returns
    // nullopt instead of throwing.
    EXPECT_NO_THROW(EXPECT_EQ(Common::findPresetFolder(root / "two"), std::nullopt));
}

TEST_F(PresetFolderTest, APresetFileIsARegularJsonFileDirectlyInTheResolvedFolder)
{
    const fs::path presets = root / "presets";
    fs::create_directories(presets / "sub");
    // A directory named folder.json shows that a .json name alone does not make a preset.
    fs::create_directories(presets / "folder.json");
    for (const fs::path& file :
         {presets / "lead.json", presets / "notes.txt", presets / "sub" / "deep.json", root / "outside.json"}) {
        std::ofstream(file) << "{}";
    }
    // outside-link.json points out of the folder and inside-link.txt into it, so acceptance
    // follows where a link resolves, not the link's own name or place.
    fs::create_symlink(root / "outside.json", presets / "outside-link.json");
    fs::create_symlink(presets / "lead.json", presets / "inside-link.txt");

    using Common::PresetFileStatus;
    // Each case gives the file, the folder it is checked against and the status expected; a folder
    // written with ".." still matches the same folder.
    const struct {
        fs::path file;
        fs::path folder;
        PresetFileStatus status;
    } cases[] = {
        {presets / "lead.json", presets, PresetFileStatus::Accepted},
        {presets / "sub" / ".." / "lead.json", presets / "sub" / "..", PresetFileStatus::Accepted},
        {presets / "inside-link.txt", presets, PresetFileStatus::Accepted},
        {presets / "lead.json", root / "absent", PresetFileStatus::NoFolder},
        {presets / "absent.json", presets, PresetFileStatus::NoFile},
        {presets / "outside-link.json", presets, PresetFileStatus::NotAPreset},
        {presets / ".." / "outside.json", presets, PresetFileStatus::NotAPreset},
        {presets / "sub" / "deep.json", presets, PresetFileStatus::NotAPreset},
        {presets / "notes.txt", presets, PresetFileStatus::NotAPreset},
        {presets / "folder.json", presets, PresetFileStatus::NotAPreset},
        {presets, presets, PresetFileStatus::NotAPreset},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.string());
        const Common::PresetFileCheck check = Common::checkPresetFile(c.file, c.folder);
        EXPECT_EQ(check.status, c.status);
        // Every accepted case resolves to lead.json, and other statuses carry an empty path.
        EXPECT_EQ(check.canonicalFile,
                  c.status == PresetFileStatus::Accepted ? fs::canonical(presets / "lead.json") : fs::path());
    }
}

// With no argument the search starts at the working directory and returns the relative path
// presets.
TEST(PresetFolderSearchTest, TheRepositoryFolderIsFoundRelativeToTheWorkingDirectory)
{
    // Tests run from the repository root, which ships its presets.
    EXPECT_EQ(Common::findPresetFolder(), fs::path("presets"));
}

} // namespace
