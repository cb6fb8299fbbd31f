// The signals that end the program from outside: a terminal closed (SIGHUP),
// the quit key (SIGQUIT) and SIGTERM each end it between two turns of its GUI
// loop, so that a save under way finishes, no temporary file stays, both
// segments go and the status is 0.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/ProgramSession.hpp"
#include "support/SaveWatch.hpp"
#include "support/ScratchWorkingDirectory.hpp"
#include "support/TestSegments.hpp"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr const char* kTemporaryPrefix = "project_save.json.tmp-";

std::size_t temporaryFilesIn(const fs::path& folder)
{
    std::size_t count = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        count += entry.path().filename().string().starts_with(kTemporaryPrefix) ? 1 : 0;
    }
    return count;
}

struct SignalCase {
    const char* name;
    int number;
};

void PrintTo(const SignalCase& each, std::ostream* out)
{
    *out << each.name;
}

class SignalDuringASave : public ::testing::TestWithParam<SignalCase> {};

} // namespace

TEST_P(SignalDuringASave, LetsTheSaveFinishRemovesTheSegmentsAndEndsWithStatusZero)
{
    const fs::path program = fs::path(QV_BINARY_DIR) / "quorvane";
    ASSERT_TRUE(fs::exists(program)) << "the program is not built";
    const TestSupport::ScratchWorkingDirectory directory{"qv-signal-test"};
    ASSERT_FALSE(directory.path.empty());
    TestSupport::ProgramSession session(program, directory.path);
    ASSERT_NO_FATAL_FAILURE(session.startDisplay());
    session.pointAtNoSoundServer();
    TestSupport::SaveWatch watch(directory.path, kTemporaryPrefix);
    ASSERT_TRUE(watch.ready());
    ASSERT_NO_FATAL_FAILURE(session.startProgram());
    ASSERT_TRUE(session.waitForWindow()) << session.consoleAndErrors();

    // A key typed before the screen takes keys is lost: "s" again until a save begins.
    bool saving = false;
    const auto deadline = std::chrono::steady_clock::now() + 90s;
    while (!saving && std::chrono::steady_clock::now() < deadline && session.program().running()) {
        session.pressKey("s");
        saving = watch.waitForFile(3s);
    }
    ASSERT_TRUE(saving) << "\"s\" began no save\n" << session.consoleAndErrors();
    ASSERT_EQ(::kill(session.program().id(), GetParam().number), 0);

    const std::optional<int> status = session.program().waitForExit(30s);
    ASSERT_TRUE(status.has_value()) << "still running 30 s after the signal";
    EXPECT_TRUE(WIFEXITED(*status)) << "wait status " << *status << "\n" << session.errors();
    EXPECT_EQ(WEXITSTATUS(*status), 0) << session.errors();
    EXPECT_EQ(temporaryFilesIn(directory.path), 0U);
    std::ifstream saved(directory.path / "project_save.json");
    ASSERT_TRUE(saved.good()) << "the save under way did not finish";
    const nlohmann::json project = nlohmann::json::parse(saved, nullptr, false);
    EXPECT_TRUE(project.is_object() && project.contains("bpm")) << "the saved project is not whole";
    EXPECT_FALSE(TestSupport::segmentFile(session.segmentNames().guiToAudio));
    EXPECT_FALSE(TestSupport::segmentFile(session.segmentNames().audioToGui));
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalDuringASave,
                         ::testing::Values(SignalCase{"hangup", SIGHUP}, SignalCase{"quit", SIGQUIT},
                                           SignalCase{"terminate", SIGTERM}),
                         [](const ::testing::TestParamInfo<SignalCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(Main, APeerThatWentAwayDoesNotEndTheProgram)
{
    // What a write to a pipe whose reader went away raises leaves the program
    // running: the window closed afterwards ends it with status 0.
    const fs::path program = fs::path(QV_BINARY_DIR) / "quorvane";
    ASSERT_TRUE(fs::exists(program)) << "the program is not built";
    const TestSupport::ScratchWorkingDirectory directory{"qv-signal-test"};
    TestSupport::ProgramSession session(program, directory.path);
    ASSERT_NO_FATAL_FAILURE(session.startDisplay());
    session.pointAtNoSoundServer();
    ASSERT_NO_FATAL_FAILURE(session.startProgram());
    ASSERT_TRUE(session.waitForWindow()) << session.consoleAndErrors();
    ASSERT_EQ(::kill(session.program().id(), SIGPIPE), 0);
    EXPECT_TRUE(session.requestWindowClose());
    const std::optional<int> status = session.program().waitForExit(30s);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status)) << "wait status " << *status << "\n" << session.errors();
    EXPECT_EQ(WEXITSTATUS(*status), 0);
}
