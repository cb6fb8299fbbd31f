#include "common/NewFile.hpp"

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

#include "support/ChildProcess.hpp"

namespace fs = std::filesystem;

namespace {

// Files of this process may grow to `bytes` at most while it lives: a write
// beyond fails with EFBIG, as one to a full disk fails with ENOSPC.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &saved);
        previousHandler = signal(SIGXFSZ, SIG_IGN);
        rlimit limited = saved;
        limited.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &saved);
        signal(SIGXFSZ, previousHandler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved{};
    sighandler_t previousHandler = SIG_DFL;
};

class NewFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    std::size_t filesInFolder() const
    {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
    }

    const fs::path folder = fs::temp_directory_path() / ("qv-new-file-" + std::to_string(::getpid()));
    const fs::path target = folder / "project_save.json";
};

} // namespace

TEST_F(NewFileTest, AWriteThatFailsGivesTheSystemsErrorAndLeavesNoFile)
{
    std::error_code error;
    {
        Common::NewFile file(target, error);
        ASSERT_FALSE(error) << error.message();
        const FileSizeLimit limit(1024);
        EXPECT_FALSE(file.writeAndClose(std::string(8192, 'x'), error));
    }
    EXPECT_EQ(error, std::errc::file_too_large) << error.message();
    EXPECT_EQ(filesInFolder(), 0U) << "the temporary file stays behind";
}

TEST_F(NewFileTest, ItTakesAFreeNameAndNeverATakenOne)
{
    std::ofstream(target) << "the earlier file";
    std::error_code error;
    {
        Common::NewFile file(target, error);
        ASSERT_FALSE(error) << error.message();
        ASSERT_TRUE(file.writeAndClose("the new file", error)) << error.message();
        EXPECT_FALSE(file.placeWithoutReplacing(target, error));
        EXPECT_EQ(error, std::errc::file_exists) << error.message();
        ASSERT_TRUE(file.placeWithoutReplacing(folder / "free.json", error)) << error.message();
    }
    EXPECT_EQ(TestSupport::readWholeFile(target), "the earlier file");
    EXPECT_EQ(TestSupport::readWholeFile(folder / "free.json"), "the new file");
    EXPECT_EQ(filesInFolder(), 2U) << "the temporary file stays behind";
}
