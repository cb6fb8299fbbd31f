/*
 * Tests the four-size font loader. Before init, or after any failed init, the getters return the
 * toolkit's built-in Montserrat fonts. A readable TrueType file under kFileLimit replaces all
 * four, with line heights that grow with size. A parameterised suite feeds missing, empty,
 * non-font, truncated, oversized, directory and FIFO paths, and checks the error line on stderr,
 * exact path included. Each test calls lv_init and works in a per-process temporary folder removed
 * at tear-down.
 */
#include "gui/LVGL/v3/utils/FontManager.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <lvgl.h>

#include "support/FifoDeadline.hpp"

using GUI::V3::FontManager;

namespace {

// The interface's own typeface, shipped with the program.
const char* const kRealFont = QV_SOURCE_DIR "/assets/fonts/Jersey25-Regular.ttf";

bool gettersAreBuiltIn()
{
    // True only if all four getters give the built-in fonts.
    return FontManager::getFont8() == &lv_font_montserrat_8 && FontManager::getFont14() == &lv_font_montserrat_14
        && FontManager::getFont20() == &lv_font_montserrat_20 && FontManager::getFont26() == &lv_font_montserrat_26;
}

bool noGetterIsBuiltIn()
{
    // True only if none of them does; a mix of loaded and built-in fonts fails both checks.
    return FontManager::getFont8() != &lv_font_montserrat_8 && FontManager::getFont14() != &lv_font_montserrat_14
        && FontManager::getFont20() != &lv_font_montserrat_20 && FontManager::getFont26() != &lv_font_montserrat_26;
}

class FontFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        lv_init();
        // The process id in the folder name keeps test processes that run at the same time apart.
        folder = std::filesystem::temp_directory_path() / ("qv-fonts-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
    }

    void TearDown() override { std::filesystem::remove_all(folder); }

    std::string write(const std::string& name, const std::string& bytes)
    {
        const std::filesystem::path path = folder / name;
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before its path is returned.
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }

    std::filesystem::path folder;
};

TEST_F(FontFiles, GettersGiveTheBuiltInFontsBeforeInit)
{
    EXPECT_TRUE(gettersAreBuiltIn());
}

TEST_F(FontFiles, ARealTrueTypeFileGivesFourFontsOfGrowingSize)
{
    ASSERT_TRUE(std::filesystem::exists(kRealFont));
    // stderr is captured to prove that a successful load writes nothing there.
    testing::internal::CaptureStderr();
    EXPECT_TRUE(FontManager::init(kRealFont));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_TRUE(noGetterIsBuiltIn());
    EXPECT_LT(lv_font_get_line_height(FontManager::getFont8()), lv_font_get_line_height(FontManager::getFont14()));
    EXPECT_LT(lv_font_get_line_height(FontManager::getFont14()), lv_font_get_line_height(FontManager::getFont20()));
    EXPECT_LT(lv_font_get_line_height(FontManager::getFont20()), lv_font_get_line_height(FontManager::getFont26()));
    lv_point_t size{};
    // A non-zero width shows that the 20-size font actually lays out glyphs.
    lv_text_get_size(&size, "Quorvane", FontManager::getFont20(), 0, 0, LV_COORD_MAX, LV_TEXT_FLAG_NONE);
    EXPECT_GT(size.x, 0);
}

TEST_F(FontFiles, ARealTypefacePaddedToOneByteBelowTheLimitIsTaken)
{
    const std::filesystem::path padded = folder / "padded.ttf";
    std::filesystem::copy_file(kRealFont, padded);
    // Padding with zeros to one byte under kFileLimit must still be accepted.
    std::filesystem::resize_file(padded, FontManager::kFileLimit - 1);
    EXPECT_TRUE(FontManager::init(padded.c_str()));
    EXPECT_TRUE(noGetterIsBuiltIn());
}

// One unusable path, with how to make it and the error line it must produce.
struct UnusableFile {
    enum class Kind { Missing, Bytes, Folder, Fifo, OverLimit };
    const char* name;
    Kind kind;
    std::string bytes;
    // The start of the Error line, followed by the path; null: no line at all.
    const char* expectedLog;
    const char* afterPath = ""; // what the line says after the path
};

