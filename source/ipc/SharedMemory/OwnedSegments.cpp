/*
 * Keeps a process-wide registry of segment names with the device and inode of the file each named
 * when added, and unlinks a name only while it still resolves to that same file. The first add
 * registers removeAll as an exit handler; remove and removeAll unlink through the same identity
 * check, all under one mutex. A pid stamp makes a forked child drop or ignore the entries it
 * inherited from its parent.
 */
#include "ipc/SharedMemory/OwnedSegments.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <vector>

namespace IPC {
namespace {

struct FileIdentity {
    dev_t device;
    ino_t inode;
    bool operator==(const FileIdentity&) const = default;
};

// Device plus inode identify the file itself, whatever name now points at it.
std::optional<FileIdentity> identityOf(int descriptor)
{
    struct stat info {};
    if (fstat(descriptor, &info) != 0) {
        return std::nullopt;
    }
    return FileIdentity{info.st_dev, info.st_ino};
}

std::optional<FileIdentity> identityOfNamed(const std::string& name)
{
    // shm_open wants a leading slash; read-only access is enough for fstat.
    const int descriptor = shm_open(("/" + name).c_str(), O_RDONLY, 0);
    if (descriptor < 0) {
        return std::nullopt;
    }
    const auto identity = identityOf(descriptor);
    close(descriptor);
    return identity;
}

struct Registry {
    std::mutex mutex;
    struct Owned {
        std::string name;
        FileIdentity identity;
    };
    std::vector<Owned> owned;
    // A child forked from this process exits with a copy of the registry;
    // the segments are not its own.
    pid_t owner = getpid();
};

Registry& registry()
{
    static Registry instance;
    return instance;
}

void removeIfStillOurs(const std::string& name, const FileIdentity& identity)
{
    // A failed open gives nullopt, which equals no identity, so a name already gone or now naming
    // another file is left alone.
    if (identityOfNamed(name) == identity) {
        shm_unlink(("/" + name).c_str());
    }
}

} // namespace

void OwnedSegments::add(const std::string& name, int descriptor)
{
    const auto identity = identityOf(descriptor);
    if (!identity) {
        return;
    }
    Registry& segments = registry();
    // A static initialiser runs once, so removeAll is registered as an exit handler a single time,
    // on the first add.
    static const bool removedAtExit = std::atexit(&OwnedSegments::removeAll) == 0;
    (void)removedAtExit;
    std::lock_guard<std::mutex> lock(segments.mutex);
    // In a forked child the inherited entries belong to the parent, so they are dropped before
    // this process records its own.
    if (segments.owner != getpid()) {
        segments.owned.clear();
        segments.owner = getpid();
    }
    segments.owned.push_back({name, *identity});
}

void OwnedSegments::remove(const std::string& name, int descriptor)
{
    // A failed fstat gives nullopt, which matches no entry, so nothing is unlinked.
    const auto identity = identityOf(descriptor);
    Registry& segments = registry();
    std::lock_guard<std::mutex> lock(segments.mutex);
    const auto found = std::find_if(segments.owned.begin(), segments.owned.end(), [&](const Registry::Owned& owned) {
        return owned.name == name && owned.identity == identity;
    });
    if (found == segments.owned.end()) {
        return;
    }
    removeIfStillOurs(found->name, found->identity);
    segments.owned.erase(found);
}

void OwnedSegments::removeAll()
{
    Registry& segments = registry();
    std::lock_guard<std::mutex> lock(segments.mutex);
    // A child that inherited the registry never unlinks its parent's segments.
    if (segments.owner != getpid()) {
        return;
    }
    for (const auto& owned : segments.owned) {
        removeIfStillOurs(owned.name, owned.identity);
    }
    segments.owned.clear();
}

} // namespace IPC
