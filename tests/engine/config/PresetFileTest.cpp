/*
 * Checks that resolvePresetFile accepts a path only when it resolves to a regular .json file
 * directly inside the preset folder, returning that file's canonical path, and throws
 * std::runtime_error for anything else. SetUp builds the tree sketched below, including one
 * symlink that stays inside the folder and one that leads out of it, and TearDown removes the
 * whole tree. A missing file must throw a ParseError whose message is "ParseError: Could not open
 * file: " followed by the path exactly as given.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <unistd.h>

#include "engine/config/ParseError.hpp"
#include "engine/config/PresetFile.hpp"

namespace fs = std::filesystem;
using Engine::Config::ParseError;
using Engine::Config::resolvePresetFile;

namespace {

// root/presets/{lead.json, notes.txt, folder.json/, sub/deep.json, outside-link.json -> ../outside.json,
// inside-link.json -> lead.json}, root/outside.json
class PresetFileTest : public ::testing::Test {
protected:
    // The process id in the name keeps test processes running at the same time from sharing or
    // deleting one another's tree.
    fs::path root = fs::temp_directory_path() / ("qv-preset-file-" + std::to_string(::getpid()));
    fs::path presets = root / "presets";

    void SetUp() override
    {
        fs::create_directories(presets / "sub");
        fs::create_directories(presets / "folder.json");
        for (const auto& file :
             {presets / "lead.json", presets / "notes.txt", presets / "sub" / "deep.json", root / "outside.json"}) {
            std::ofstream(file) << "{}";
        }
        fs::create_symlink(root / "outside.json", presets / "outside-link.json");
        fs::create_symlink(presets / "lead.json", presets / "inside-link.json");
    }
    void TearDown() override { fs::remove_all(root); }
};

} // namespace

TEST_F(PresetFileTest, AcceptsJsonFilesDirectlyInsideThePresetFolder)
{
    const auto canonicalLead = fs::canonical(presets / "lead.json");
    EXPECT_EQ(resolvePresetFile((presets / "lead.json").string(), presets), canonicalLead);
    // A path that only passes through sub/.. still resolves to lead.json, so it counts as directly
    // inside.
    EXPECT_EQ(resolvePresetFile((presets / "sub" / ".." / "lead.json").string(), presets), canonicalLead);
    // A link inside the folder yields its target's canonical path, not the link's own.
    EXPECT_EQ(resolvePresetFile((presets / "inside-link.json").string(), presets), canonicalLead);
}

TEST_F(PresetFileTest, RefusesEverythingElse)
{
    // In order: outside the folder, escaping it through .., a link pointing outside, nested one
    // level deep, the wrong extension, a directory named .json, and the folder itself.
    const fs::path refused[] = {
        root / "outside.json",
        presets / ".." / "outside.json",
        presets / "outside-link.json",
        presets / "sub" / "deep.json",
        presets / "notes.txt",
        presets / "folder.json",
        presets,
    };
    for (const auto& path : refused) {
        EXPECT_THROW(resolvePresetFile(path.string(), presets), std::runtime_error) << path;
    }
}

TEST_F(PresetFileTest, AMissingFileFailsLikeTheReader)
{
    const auto missing = (presets / "absent.json").string();
    try {
        resolvePresetFile(missing, presets);
        // Reached only if nothing was thrown; an exception of another type escapes the catch and
        // fails the test as well.
        FAIL() << "no exception";
    } catch (const ParseError& error) {
        EXPECT_EQ(std::string(error.what()), "ParseError: Could not open file: " + missing);
    }
}
