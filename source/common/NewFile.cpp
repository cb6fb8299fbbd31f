#include "common/NewFile.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

namespace Common {
namespace {

constexpr int kNameAttempts = 100;
constexpr const char* kTemporaryMark = ".tmp-";
constexpr std::size_t kSuffixDigits = 16;

std::error_code lastError()
{
    return {errno, std::generic_category()};
}

std::string uniqueSuffix()
{
    static thread_local std::mt19937_64 numbers{std::random_device{}()};
    char text[32];
    std::snprintf(text, sizeof text, "%s%016llx", kTemporaryMark, static_cast<unsigned long long>(numbers()));
    return text;
}

bool isTemporaryNameOf(const std::string& name, const std::string& prefix)
{
    if (name.size() != prefix.size() + kSuffixDigits || name.compare(0, prefix.size(), prefix) != 0) {
        return false;
    }
    return name.find_first_not_of("0123456789abcdef", prefix.size()) == std::string::npos;
}

bool sameFile(const struct stat& one, const struct stat& other)
{
    return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

// Whether `path` still names the file open on `descriptor`.
bool stillNamed(const std::filesystem::path& path, int descriptor)
{
    struct stat opened {};
    struct stat named {};
    return ::fstat(descriptor, &opened) == 0 && ::lstat(path.c_str(), &named) == 0 && sameFile(opened, named);
}

// Removes `path` when it is a regular file of the running user's that nothing
// holds locked: the NewFile that made it is gone with its process.
bool removeIfAbandoned(const std::filesystem::path& path)
{
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) {
        return false;
    }
    struct stat info {};
    const bool abandoned = ::fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid()
        && ::flock(descriptor, LOCK_EX | LOCK_NB) == 0 && stillNamed(path, descriptor);
    const bool removed = abandoned && ::unlink(path.c_str()) == 0;
    ::close(descriptor);
    return removed;
}

bool writeWhole(int descriptor, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t count = ::write(descriptor, bytes.data(), bytes.size());
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            if (count == 0) {
                errno = EIO;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(count));
    }
    return true;
}

} // namespace

NewFile::NewFile(const std::filesystem::path& meantFor, std::error_code& error)
{
    for (int attempt = 0; attempt < kNameAttempts && descriptor < 0; ++attempt) {
        temporary = meantFor.string() + uniqueSuffix();
        descriptor = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (descriptor < 0 && errno != EEXIST) {
            break;
        }
        if (descriptor >= 0 && !lockNewFile()) {
            ::close(descriptor);
            descriptor = -1;
        }
    }
    if (descriptor < 0) {
        error = lastError();
        placed = true; // nothing of ours to remove
        return;
    }
    error.clear();
}

bool NewFile::lockNewFile()
{
    if (::flock(descriptor, LOCK_EX) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    // A copy starting up may have taken the new file for an abandoned one
    // before it was locked; it is then gone, and another name is tried.
    if (!stillNamed(temporary, descriptor)) {
        errno = EEXIST;
        return false;
    }
    lockHolder = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
    if (lockHolder < 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

NewFile::~NewFile()
{
    if (descriptor >= 0) {
        ::close(descriptor);
    }
    if (!placed) {
        ::unlink(temporary.c_str());
    }
    if (lockHolder >= 0) {
        ::close(lockHolder);
    }
}

bool NewFile::setMode(mode_t mode, std::error_code& error)
{
    if (::fchmod(descriptor, mode & 0777) != 0) {
        error = lastError();
        return false;
    }
    error.clear();
    return true;
}

bool NewFile::writeAndClose(std::string_view bytes, std::error_code& error)
{
    const bool written = writeWhole(descriptor, bytes) && ::fsync(descriptor) == 0;
    if (!written) {
        error = lastError();
    }
    // A close can report a write that failed late (a full disk over NFS).
    const int closed = ::close(descriptor);
    descriptor = -1;
    if (written && closed != 0) {
        error = lastError();
        return false;
    }
    return written;
}

bool NewFile::placeWithoutReplacing(const std::filesystem::path& target, std::error_code& error)
{
    if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
        placed = true;
        error.clear();
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        error = lastError();
        return false;
    }
    // A file system without that rename: a hard link refuses a taken name too.
    if (::link(temporary.c_str(), target.c_str()) != 0) {
        error = lastError();
        return false;
    }
    error.clear();
    return true; // the temporary name goes with the destructor
}

std::size_t NewFile::removeAbandoned(const std::filesystem::path& meantFor)
{
    const std::filesystem::path folder = meantFor.has_parent_path() ? meantFor.parent_path() : ".";
    const std::string prefix = meantFor.filename().string() + kTemporaryMark;
    std::size_t removed = 0;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        if (isTemporaryNameOf(entry->path().filename().string(), prefix) && removeIfAbandoned(entry->path())) {
            ++removed;
        }
    }
    return removed;
}

bool NewFile::syncFolderOf(const std::filesystem::path& path, std::error_code& error)
{
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder that cannot be flushed (EINVAL) keeps its names without it.
    const bool synced = descriptor >= 0 && (::fsync(descriptor) == 0 || errno == EINVAL);
    error = synced ? std::error_code() : lastError();
    if (descriptor >= 0) {
        ::close(descriptor);
    }
    return synced;
}

} // namespace Common
