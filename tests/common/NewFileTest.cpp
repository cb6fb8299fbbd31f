/*
 * Tests Common::NewFile, which writes content to a temporary file beside a target and then places
 * it, under conditions the tests really produce. A lowered file-size rlimit forces a failing
 * write, an existing file blocks placement, and a forked child killed with SIGKILL leaves a
 * temporary behind. The fixture gives each process its own empty folder, named by pid, and counts
 * the folder's entries to show that no temporary survives. removeAbandoned must remove only what a
 * killed copy left for the same target and owned by this user. The mode given to setMode must
 * survive the process umask.
 */
#include "common/NewFile.hpp"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "support/ChildProcess.hpp"

namespace fs = std::filesystem;

namespace {

// Files of this process may grow to `bytes` at most while it lives: a write
// beyond fails with EFBIG, as one to a full disk fails with ENOSPC.
class FileSizeLimit {
public:
    // Saves the current limit and ignores SIGXFSZ, whose default action would end the process, so
    // an over-limit write fails with EFBIG instead; only the soft limit is lowered.
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &saved);
        previousHandler = signal(SIGXFSZ, SIG_IGN);
        rlimit limited = saved;
        limited.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    // Restores the limit and the handler in the reverse order of setting them.
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &saved);
        signal(SIGXFSZ, previousHandler);
    }
    // Copying is deleted so the saved state is restored exactly once.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved{};
    sighandler_t previousHandler = SIG_DFL;
};

class NewFileTest : public ::testing::Test {
protected:
    // Removes anything an earlier run with the same pid left before making the folder anew.
    void SetUp() override
    {
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    std::size_t filesInFolder() const
    {
        // Counts every entry, hidden temporaries included, without descending into subfolders.
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
    }

    // The pid in the name keeps test processes that run at the same time from sharing a folder.
    const fs::path folder = fs::temp_directory_path() / ("qv-new-file-" + std::to_string(::getpid()));
    const fs::path target = folder / "project_save.json";
};

} // namespace

TEST_F(NewFileTest, AWriteThatFailsGivesTheSystemsErrorAndLeavesNoFile)
{
    std::error_code error;
    {
        // The limit is declared after the file, so opening is unaffected and the limit is lifted
        // before the NewFile's destructor runs.
        Common::NewFile file(target, error);
        ASSERT_FALSE(error) << error.message();
        const FileSizeLimit limit(1024);
        // 8192 bytes against a 1024-byte limit makes the write fail, leaving file_too_large in
        // error.
        EXPECT_FALSE(file.writeAndClose(std::string(8192, 'x'), error));
    }
    // Checked after the scope: destroying the unplaced NewFile must have removed its temporary.
    EXPECT_EQ(error, std::errc::file_too_large) << error.message();
    EXPECT_EQ(filesInFolder(), 0U) << "the temporary file stays behind";
}

TEST_F(NewFileTest, ItTakesAFreeNameAndNeverATakenOne)
{
    // The earlier file occupies the target, so placing there must be refused.
    std::ofstream(target) << "the earlier file";
    std::error_code error;
    {
        Common::NewFile file(target, error);
        ASSERT_FALSE(error) << error.message();
        ASSERT_TRUE(file.writeAndClose("the new file", error)) << error.message();
        // The refusal reports file_exists and keeps the earlier content, and the same object can
        // then still be placed under a free name.
        EXPECT_FALSE(file.placeWithoutReplacing(target, error));
        EXPECT_EQ(error, std::errc::file_exists) << error.message();
        ASSERT_TRUE(file.placeWithoutReplacing(folder / "free.json", error)) << error.message();
    }
    EXPECT_EQ(TestSupport::readWholeFile(target), "the earlier file");
    EXPECT_EQ(TestSupport::readWholeFile(folder / "free.json"), "the new file");
    // Two entries are the target and free.json; a third would be the temporary.
    EXPECT_EQ(filesInFolder(), 2U) << "the temporary file stays behind";
}

namespace {

// A temporary file as a copy of the program killed in the middle of a save
// leaves it: made by a child that dies before it can remove it.
fs::path leftByAKilledCopy(const fs::path& meantFor)
{
    // The pipe carries the temporary's name from child to parent. If the pipe cannot be made, an
    // empty path is returned, which callers assert against.
    int names[2];
    if (::pipe(names) != 0) {
        return {};
    }
    const pid_t child = ::fork();
    // The child sends the name only after a successful write, then kills itself with SIGKILL so
    // that no destructor or exit handler can remove the file.
    if (child == 0) {
        std::error_code error;
        Common::NewFile file(meantFor, error);
        const std::string name = file.temporaryPath().string();
        if (!error && file.writeAndClose("half a project", error)) {
            (void)!::write(names[1], name.data(), name.size());
        }
        ::kill(::getpid(), SIGKILL);
    }
    ::close(names[1]);
    std::string name;
    char part[256];
    // The parent has closed its write end, so read returns zero once the child's end closes at its
    // death; the name is gathered in pieces of at most 256 bytes.
    for (ssize_t count; (count = ::read(names[0], part, sizeof part)) > 0;) {
        name.append(part, static_cast<std::size_t>(count));
    }
    ::close(names[0]);
    // Reaping the child makes sure it is dead, and its file left behind, before the name is
    // returned.
    int status = 0;
    ::waitpid(child, &status, 0);
    return name;
}

} // namespace

