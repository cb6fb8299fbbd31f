/*
 * Tests logMessage and LOG_ERROR. Levels below Error print nothing. A printed block is a head line
 * "[LABEL] basename:line | message", then a call-stack line, then one to eight numbered frames,
 * each a demangled name or a 16-hex-digit address. capturedLog runs one call under gtest's stderr
 * capture. checkBlock checks a block and returns its frames for further checks, including one test
 * where two threads log at once.
 */
#include "common/Logger.hpp"

#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/TextLines.hpp"

namespace {

using TestSupport::linesOf;

std::string capturedLog(LogLevel level, const char* file, int line, const char* message)
{
    testing::internal::CaptureStderr();
    logMessage(level, file, line, "%s", message);
    return testing::internal::GetCapturedStderr();
}

// Five spaces, an index from 0 to 7, then either a 16-digit hex address or any other text, which
// is taken as a name.
const std::regex kFrameLine(R"(     \[([0-7])\] (0x[0-9a-f]{16}|.+))");

// Checks one printed block: the message line, the call-stack header, then up
// to eight frames numbered from 0. Returns the frame texts.
std::vector<std::string> checkBlock(const std::vector<std::string>& lines, std::size_t first,
                                    const std::string& expectedHead)
{
    EXPECT_EQ(lines.at(first), expectedHead);
    EXPECT_EQ(lines.at(first + 1), "  \xe2\x94\x94\xe2\x94\x80 Callstack:");
    std::vector<std::string> frames;
    // Frames continue while lines start with the indented bracket; the first line without it ends
    // the block.
    for (std::size_t i = first + 2; i < lines.size() && lines[i].rfind("     [", 0) == 0; ++i) {
        std::smatch match;
        EXPECT_TRUE(std::regex_match(lines[i], match, kFrameLine)) << lines[i];
        EXPECT_EQ(match[1].str(), std::to_string(frames.size()));
        // An address must carry a single 0x prefix.
        EXPECT_EQ(lines[i].find("0x0x"), std::string::npos) << lines[i];
        frames.push_back(match[2].str());
    }
    EXPECT_GE(frames.size(), 1U);
    EXPECT_LE(frames.size(), 8U);
    return frames;
}

// Internal linkage: the dynamic symbol table has no name for it.
__attribute__((noinline)) std::string logFromUnnamedFunction()
{
    return capturedLog(LogLevel::Error, "a.cpp", 1, "unnamed");
}

} // namespace

// External linkage, exported from the test binary, so its frame has a name.
int namedLogLine = 0;

__attribute__((noinline)) void logFromNamedFunction(int value)
{
    // The comma operator records __LINE__ on the same line as the macro, so the expected head
    // matches the line the macro reports.
    namedLogLine = __LINE__, LOG_ERROR("named %d", value);
}

TEST(Logger, LevelsBelowErrorPrintNothing)
{
    // Includes a value outside the named levels, which must also print nothing.
    for (LogLevel level : {LogLevel::Debug, LogLevel::Info, LogLevel::Warn, static_cast<LogLevel>(-1)}) {
        EXPECT_EQ(capturedLog(level, "x.cpp", 3, "%d %s %n"), "") << "level " << static_cast<int>(level);
    }
}

TEST(Logger, PrintsLabelBaseNameLineAndMessage)
{
    struct Case {
        int level;
        const char* file;
        const char* expectedHead;
    };
    // Cut after the last slash or backslash, whichever separator appears. A trailing separator
    // leaves an empty name before the colon. Level 3 prints ERROR, while 4 and the out-of-range
    // 1000 both print DEBUG.
    const Case cases[] = {
        {3, "C:\\src/engine\\core/Voice.cpp", "[\033[31mERROR\033[0m] Voice.cpp:42 | hello"},
        {3, "/home/x\\y/Mixed.cpp", "[\033[31mERROR\033[0m] Mixed.cpp:42 | hello"},
        {3, "Plain.cpp", "[\033[31mERROR\033[0m] Plain.cpp:42 | hello"},
        {3, "folder/", "[\033[31mERROR\033[0m] :42 | hello"},
        {3, "folder\\", "[\033[31mERROR\033[0m] :42 | hello"},
        {4, "a/b.cpp", "[\033[34mDEBUG\033[0m] b.cpp:42 | hello"},
        {1000, "b.cpp", "[\033[34mDEBUG\033[0m] b.cpp:42 | hello"},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> lines
            = linesOf(capturedLog(static_cast<LogLevel>(c.level), c.file, 42, "hello"));
        ASSERT_GE(lines.size(), 3U) << c.file;
        checkBlock(lines, 0, c.expectedHead);
    }
}

