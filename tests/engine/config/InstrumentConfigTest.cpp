/*
 * Checks that instrument descriptions are read from JSON into InstrumentConfig, both from files
 * through loadInstrumentConfig and from text through nlohmann's get<InstrumentConfig>. Files are
 * written into a temporary folder named after the process id; SetUp creates it and TearDown
 * removes it with its contents. The cases fix which exception type each kind of bad input raises,
 * how ParamValue picks its alternative, and how splitEndpoint cuts "module:port" text. They also
 * cover which shapes of params and lists are accepted and the caps on module and connection
 * counts.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "engine/config/InstrumentConfig.hpp"
#include "engine/config/ParseError.hpp"
#include "support/FifoDeadline.hpp"

namespace fs = std::filesystem;
using Engine::Config::InstrumentConfig;
using Engine::Config::loadInstrumentConfig;
using Engine::Config::ParamValue;
using Engine::Config::ParseError;
using Engine::Config::splitEndpoint;
using nlohmann::json;

namespace {

class InstrumentFileTest : public ::testing::Test {
protected:
    // The process id keeps concurrent runs from sharing one folder.
    fs::path folder = fs::temp_directory_path() / ("qv-instrument-config-" + std::to_string(::getpid()));

    void SetUp() override { fs::create_directories(folder); }
    void TearDown() override { fs::remove_all(folder); }

    fs::path write(const std::string& fileName, const std::string& text)
    {
        const auto path = folder / fileName;
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete before the path is returned.
        std::ofstream(path) << text;
        return path;
    }
};

InstrumentConfig parse(const std::string& text)
{
    return json::parse(text).get<InstrumentConfig>();
}

} // namespace

TEST_F(InstrumentFileTest, ReadsModulesParametersAndConnectionsInFileOrder)
{
    // Unknown keys (the top-level params, a module's parameters, extra) do not stop loading,
    // modules keep their file order, and each endpoint splits into module and port.
    const auto path = write("lead.json", R"({
        "name": "lead",
        "params": {"osc": {"waveform": {"type": "select"}}},
        "modules": [
            {"type": "instrument_audio_out", "name": "collector"},
            {"type": "oscillator", "name": "osc", "params": {"waveform": "square", "pitch": 0.5}, "parameters": []},
            {"type": "adsr", "name": "env", "extra": 1}
        ],
        "connections": [
            {"from": "osc:out", "to": "env:in"},
            {"from": "env:out", "to": "collector:in"}
        ]
    })");

    const auto config = loadInstrumentConfig(path);

    EXPECT_EQ(config.name, "lead");
    ASSERT_EQ(config.modules.size(), 3u);
    EXPECT_EQ(config.modules[0].type, "instrument_audio_out");
    EXPECT_EQ(config.modules[0].name, "collector");
    EXPECT_TRUE(config.modules[0].params.empty());
    EXPECT_EQ(config.modules[1].name, "osc");
    EXPECT_EQ(config.modules[1].params.at("waveform"), ParamValue(std::string("square")));
    EXPECT_EQ(config.modules[1].params.at("pitch"), ParamValue(0.5));
    EXPECT_EQ(config.modules[2].type, "adsr");
    ASSERT_EQ(config.connections.size(), 2u);
    EXPECT_EQ(config.connections[1].fromModule, "env");
    EXPECT_EQ(config.connections[1].fromPort, "out");
    EXPECT_EQ(config.connections[1].toModule, "collector");
    EXPECT_EQ(config.connections[1].toPort, "in");
}

TEST_F(InstrumentFileTest, MissingFileNamesThePath)
{
    const auto path = folder / "absent.json";
    try {
        loadInstrumentConfig(path);
        FAIL() << "no exception";
    } catch (const ParseError& error) {
        // The message is the ParseError prefix followed by the path as given.
        EXPECT_EQ(std::string(error.what()), "ParseError: Could not open file: " + path.string());
    }
}

TEST_F(InstrumentFileTest, AFolderOrAFifoIsNotARegularFileAndNeverWaitedFor)
{
    const auto directory = folder / "folder.json";
    const auto fifo = folder / "fifo.json";
    fs::create_directories(directory);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const fs::path& path : {directory, fifo}) {
        SCOPED_TRACE(path);
        std::string refusal;
        // Opening a FIFO for reading blocks until a writer appears, so the call must return with
        // the refusal rather than wait.
        EXPECT_TRUE(TestSupport::returnsWithoutAWriter(path, [&] {
            try {
                loadInstrumentConfig(path);
            } catch (const std::exception& error) {
                refusal = error.what();
            }
        }));
        EXPECT_EQ(refusal, "ParseError: Could not open file: " + path.string() + ": not a regular file");
    }
    fs::remove(fifo);
}

TEST_F(InstrumentFileTest, CommentsAndTrailingCommasAreParseErrors)
{
    const auto withComment = write("comment.json", "{\"name\": \"a\", // note\n \"modules\": [], \"connections\": []}");
    const auto withComma = write("comma.json", R"({"name": "a", "modules": [], "connections": [],})");
    // Only strict JSON is accepted, and the library's parse_error passes through without being
    // wrapped in ParseError.
    EXPECT_THROW(loadInstrumentConfig(withComment), json::parse_error);
    EXPECT_THROW(loadInstrumentConfig(withComma), json::parse_error);
}

TEST(ParamValueTest, AlternativeFollowsTheWrittenForm)
{
    struct Case {
        const char* text;
        ParamValue expected;
    };
    // The written form picks the alternative: "1" is an int and "1.0" is a double. Only the low 32
    // bits of an integer are kept, so -4294967291 + 4294967296 gives 5.
    const Case cases[] = {
        {"1", ParamValue(1)},           {"1.0", ParamValue(1.0)}, {"-5", ParamValue(-5)},
        {"4294967301", ParamValue(5)}, // 2^32 + 5 keeps its low 32 bits
        {"-4294967291", ParamValue(5)}, {"0.5", ParamValue(0.5)}, {"\"sine\"", ParamValue(std::string("sine"))},
        {"true", ParamValue(true)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(json::parse(c.text).get<ParamValue>(), c.expected) << c.text;
    }
}

TEST(ParamValueTest, NullObjectAndArrayAreRefused)
{
    for (const char* text : {"null", "{}", "[1]"}) {
        try {
            json::parse(text).get<ParamValue>();
            ADD_FAILURE() << text;
        } catch (const ParseError& error) {
            EXPECT_STREQ(error.what(), "ParseError: Unsupported ParamValue type");
        }
    }
}

TEST(EndpointSplitTest, SplitsAtTheFirstColon)
{
    struct Case {
        const char* text;
        std::optional<std::pair<std::string, std::string>> expected;
    };
    // Only the first colon splits, so any later colon stays in the port. Either side may be empty,
    // and text without a colon gives nullopt.
    const Case cases[] = {
        {"osc:out", std::make_pair("osc", "out")},
        {"osc:out:left", std::make_pair("osc", "out:left")},
        {":out", std::make_pair("", "out")},
        {"osc:", std::make_pair("osc", "")},
        {"osc", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(splitEndpoint(c.text), c.expected) << c.text;
    }
}

TEST(InstrumentDocumentTest, ParamsThatAreNotAnObjectAreIgnored)
{
    // Params given as an array or a string are skipped without an error, leaving the map empty.
    const auto config = parse(R"({"name": "x", "connections": [], "modules": [
        {"type": "oscillator", "name": "a", "params": [1, 2]},
        {"type": "oscillator", "name": "b", "params": "loud"}]})");
    ASSERT_EQ(config.modules.size(), 2u);
    EXPECT_TRUE(config.modules[0].params.empty());
    EXPECT_TRUE(config.modules[1].params.empty());
}

TEST(InstrumentDocumentTest, EmptyAndNullListsGiveNothing)
{
    // Null lists read as empty, whereas a missing list key throws in the failure cases below.
    for (const char* text : {R"({"name": "x", "modules": [], "connections": []})",
                             R"({"name": "x", "modules": null, "connections": null})"}) {
        const auto config = parse(text);
        EXPECT_TRUE(config.modules.empty()) << text;
        EXPECT_TRUE(config.connections.empty()) << text;
    }
}

TEST(InstrumentDocumentTest, ModulesAsAnObjectAreReadInKeyOrder)
{
    // Object members are read in nlohmann's sorted key order, so "a" (first) comes before "b"
    // (second) whatever order the text uses.
    const auto config = parse(R"({"name": "x", "connections": [], "modules": {
        "b": {"type": "adsr", "name": "second"}, "a": {"type": "oscillator", "name": "first"}}})");
    ASSERT_EQ(config.modules.size(), 2u);
    EXPECT_EQ(config.modules[0].name, "first");
    EXPECT_EQ(config.modules[1].name, "second");
}

TEST(InstrumentDocumentTest, FailuresRaiseTheirOwnErrors)
{
    // Each document lacks one required key: name, modules, connections, a module's type or name,
    // or a connection's from or to.
    const char* missingKeys[] = {
        R"({"modules": [], "connections": []})",
        R"({"name": "x", "connections": []})",
        R"({"name": "x", "modules": []})",
        R"({"name": "x", "modules": [{"name": "a"}], "connections": []})",
        R"({"name": "x", "modules": [{"type": "adsr"}], "connections": []})",
        R"({"name": "x", "modules": [], "connections": [{"to": "a:in"}]})",
        R"({"name": "x", "modules": [], "connections": [{"from": "a:out"}]})",
    };
    for (const char* text : missingKeys) {
        EXPECT_THROW(parse(text), json::out_of_range) << text;
    }

    // The keys are present but hold the wrong JSON types: a number for name, type or from, and a
    // number in place of the modules list.
    const char* wrongTypes[] = {
        R"({"name": 3, "modules": [], "connections": []})",
        R"({"name": "x", "modules": [{"type": 1, "name": "a"}], "connections": []})",
        R"({"name": "x", "modules": 5, "connections": []})",
        R"({"name": "x", "modules": [], "connections": [{"from": 1, "to": "a:in"}]})",
    };
    for (const char* text : wrongTypes) {
        EXPECT_THROW(parse(text), json::type_error) << text;
    }

    // An endpoint without a colon surfaces as std::bad_optional_access, not as ParseError.
    EXPECT_THROW(parse(R"({"name": "x", "modules": [], "connections": [{"from": "osc", "to": "a:in"}]})"),
                 std::bad_optional_access);
    EXPECT_THROW(parse(R"({"name": "x", "modules": [{"type": "adsr", "name": "a", "params": {"v": null}}],
                           "connections": []})"),
                 ParseError);
}

TEST(InstrumentDocumentTest, MoreModulesOrConnectionsThanAnInstrumentMayHoldAreRefused)
{
    // Builds n oscillators and m identical connections from osc0:out to osc1:freqcv. The endpoint
    // names are not checked against the modules during parsing.
    const auto document = [](std::size_t modules, std::size_t connections) {
        json text = {{"name", "x"}, {"modules", json::array()}, {"connections", json::array()}};
        for (std::size_t i = 0; i < modules; ++i) {
            text["modules"].push_back({{"type", "oscillator"}, {"name", "osc" + std::to_string(i)}});
        }
        for (std::size_t i = 0; i < connections; ++i) {
            text["connections"].push_back({{"from", "osc0:out"}, {"to", "osc1:freqcv"}});
        }
        return text.dump();
    };
    // Exactly 64 modules and 256 connections are accepted. One connection more, or far more
    // modules, is refused with a message giving the count and the cap.
    EXPECT_NO_THROW(parse(document(64, 256)));
    for (const auto& [modules, connections, line] :
         {std::tuple{std::size_t{10000}, std::size_t{0},
                     "ParseError: Too many modules in instrument: 10000 (at most 64)"},
          std::tuple{std::size_t{2}, std::size_t{257},
                     "ParseError: Too many connections in instrument: 257 (at most 256)"}}) {
        try {
            parse(document(modules, connections));
            ADD_FAILURE() << line;
        } catch (const ParseError& error) {
            EXPECT_EQ(std::string(error.what()), line);
        }
    }
}
