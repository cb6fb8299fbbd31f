/*
 * Tests that JSON nested deeper than Common::kMaxJsonDepth is refused both by parseBoundedJson and
 * by four readers of files and messages. Each helper feeds its reader a deep value in a scratch
 * folder or a private channel, checks that reader's own failure report or exception, and returns
 * that text for the first test to search for the depth reason. The other tests pin the counting
 * rules directly: brackets inside strings do not count and siblings do not add up. A text that is
 * too deep throws parse_error in both modes, while a malformed one throws only when asked to.
 */
#include "common/BoundedJson.hpp"

#include <unistd.h>

#include <chrono>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/EventDispatcher.hpp"
#include "engine/config/InstrumentConfig.hpp"
#include "gui/LVGL/v3/PresetLibrary.hpp"
#include "gui/LVGL/v3/ProjectFile.hpp"
#include "ipc/SharedMemory/SharedMemory.hpp"
#include "support/TestSegments.hpp"

using ::testing::HasSubstr;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// The text each reader's report must contain, matched as a substring.
const std::string kRefusal = "nesting deeper than 64 levels";

// An array nested `levels` deep around a number.
std::string nested(std::size_t levels)
{
    // nested(2) is "[[1]]": levels counts bracket pairs, so nested(kMaxJsonDepth) sits exactly at
    // the limit.
    return std::string(levels, '[') + "1" + std::string(levels, ']');
}

void writeText(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// A folder of the test's own, removed with everything in it.
class Folder {
public:
    Folder() { fs::create_directories(path); }
    ~Folder()
    {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    // The path holds the process id, so test processes running at once stay apart; within one
    // process only one Folder lives at a time, because each helper makes and removes its own.
    const fs::path path = fs::temp_directory_path() / ("qv-bounded-json-" + std::to_string(::getpid()));
};

// What the project reader prints for a project file whose stored preset holds `value`.
std::string projectLoadLine(const std::string& value)
{
    const Folder folder;
    const fs::path file = folder.path / "project_save.json";
    writeText(file,
              R"({"bpm": 120, "instruments": [{"id": 0, "type": 0, "preset": {"name": "deep", "modules": [)"
              R"({"name": "osc", "params": {"pitch": )"
                  + value + "}}]}}]}");
    testing::internal::CaptureStderr();
    // The load must fail as a whole, and the captured stderr carries its reason.
    const bool loaded = GUI::V3::ProjectFile::load(file.string()).has_value();
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(loaded);
    EXPECT_THAT(printed, HasSubstr("Erreur lors du chargement du projet: "));
    return printed;
}

// What the preset library prints for a preset file in its folder that holds `value`.
std::string presetScanLine(const std::string& value)
{
    const Folder folder;
    writeText(folder.path / "deep.json",
              R"({"name": "Deep", "modules": [], "connections": [], "params": {"osc": )" + value + "}}");
    testing::internal::CaptureStderr();
    // The library is a process-wide instance; findByName returning null shows that the refused
    // file added no preset.
    GUI::V3::PresetLibrary::getInstance()->loadFromDirectory(folder.path.string());
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(GUI::V3::PresetLibrary::getInstance()->findByName("Deep"), nullptr);
    EXPECT_THAT(printed, HasSubstr("Preset file refused: "));
    return printed;
}

// What the instrument reader throws for an instrument file that holds `value`.
std::string instrumentRefusal(const std::string& value)
{
    const Folder folder;
    const fs::path file = folder.path / "deep.json";
    writeText(file,
              R"({"name": "Deep", "modules": [{"type": "oscillator", "name": "osc", "params": {"pitch": )" + value
                  + R"(}}], "connections": []})");
    try {
        Engine::Config::loadInstrumentConfig(file);
    } catch (const std::exception& error) {
        // The exception's text is this reader's report.
        return error.what();
    }
    ADD_FAILURE() << "the instrument file was read";
    return "";
}

// What the engine side prints for a message whose data is `value`: the
// message goes round a channel of the test's own, a handled one behind it.
std::string messageLine(const std::string& value)
{
    const TestSupport::PrivateSegment segment("bounded_json");
    IPC::SharedMemory channel(segment.name, "audio");
    EventDispatcher dispatcher(&channel, &channel);
    bool behindSeen = false;
    dispatcher.subscribe("deep", [](const nlohmann::json&) {
        ADD_FAILURE() << "the deep message was handled";
    });
    dispatcher.subscribe("behind", [&behindSeen](const nlohmann::json&) {
        behindSeen = true;
    });
    channel.startReaderThread();
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // The deep message goes first, then behind; each send is retried until the channel takes it or
    // the deadline passes.
    for (const std::string& text : {R"({"type":"deep","data":)" + value + "}", std::string(R"({"type":"behind"})")}) {
        while (!channel.send(text) && std::chrono::steady_clock::now() < deadline) {
        }
    }
    testing::internal::CaptureStderr();
    // Behind is handled only once the deep message ahead of it has been read and refused, so
    // seeing behind ends the wait.
    while (!behindSeen && std::chrono::steady_clock::now() < deadline) {
        processNextMessageGuarded(dispatcher);
    }
    const std::string printed = testing::internal::GetCapturedStderr();
    channel.stopReaderThread();
    EXPECT_TRUE(behindSeen);
    EXPECT_THAT(printed, HasSubstr("IPC message parse error: "));
    return printed;
}

} // namespace

TEST(BoundedJson, EveryReaderRefusesADeepValueWithItsLineAndTheReason)
{
    struct Case {
        const char* reader;
        std::size_t levels; // a message must fit its channel's slot
        std::function<std::string(const std::string&)> tell;
    };
    const std::vector<Case> cases = {
        {"project file", 100000, projectLoadLine},
        {"preset file", 100000, presetScanLine},
        {"instrument file", 100000, instrumentRefusal},
        {"message", 500, messageLine},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reader);
        EXPECT_THAT(c.tell(nested(c.levels)), HasSubstr(kRefusal));
    }
}

