// A segment file that another user made, or that the running user's own
// running copy holds, is never used: whichever end meets it refuses with one
// line naming the segment and its owner, and leaves the file as it was.

#include "ipc/SharedMemory/SegmentClaim.hpp"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ipc/SharedMemory/MessageSlot.hpp"
#include "ipc/SharedMemory/SharedMemory.hpp"
#include "support/TestSegments.hpp"

namespace {

// The maker writes this text into its slot; fileState looks for it to tell whether the file was
// rewritten.
constexpr const char* kLeftMessage = "left by its maker";

struct User {
    uid_t uid;
    gid_t gid;
    std::string name;
};

// Empty when the system has no user of that name.
std::optional<User> userNamed(const char* name)
{
    const passwd* entry = getpwnam(name);
    if (entry == nullptr) {
        return std::nullopt;
    }
    return User{entry->pw_uid, entry->pw_gid, entry->pw_name};
}

User runningUser()
{
    const passwd* entry = getpwuid(geteuid());
    // Falls back to "uid N" when the running user has no passwd entry.
    return {geteuid(), getegid(), entry != nullptr ? entry->pw_name : "uid " + std::to_string(geteuid())};
}

// In a forked child, from here on: the given user, or the running one.
void becomeUser(const std::optional<User>& user)
{
    // Supplementary groups and the gid are dropped before the uid, because once the uid is no
    // longer root the gid can no longer be changed. A failure exits with code 3. An empty user
    // leaves the process as it is.
    if (user && (setgroups(0, nullptr) != 0 || setgid(user->gid) != 0 || setuid(user->uid) != 0)) {
        _exit(3);
    }
}

// Makes the segment in a forked child of the given user, laid out as a valid
// slot that holds a message, of the given mode. A live maker keeps the
// segment's lock, as a running copy does, until this goes.
class SegmentMaker {
public:
    // Two pipes link parent and child: ready tells the parent the slot exists, and release keeps a
    // live child waiting until the parent closes its end.
    SegmentMaker(const std::string& name, const std::optional<User>& user, mode_t mode, bool live)
    {
        int ready[2];
        int release[2];
        if (pipe(ready) != 0 || pipe(release) != 0) {
            // If a pipe cannot be made, no child is forked and made stays false.
            return;
        }
        child = fork();
        if (child == 0) {
            close(ready[0]);
            close(release[1]);
            becomeUser(user);
            makeSlot(name, mode);
            char done = 1;
            if (write(ready[1], &done, 1) != 1) {
                _exit(4);
            }
            if (live) {
                // Until the parent closes its end.
                while (read(release[0], &done, 1) > 0) {
                }
            }
            _exit(0);
        }
        // The parent's copy of the ready write end is closed, so a child that dies before writing
        // gives end-of-file instead of a blocked read.
        close(ready[1]);
        close(release[0]);
        releaseEnd = release[1];
        char done = 0;
        // True only if fork worked and the child signalled that the slot is written.
        made = child > 0 && read(ready[0], &done, 1) == 1;
        close(ready[0]);
    }

    // releaseEnd is closed before waitpid; waiting first would hang on a live maker that is
    // waiting for exactly that close.
    ~SegmentMaker()
    {
        if (releaseEnd >= 0) {
            close(releaseEnd);
        }
        if (child > 0) {
            int status = 0;
            waitpid(child, &status, 0);
        }
    }

    SegmentMaker(const SegmentMaker&) = delete;
    SegmentMaker& operator=(const SegmentMaker&) = delete;

    bool made = false;

private:
    static void makeSlot(const std::string& name, mode_t mode)
    {
        // O_EXCL makes the call fail if the name already exists, so a slot is never written over
        // another file.
        const int descriptor = shm_open(("/" + name).c_str(), O_RDWR | O_CREAT | O_EXCL, mode);
        // fchmod sets the exact mode, which shm_open filters through the umask. The exclusive
        // flock stands for a running copy's lock.
        if (descriptor < 0 || fchmod(descriptor, mode) != 0 || flock(descriptor, LOCK_EX) != 0
            || ftruncate(descriptor, sizeof(IPC::MessageSlot)) != 0) {
            _exit(5);
        }
        void* mapped = mmap(nullptr, sizeof(IPC::MessageSlot), PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0);
        if (mapped == MAP_FAILED) {
            _exit(6);
        }
        auto* slot = static_cast<IPC::MessageSlot*>(mapped);
        IPC::initialiseSlot(*slot);
        std::memcpy(slot->data, kLeftMessage, std::strlen(kLeftMessage) + 1);
        // The length counts the terminating zero: 17 characters plus 1 gives 18.
        slot->length = std::strlen(kLeftMessage) + 1;
        slot->hasMessage = true;
    }

