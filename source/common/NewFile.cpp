#include "common/NewFile.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

namespace Common {
namespace {

constexpr int kNameAttempts = 100;

std::error_code lastError()
{
    return {errno, std::generic_category()};
}

std::string uniqueSuffix()
{
    static thread_local std::mt19937_64 numbers{std::random_device{}()};
    char text[32];
    std::snprintf(text, sizeof text, ".tmp-%016llx", static_cast<unsigned long long>(numbers()));
    return text;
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
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        temporary = meantFor.string() + uniqueSuffix();
        descriptor = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (descriptor >= 0 || errno != EEXIST) {
            break;
        }
    }
    if (descriptor < 0) {
        error = lastError();
        placed = true; // nothing of ours to remove
        return;
    }
    error.clear();
}

NewFile::~NewFile()
{
    if (descriptor >= 0) {
        ::close(descriptor);
    }
    if (!placed) {
        ::unlink(temporary.c_str());
    }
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

} // namespace Common