class UnusableFontFiles : public FontFiles, public ::testing::WithParamInterface<UnusableFile> {};

TEST_P(UnusableFontFiles, LeaveTheBuiltInFontsInForce)
{
    const UnusableFile& c = GetParam();
    // Only Bytes cases write content here; the other kinds only name a path in the folder.
    const std::string path = c.kind == UnusableFile::Kind::Bytes ? write(c.name, c.bytes) : (folder / c.name).string();
    // For example, with a limit of 1000 the line would end ": 1001 bytes, over the limit of 1000
    // bytes".
    const std::string afterPath = c.kind == UnusableFile::Kind::OverLimit
        ? ": " + std::to_string(FontManager::kFileLimit + 1) + " bytes, over the limit of "
            + std::to_string(FontManager::kFileLimit) + " bytes"
        : c.afterPath;
    if (c.kind == UnusableFile::Kind::OverLimit) {
        // Sparse: the size is what counts, and nothing of it may be read.
        std::ofstream(path, std::ios::binary) << "";
        std::filesystem::resize_file(path, FontManager::kFileLimit + 1);
    }
    if (c.kind == UnusableFile::Kind::Folder) {
        std::filesystem::create_directory(path);
    } else if (c.kind == UnusableFile::Kind::Fifo) {
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    }
    // A usable font loaded before must not survive a failed load either.
    ASSERT_TRUE(FontManager::init(kRealFont));

    testing::internal::CaptureStderr();
    // Starts true, so the EXPECT_FALSE below proves that init itself returned false.
    bool made = true;
    const auto init = [&] {
        EXPECT_NO_THROW(made = FontManager::init(path.c_str()));
    };
    // Only a FIFO's reader runs on a thread of its own: the toolkit keeps
    // per-thread state that a short-lived thread would leave behind.
    if (c.kind == UnusableFile::Kind::Fifo) {
        EXPECT_TRUE(TestSupport::returnsWithoutAWriter(path, init));
    } else {
        init();
    }
    EXPECT_FALSE(made);
    const std::string log = testing::internal::GetCapturedStderr();

    EXPECT_TRUE(gettersAreBuiltIn());
    // An empty file is refused without any log line; every other case needs ERROR and the exact
    // prefix, path and suffix, ending in a newline.
    if (c.expectedLog == nullptr) {
        EXPECT_EQ(log, "");
    } else {
        EXPECT_NE(log.find("ERROR"), std::string::npos) << log;
        EXPECT_NE(log.find(std::string(c.expectedLog) + path + afterPath + "\n"), std::string::npos) << log;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, UnusableFontFiles,
    ::testing::Values(
        UnusableFile{"missing.ttf", UnusableFile::Kind::Missing, "", "[FontManager] Cannot open: "},
        UnusableFile{"empty.ttf", UnusableFile::Kind::Bytes, "", nullptr},
        UnusableFile{"garbage.ttf", UnusableFile::Kind::Bytes, "this is not a TrueType font",
                     "[FontManager] Cannot open: ", ": not a TrueType font"},
        UnusableFile{"truncated.ttf", UnusableFile::Kind::Bytes, std::string("\x00\x01\x00\x00\x00\x0c\x00\x80", 8),
                     "[FontManager] Cannot open: ", ": not a TrueType font"},
        UnusableFile{"huge.ttf", UnusableFile::Kind::OverLimit, "", "[FontManager] Cannot open: "},
        UnusableFile{"folder.ttf", UnusableFile::Kind::Folder, "",
                     "[FontManager] Cannot open: ", ": not a regular file"},
        UnusableFile{"fifo.ttf", UnusableFile::Kind::Fifo, "", "[FontManager] Cannot open: ", ": not a regular file"}),
    [](const auto& info) {
        // Each case is named after its file's stem, so "missing.ttf" runs as "missing".
        return std::filesystem::path(info.param.name).stem().string();
    });

} // namespace