    pid_t child = -1;
    int releaseEnd = -1;
};

// What an end of the role meets, run by the given user in a forked child:
// the text of the refusal, or "accepted".
std::string refusalSeenBy(const std::optional<User>& user, const std::string& name, const std::string& role)
{
    // The child's refusal text comes back through this pipe.
    int result[2];
    if (pipe(result) != 0) {
        return "no pipe";
    }
    const pid_t child = fork();
    if (child == 0) {
        close(result[0]);
        becomeUser(user);
        std::string seen = "accepted";
        try {
            // A channel that is built is destroyed at the end of the try block, which leaves the
            // result "accepted".
            const IPC::SharedMemory channel(name, role);
        } catch (const std::exception& error) {
            seen = error.what();
        }
        // The child exits with code 1 if the whole text could not be written.
        const bool written = write(result[1], seen.data(), seen.size()) == static_cast<ssize_t>(seen.size());
        _exit(written ? 0 : 1);
    }
    close(result[1]);
    std::string seen;
    char chunk[256];
    // Reads until end-of-file, which comes once the child exits; the parent closed its own write
    // end above.
    for (ssize_t n; (n = read(result[0], chunk, sizeof chunk)) > 0;) {
        seen.append(chunk, static_cast<std::size_t>(n));
    }
    close(result[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return seen;
}

// The file state compared before and after an end meets the file; equality is member-wise.
struct FileState {
    uid_t owner;
    mode_t mode;
    ino_t inode;
    bool holdsLeftMessage;
    bool operator==(const FileState&) const = default;
};

// Read through a read-only mapping, which changes nothing.
std::optional<FileState> fileState(const std::string& name)
{
    const int descriptor = shm_open(("/" + name).c_str(), O_RDONLY, 0);
    if (descriptor < 0) {
        return std::nullopt;
    }
    struct stat info {};
    fstat(descriptor, &info);
    void* mapped = mmap(nullptr, sizeof(IPC::MessageSlot), PROT_READ, MAP_SHARED, descriptor, 0);
    // Closing the descriptor leaves the mapping valid.
    close(descriptor);
    if (mapped == MAP_FAILED) {
        return std::nullopt;
    }
    const auto* slot = static_cast<const IPC::MessageSlot*>(mapped);
    // The stored text is compared only when the slot flags a message.
    const bool holds = slot->hasMessage && std::strcmp(reinterpret_cast<const char*>(slot->data), kLeftMessage) == 0;
    munmap(mapped, sizeof(IPC::MessageSlot));
    // Masking with 07777 keeps the permission, set-id and sticky bits and drops the file-type
    // bits.
    return FileState{info.st_uid, info.st_mode & 07777, info.st_ino, holds};
}

} // namespace

TEST(SegmentClaim, ASegmentFileNotOfTheRunningUsersOwnIsRefusedByNameAndOwnerAndLeftAlone)
{
    // Only root can create files as another user, so the test is skipped otherwise.
    if (geteuid() != 0) {
        GTEST_SKIP() << "making files of other users needs root";
    }
    const std::optional<User> other = userNamed("nobody");
    const std::optional<User> third = userNamed("daemon");
    ASSERT_TRUE(other && third);
    const User self = runningUser();

    struct Case {
        const char* name;
        std::optional<User> maker; // empty: the running user
        mode_t mode;
        bool liveMaker;
        std::optional<User> victim; // empty: the running user
        std::string reason; // after "shared-memory segment <name> "
    };
    // Files of another user are refused with "belongs to user X, not to Y". Files of the running
    // user are refused for a mode other than 0600 or for a lock held by a running copy.
    const Case cases[] = {
        {"another user's, writable by all", other, 0666, false, {}, "belongs to user nobody, not to " + self.name},
        {"another user's, private", other, 0600, false, {}, "belongs to user nobody, not to " + self.name},
        {"another user's, held by its running copy",
         other,
         0600,
         true,
         {},
         "belongs to user nobody, not to " + self.name},
        {"another user's, private, met by a user who cannot open it", other, 0600, false, third,
         "belongs to user nobody, not to daemon"},
        {"the running user's, writable by all",
         {},
         0666,
         false,
         {},
         "of user " + self.name + " has mode 0666, not 0600"},
        {"the running user's, readable by all",
         {},
         0644,
         false,
         {},
         "of user " + self.name + " has mode 0644, not 0600"},
        {"the running user's, held by a running copy",
         {},
         0600,
         true,
         {},
         "of user " + self.name + " is in use by a running copy"},
    };
    for (const Case& c : cases) {
        // Each case is met by a creating end ("audio") and by an opening end ("gui").
        for (const std::string role : {"audio", "gui"}) {
            // An opening end takes no lock: it meets its own copy's segment.
            if (role == "gui" && c.reason.ends_with("running copy")) {
                continue;
            }
            // A new segment per run keeps each run apart from the previous one.
            const TestSupport::PrivateSegment segment("claim");
            const SegmentMaker maker(segment.name, c.maker, c.mode, c.liveMaker);
            ASSERT_TRUE(maker.made) << c.name;
            const auto before = fileState(segment.name);
            // The maker's message must be present before the end meets the file, so that the later
            // comparison can show it was left in place.
            ASSERT_TRUE(before && before->holdsLeftMessage) << c.name;

            EXPECT_EQ(refusalSeenBy(c.victim, segment.name, role),
                      "shared-memory segment " + segment.name + " " + c.reason)
                << c.name << ", " << role;
            // Owner, mode, inode and message must all be unchanged after the refusal.
            EXPECT_EQ(fileState(segment.name), before) << c.name << ", " << role << ": the file must be left as it was";
        }
    }
}

TEST(SegmentClaim, ASegmentNameThatIsASymbolicLinkIsCalledALinkAndLeftAlone)
{
    const TestSupport::PrivateSegment segment("claim");
    const TestSupport::PrivateSegment target("claim_target");
    // POSIX shared memory on Linux lives under /dev/shm, so a link placed there sits at the
    // segment's name.
    const std::string link = "/dev/shm/" + segment.name;
    ASSERT_EQ(symlink(("/dev/shm/" + target.name).c_str(), link.c_str()), 0);
    for (const std::string role : {"audio", "gui"}) {
        EXPECT_EQ(refusalSeenBy({}, segment.name, role),
                  "shared-memory segment " + segment.name + " is a symbolic link, not a segment")
            << role;
        struct stat info {};
        // lstat examines the link itself rather than its target, showing that the link survives.
        EXPECT_TRUE(lstat(link.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) << role;
    }
    // The link is not a segment, so it is removed by hand.
    unlink(link.c_str());
}

TEST(SegmentClaim, ANameFromOutsideIsPrintedWithItsControlCharactersEscaped)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "making files of other users needs root";
    }
    const std::optional<User> other = userNamed("nobody");
    ASSERT_TRUE(other);
    // The name contains the control characters \x1b and \x07.
    const TestSupport::PrivateSegment segment("claim\x1b]2;x\x07");
    const SegmentMaker maker(segment.name, other, 0666, false);
    ASSERT_TRUE(maker.made);
    const std::string seen = refusalSeenBy({}, segment.name, "audio");
    // No raw escape character may reach the message; it must appear as the four characters \x1b.
    EXPECT_EQ(seen.find('\x1b'), std::string::npos) << seen;
    EXPECT_NE(seen.find("claim\\x1b]2;x\\x07_"), std::string::npos) << seen;
    EXPECT_NE(seen.find(" belongs to user nobody"), std::string::npos) << seen;
}

TEST(SegmentClaim, ASegmentLeftByACopyThatDiedIsReplacedAndAClientsMappingOfItIsLeftAsItWas)
{
    // The segment is set up as a copy that died leaves it: it holds a message, has no lock, and is
    // mapped by a client.
    const TestSupport::PrivateSegment segment("claim");
    // As a copy that died leaves it, with no lock held, and as a client of
    // that copy has it: mapped, perhaps waiting on its conditions.
    const int descriptor = shm_open(("/" + segment.name).c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(descriptor, 0);
    ASSERT_EQ(ftruncate(descriptor, sizeof(IPC::MessageSlot)), 0);
    void* mapped = mmap(nullptr, sizeof(IPC::MessageSlot), PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0);
    // The mapping outlives the closed descriptor and stands for the client's view.
    close(descriptor);
    ASSERT_NE(mapped, MAP_FAILED);
    auto* slot = static_cast<IPC::MessageSlot*>(mapped);
    IPC::initialiseSlot(*slot);
    std::memcpy(slot->data, kLeftMessage, std::strlen(kLeftMessage) + 1);
    slot->length = std::strlen(kLeftMessage) + 1;
    slot->hasMessage = true;
    const auto before = fileState(segment.name);
    ASSERT_TRUE(before && before->holdsLeftMessage);
    // A byte snapshot of what the client sees before the channel starts.
    std::vector<std::uint8_t> clientsView(sizeof(IPC::MessageSlot));
    std::memcpy(clientsView.data(), mapped, clientsView.size());

    {
        const IPC::SharedMemory channel(segment.name, "audio");
        const auto after = fileState(segment.name);
        ASSERT_TRUE(after.has_value());
        // A new inode shows the file was replaced by a new one rather than rewritten.
        EXPECT_NE(after->inode, before->inode) << "the left file is used again in place";
        EXPECT_FALSE(after->holdsLeftMessage);
        EXPECT_EQ(after->mode, 0600U);
    }
    // The client's old mapping must still match its snapshot byte for byte after the channel is
    // gone.
    EXPECT_EQ(std::memcmp(mapped, clientsView.data(), clientsView.size()), 0)
        << "the left file was rewritten under its client's mapping";
    // Releases the client's mapping of the replaced file.
    munmap(mapped, sizeof(IPC::MessageSlot));
}