TEST(Logger, CutsLongMessagesAfter255Characters)
{
    const std::string message(300, 'm');
    const std::vector<std::string> lines = linesOf(capturedLog(LogLevel::Error, "f.cpp", 9, message.c_str()));
    ASSERT_FALSE(lines.empty());
    // Exactly 255 of the 300 characters survive.
    EXPECT_EQ(lines[0], "[\033[31mERROR\033[0m] f.cpp:9 | " + std::string(255, 'm'));
}

TEST(Logger, EscapesTheControlCharactersOfItsMessage)
{
    const std::string fromOutside = "\x1b]2;owned\x07 \xe2\x80\x94\n" + std::string(300, 'm');
    const std::vector<std::string> lines = linesOf(capturedLog(LogLevel::Error, "f.cpp", 9, fromOutside.c_str()));
    ASSERT_FALSE(lines.empty());
    // Cut at 255 bytes first, then escaped in full.
    EXPECT_EQ(lines[0],
              "[\033[31mERROR\033[0m] f.cpp:9 | \\x1b]2;owned\\x07 \xe2\x80\x94\\x0a" + std::string(255 - 15, 'm'));
}

TEST(Logger, MacroReportsItsOwnFileAndLineAndNamesTheCaller)
{
    testing::internal::CaptureStderr();
    logFromNamedFunction(7);
    const std::vector<std::string> lines = linesOf(testing::internal::GetCapturedStderr());
    ASSERT_GE(lines.size(), 3U);
    const std::string head = "[\033[31mERROR\033[0m] LoggerTest.cpp:" + std::to_string(namedLogLine) + " | named 7";
    const std::vector<std::string> frames = checkBlock(lines, 0, head);
    // The frame above the logger is the function that logged, demangled.
    EXPECT_EQ(frames.at(0), "logFromNamedFunction(int)");
}

TEST(Logger, FrameWithoutNamePrintsItsAddress)
{
    const std::vector<std::string> lines = linesOf(logFromUnnamedFunction());
    ASSERT_GE(lines.size(), 3U);
    const std::vector<std::string> frames = checkBlock(lines, 0, "[\033[31mERROR\033[0m] a.cpp:1 | unnamed");
    // frame 0 is capturedLog, frame 1 logFromUnnamedFunction: both internal.
    EXPECT_TRUE(std::regex_match(frames.at(0), std::regex("0x[0-9a-f]{16}"))) << frames.at(0);
}

TEST(Logger, ConcurrentErrorsPrintWholeBlocksOneAfterTheOther)
{
    constexpr int kLinesPerThread = 20;
    testing::internal::CaptureStderr();
    auto logMany = [](const char* file) {
        for (int i = 0; i < kLinesPerThread; ++i) {
            logMessage(LogLevel::Error, file, i, "from %s", file);
        }
    };
    std::thread first(logMany, "first.cpp");
    std::thread second(logMany, "second.cpp");
    first.join();
    second.join();
    const std::vector<std::string> lines = linesOf(testing::internal::GetCapturedStderr());

    int blocks = 0;
    for (std::size_t i = 0; i < lines.size();) {
        ASSERT_EQ(lines[i].rfind("[\033[31mERROR\033[0m] ", 0), 0U) << "block " << blocks << ": " << lines[i];
        const std::size_t frameCount = checkBlock(lines, i, lines[i]).size();
        // Moves past the head line, the call-stack line and the frames. A block interleaved with
        // another thread's fails the head or frame checks.
        i += 2 + frameCount;
        ++blocks;
    }
    EXPECT_EQ(blocks, 2 * kLinesPerThread);
}