TEST(BoundedJson, NestingIsCountedOutsideStringsUpToTheLimit)
{
    struct Case {
        const char* name;
        std::string text;
        bool refused;
    };
    const std::string atTheLimit = nested(Common::kMaxJsonDepth);
    // In the objects case, kMaxJsonDepth arrays plus one object go one level beyond. In the
    // siblings case, stripping one bracket pair from each copy leaves it at limit - 1, and the
    // outer array brings each back to the limit.
    const std::vector<Case> cases = {
        {"arrays at the limit", atTheLimit, false},
        {"arrays one beyond", nested(Common::kMaxJsonDepth + 1), true},
        {"objects one beyond",
         std::string(Common::kMaxJsonDepth, '[') + R"({"a":1})" + std::string(Common::kMaxJsonDepth, ']'), true},
        {"brackets in a string", R"({"a":")" + nested(1000) + R"("})", false},
        {"an escaped quote keeps the string open",
         R"(["\"[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[["])", false},
        {"siblings do not add up",
         "[" + atTheLimit.substr(1, atTheLimit.size() - 2) + "," + atTheLimit.substr(1, atTheLimit.size() - 2) + "]",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The depth refusal throws parse_error even in Discarded mode, which covers only syntax
        // errors.
        for (const Common::SyntaxErrors errors : {Common::SyntaxErrors::Thrown, Common::SyntaxErrors::Discarded}) {
            if (c.refused) {
                EXPECT_THROW(Common::parseBoundedJson(c.text, errors), nlohmann::json::parse_error);
            } else {
                EXPECT_FALSE(Common::parseBoundedJson(c.text, errors).is_discarded());
            }
        }
    }
}

TEST(BoundedJson, AMalformedTextIsThrownOrDiscardedAsAsked)
{
    // Without a mode, a syntax error throws.
    EXPECT_THROW(Common::parseBoundedJson(R"({"a":)"), nlohmann::json::parse_error);
    EXPECT_TRUE(Common::parseBoundedJson(R"({"a":)", Common::SyntaxErrors::Discarded).is_discarded());
    // Comments are no part of the files' JSON.
    EXPECT_TRUE(Common::parseBoundedJson("[1] // note", Common::SyntaxErrors::Discarded).is_discarded());
}
