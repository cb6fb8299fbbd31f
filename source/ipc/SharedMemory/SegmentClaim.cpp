#include "ipc/SharedMemory/SegmentClaim.hpp"

#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <boost/interprocess/exceptions.hpp>
#include <boost/interprocess/permissions.hpp>

#include "common/PrintableText.hpp"

namespace bip = boost::interprocess;

namespace IPC {
namespace {

constexpr mode_t kOwnerReadWrite = 0600;
constexpr mode_t kPermissionBits = 07777;

// Where the C library keeps a named segment (shm_open's folder).
std::string fileOf(const std::string& name)
{
    return "/dev/shm/" + name;
}

std::string userName(uid_t user)
{
    std::vector<char> buffer(4096);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
        return Common::printable(found->pw_name);
    }
    return "uid " + std::to_string(user);
}

std::string modeText(mode_t mode)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & kPermissionBits));
    return text;
}

bip::interprocess_exception refusal(const std::string& name, const std::string& reason)
{
    return bip::interprocess_exception(("shared-memory segment " + Common::printable(name) + " " + reason).c_str());
}

// Refuses the file of `info` unless it is a regular file of the running user
// with mode 0600: no one else may write it.
void checkOwnAndPrivate(const std::string& name, const struct stat& info)
{
    if (S_ISLNK(info.st_mode)) {
        throw refusal(name, "is a symbolic link, not a segment");
    }
    if (info.st_uid != geteuid()) {
        throw refusal(name, "belongs to user " + userName(info.st_uid) + ", not to " + userName(geteuid()));
    }
    if (!S_ISREG(info.st_mode) || (info.st_mode & kPermissionBits) != kOwnerReadWrite) {
        throw refusal(name, "of user " + userName(info.st_uid) + " has mode " + modeText(info.st_mode) + ", not 0600");
    }
}

// Held until the process closes the segment or dies; false when another
// owner holds it.
bool ownExclusively(const bip::shared_memory_object& object)
{
    return flock(descriptorOf(object), LOCK_EX | LOCK_NB) == 0;
}

bip::interprocess_exception inUse(const std::string& name)
{
    return refusal(name, "of user " + userName(geteuid()) + " is in use by a running copy");
}

} // namespace

bip::shared_memory_object openOwnSegment(const std::string& name)
{
    bip::shared_memory_object opened;
    try {
        bip::shared_memory_object existing(bip::open_only, name.c_str(), bip::read_write);
        opened.swap(existing);
    } catch (const bip::interprocess_exception&) {
        // Another user's file of mode 0600 cannot be opened: name its owner.
        struct stat info {};
        if (lstat(fileOf(name).c_str(), &info) == 0) {
            checkOwnAndPrivate(name, info);
        }
        throw;
    }
    struct stat info {};
    if (fstat(descriptorOf(opened), &info) != 0) {
        throw refusal(name, "cannot be examined");
    }
    checkOwnAndPrivate(name, info);
    return opened;
}

namespace {

// Null when a file of that name exists already.
std::optional<bip::shared_memory_object> createNew(const std::string& name)
{
    try {
        bip::shared_memory_object created(bip::create_only, name.c_str(), bip::read_write,
                                          bip::permissions(kOwnerReadWrite));
        if (!ownExclusively(created)) {
            throw inUse(name);
        }
        return created;
    } catch (const bip::interprocess_exception& error) {
        if (error.get_error_code() != bip::already_exists_error) {
            throw;
        }
    }
    return std::nullopt;
}

} // namespace

bip::shared_memory_object claimSegment(const std::string& name)
{
    if (auto created = createNew(name)) {
        return std::move(*created);
    }
    // A client of the copy that died may still have the left file mapped and
    // be waiting on its conditions: it is unlinked, never rewritten, and a
    // new file takes its name.
    const bip::shared_memory_object left = openOwnSegment(name);
    if (!ownExclusively(left)) {
        throw inUse(name);
    }
    bip::shared_memory_object::remove(name.c_str());
    if (auto created = createNew(name)) {
        return std::move(*created);
    }
    throw inUse(name);
}

} // namespace IPC
