// Every reader of a file from outside refuses one over its limit before it
// allocates anything for it, with one line naming the file, its size and the
// limit, and reads a file one byte below the limit.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <gtest/gtest.h>
#include <lvgl.h>

#include "common/PresetFileLimit.hpp"
#include "engine/config/InstrumentConfig.hpp"
#include "gui/LVGL/v3/PresetLibrary.hpp"
#include "gui/LVGL/v3/ProjectData.hpp"
#include "gui/LVGL/v3/ProjectFile.hpp"
#include "gui/LVGL/v3/utils/FontManager.hpp"
#include "support/CapturedStderr.hpp"

namespace fs = std::filesystem;

namespace {

// The second oversized size: far above every reader's limit, so a reader that allocated the file's
// size would show up clearly in peak memory.
constexpr std::size_t kGigabyte = 1024UL * 1024 * 1024;
// Allowed peak growth while reading a refused file, 16 MiB; reading a 1 GiB file whole would pass
// it many times over.
constexpr long kMostGrowthKilobytes = 16 * 1024;

// What a reader made of a file: whether it took it, and the line or the
// refusal it gave.
struct Reading {
    // False when the reader refused the file.
    bool accepted;
    std::string said;
};

// The project loader reports on stderr, so stderr is captured for the whole call, and a returned
// value means the file was taken.
Reading readProject(const fs::path& path)
{
    const TestSupport::CapturedStderr captured;
    const bool accepted = GUI::V3::ProjectFile::load(path.string()).has_value();
    return {accepted, captured.text()};
}

// The preset reader hands its refusal back through the string, so the path is put in front to give
// the same "path: ..." shape the other readers print.
Reading readPreset(const fs::path& path)
{
    GUI::V3::Preset preset;
    std::string refusal;
    const bool accepted = GUI::V3::PresetLibrary::readPresetFile(path.string(), preset, refusal);
    return {accepted, path.string() + ": " + refusal};
}

// The instrument reader refuses by throwing, and any std::exception's message becomes the text
// checked.
Reading readInstrument(const fs::path& path)
{
    try {
        (void)Engine::Config::loadInstrumentConfig(path);
        return {true, ""};
    } catch (const std::exception& error) {
        return {false, error.what()};
    }
}

Reading readFont(const fs::path& path)
{
    const TestSupport::CapturedStderr captured;
    const bool accepted = GUI::V3::FontManager::init(path.c_str());
    return {accepted, captured.text()};
}

// A file is refused when it is over limit; the tests try limit + 1, one gigabyte and limit - 1.
struct Reader {
    const char* name;
    std::size_t limit;
    std::function<Reading(const fs::path&)> read;
    // A file this reader takes, padded to the size asked for.
    std::function<void(const fs::path&, std::size_t)> writeTaken;
};

// text must be no longer than size; the trailing spaces leave the JSON valid, so only the size
// differs from a small, readable file.
void writePaddedText(const fs::path& path, const std::string& text, std::size_t size)
{
    std::ofstream(path, std::ios::binary) << text << std::string(size - text.size(), ' ');
}

// resize_file cuts the copied font or pads it with zero bytes up to size.
void writePaddedFont(const fs::path& path, std::size_t size)
{
    fs::copy_file(QV_SOURCE_DIR "/assets/fonts/Jersey25-Regular.ttf", path);
    fs::resize_file(path, size);
}

void PrintTo(const Reader& reader, std::ostream* out)
{
    *out << reader.name;
}

// The most memory the process has held since the count was reset, in kilobytes.
long peakResidentKilobytes()
{
    // The VmHWM line reads like "VmHWM:   1234 kB"; stol skips the spaces after the six-character
    // label and stops at " kB". -1 when the line is absent.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmHWM:")) {
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

void resetPeakResident()
{
    // On Linux, writing 5 to clear_refs resets the peak resident size to the current one, so the
    // next VmHWM counts only what follows.
    std::ofstream("/proc/self/clear_refs") << "5";
}

// For example, path /tmp/a, size 1025 and limit 1024 give "/tmp/a: 1025 bytes, over the limit of
// 1024 bytes".
std::string overLimitText(const fs::path& path, std::size_t size, std::size_t limit)
{
    return path.string() + ": " + std::to_string(size) + " bytes, over the limit of " + std::to_string(limit)
        + " bytes";
}

class OversizedFiles : public ::testing::TestWithParam<Reader> {
protected:
    void SetUp() override
    {
        // The font reader is one of the cases, so LVGL is initialised before each test.
        lv_init();
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    fs::path sparseFile(std::size_t size) const
    {
        // The reader's name and the size go into the file name, so each case writes its own file.
        const fs::path path = folder / (std::string(GetParam().name) + "-" + std::to_string(size));
        std::ofstream(path, std::ios::binary) << "";
        // Extending an empty file gives the full size in zeros without writing them, so a 1 GiB
        // file is quick to make and cheap on most filesystems.
        fs::resize_file(path, size);
        return path;
    }

    // The process id in the name keeps test processes running at the same time out of each other's
    // folders.
    fs::path folder = fs::temp_directory_path() / ("qv-oversized-" + std::to_string(::getpid()));
};

TEST_P(OversizedFiles, AreRefusedWithTheirSizeAndTheLimitAndNothingAllocated)
{
    const Reader& reader = GetParam();
    for (const std::size_t size : {reader.limit + 1, kGigabyte}) {
        const fs::path path = sparseFile(size);
        // The reset comes after the file is made, so growth counts only the read.
        resetPeakResident();
        const long before = peakResidentKilobytes();
        const Reading reading = reader.read(path);
        const long growth = peakResidentKilobytes() - before;
        EXPECT_FALSE(reading.accepted) << size;
        // find rather than equality, since the refusal may sit among other stderr lines.
        EXPECT_NE(reading.said.find(overLimitText(path, size, reader.limit)), std::string::npos) << reading.said;
        EXPECT_LT(growth, kMostGrowthKilobytes) << size;
        fs::remove(path);
    }
}

TEST_P(OversizedFiles, OneByteBelowTheLimitIsRead)
{
    const Reader& reader = GetParam();
    const fs::path path = folder / (std::string(reader.name) + "-below");
    // limit - 1 is the largest size the reader must still take.
    reader.writeTaken(path, reader.limit - 1);
    const Reading reading = reader.read(path);
    EXPECT_TRUE(reading.accepted) << reading.said;
}

INSTANTIATE_TEST_SUITE_P(
    Readers, OversizedFiles,
    ::testing::Values(Reader{"project", GUI::V3::kProjectFileLimit, readProject,
                             [](const fs::path& path, std::size_t size) {
                                 writePaddedText(path, R"({"bpm": 120})", size);
                             }},
                      Reader{"preset", Common::kPresetFileLimit, readPreset,
                             [](const fs::path& path, std::size_t size) {
                                 writePaddedText(path, R"({"name": "Padded", "params": {}})", size);
                             }},
                      Reader{"instrument", Common::kPresetFileLimit, readInstrument,
                             [](const fs::path& path, std::size_t size) {
                                 writePaddedText(path, R"({"name": "Padded", "modules": [], "connections": []})", size);
                             }},
                      Reader{"font", GUI::V3::FontManager::kFileLimit, readFont, writePaddedFont}),
    [](const ::testing::TestParamInfo<Reader>& info) {
        return std::string(info.param.name);
    });

// The 1 GiB file fails to load, the default project replaces it, and the save must move the old
// file aside without reading it into memory.
TEST_F(OversizedFiles, AProjectFileTooLargeToLoadIsKeptAsideWholeAtTheFirstSave)
{
    const fs::path path = folder / "project_save.json";
    std::ofstream(path, std::ios::binary) << "";
    fs::resize_file(path, kGigabyte);
    GUI::V3::ProjectData data;
    {
        const TestSupport::CapturedStderr quiet;
        ASSERT_FALSE(data.load(path.string()));
        data.setProject(GUI::V3::ProjectData::createDefaultProject());
    }
    resetPeakResident();
    const long before = peakResidentKilobytes();
    {
        const TestSupport::CapturedStderr quiet;
        data.save(path.string());
    }
    EXPECT_LT(peakResidentKilobytes() - before, kMostGrowthKilobytes);
    // The backup keeps every byte of the refused file.
    EXPECT_EQ(fs::file_size(path.string() + ".bak"), kGigabyte);
    EXPECT_LT(fs::file_size(path), GUI::V3::kProjectFileLimit);
}

} // namespace