TEST_F(NewFileTest, WhatAKilledCopyLeftGoesAtTheNextStartAndNothingElse)
{
    std::error_code error;
    // A NewFile alive in this process, whose temporary must not be taken for abandoned.
    const Common::NewFile living(target, error);
    ASSERT_FALSE(error) << error.message();
    struct Case {
        const char* name;
        std::function<fs::path()> make;
        bool removed;
    };
    // The cases run in order in one folder and each call counts everything it removes. This holds
    // only because the one removable case comes first and every later entry is meant to stay.
    const std::vector<Case> cases = {
        {"left by a killed copy",
         [&] {
             return leftByAKilledCopy(target);
         },
         true},
        {"a save under way",
         [&] {
             return living.temporaryPath();
         },
         false},
        {"a link under such a name",
         [&] {
             std::ofstream(folder / "victim") << "kept";
             // A link under a temporary-looking name must be neither removed nor followed; the
             // victim's content is checked after the loop.
             fs::create_symlink("victim", target.string() + ".tmp-0123456789abcdef");
             return fs::path(target.string() + ".tmp-0123456789abcdef");
         },
         false},
        {"a folder under such a name",
         [&] {
             fs::create_directory(target.string() + ".tmp-00000000000000aa");
             return fs::path(target.string() + ".tmp-00000000000000aa");
         },
         false},
        {"another file's",
         [&] {
             // A killed copy's temporary for a different target is not this target's to remove.
             return leftByAKilledCopy(folder / "other.json");
         },
         false},
        {"a name that is not a temporary's",
         [&] {
             std::ofstream(target.string() + ".tmp-mine") << "kept";
             return fs::path(target.string() + ".tmp-mine");
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path made = c.make();
        ASSERT_FALSE(made.empty());
        // symlink_status checks a link as itself, not as what it points to.
        ASSERT_TRUE(fs::exists(fs::symlink_status(made)));
        EXPECT_EQ(Common::NewFile::removeAbandoned(target), c.removed ? 1U : 0U);
        EXPECT_EQ(fs::exists(fs::symlink_status(made)), !c.removed);
    }
    EXPECT_EQ(TestSupport::readWholeFile(folder / "victim"), "kept");
}

TEST_F(NewFileTest, WhatAnotherUsersKilledCopyLeftStays)
{
    const fs::path left = leftByAKilledCopy(target);
    ASSERT_FALSE(left.empty());
    // Chooses between two uids so that the chosen one is never the effective uid.
    const uid_t otherUser = ::geteuid() == 65534 ? 65533 : 65534;
    // Giving a file to another user needs privilege; without it the test is skipped.
    if (::chown(left.c_str(), otherUser, otherUser) != 0) {
        GTEST_SKIP() << "needs root: only root can give a file to another user (" << std::strerror(errno) << ")";
    }
    EXPECT_EQ(Common::NewFile::removeAbandoned(target), 0U);
    EXPECT_TRUE(fs::exists(left));
}

TEST_F(NewFileTest, TheModeGivenIsTheModeOfThePlacedFile)
{
    // Each mode is tried under umask 022, which would clear the group write bit of 0664, so that
    // mode shows the mask does not apply.
    for (const mode_t mode : {0600U, 0664U, 0640U}) {
        SCOPED_TRACE(mode);
        const mode_t previousMask = ::umask(022);
        std::error_code error;
        {
            Common::NewFile file(target, error);
            ASSERT_FALSE(error) << error.message();
            ASSERT_TRUE(file.setMode(mode, error)) << error.message();
            ASSERT_TRUE(file.writeAndClose("project", error)) << error.message();
            // Placed by a plain rename; after markPlaced the NewFile's destruction must leave the
            // renamed file in place, as the stat below requires.
            fs::rename(file.temporaryPath(), target);
            file.markPlaced();
        }
        ::umask(previousMask);
        // Only the permission bits are compared.
        struct stat info {};
        ASSERT_EQ(::stat(target.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, mode);
        EXPECT_TRUE(Common::NewFile::syncFolderOf(target, error)) << error.message();
    }
}
