#include "common/RegularFile.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace Common {

RegularFile::RegularFile(const std::filesystem::path& path)
{
    descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) {
        failWith(errno);
        return;
    }
    struct stat info {};
    const bool known = ::fstat(descriptor, &info) == 0;
    if (!known || !S_ISREG(info.st_mode)) {
        if (known) {
            state = Status::NotRegular;
            why = kNotRegular;
        } else {
            failWith(errno);
        }
        ::close(descriptor);
        descriptor = -1;
        return;
    }
    // Reads of a regular file never block; the flag only mattered for the open.
    const int flags = ::fcntl(descriptor, F_GETFL);
    if (flags >= 0) {
        ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK);
    }
    state = Status::Open;
}

void RegularFile::failWith(int number)
{
    errorNumber = number;
    why = std::error_code(number, std::generic_category()).message();
}

RegularFile::~RegularFile()
{
    if (descriptor >= 0) {
        ::close(descriptor);
    }
}

template <typename Bytes> bool RegularFile::readInto(Bytes& bytes)
{
    bytes.clear();
    if (descriptor < 0) {
        return false;
    }
    if (::lseek(descriptor, 0, SEEK_SET) < 0) {
        failWith(errno);
        return false;
    }
    struct stat info {};
    const std::size_t expected
        = ::fstat(descriptor, &info) == 0 && info.st_size > 0 ? static_cast<std::size_t>(info.st_size) : 0;
    // One byte beyond the size that fstat gave, so that a file that grew is
    // still read to its end by the loop below.
    std::size_t filled = 0;
    bytes.resize(expected + 1);
    for (;;) {
        if (filled == bytes.size()) {
            bytes.resize(bytes.size() * 2);
        }
        const ssize_t count = ::read(descriptor, bytes.data() + filled, bytes.size() - filled);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            failWith(errno);
            bytes.clear();
            return false;
        }
        if (count == 0) {
            break;
        }
        filled += static_cast<std::size_t>(count);
    }
    bytes.resize(filled);
    return true;
}

bool RegularFile::readAll(std::string& text)
{
    return readInto(text);
}

bool RegularFile::readAll(std::vector<char>& bytes)
{
    return readInto(bytes);
}

std::string RegularFile::lineDetail() const
{
    return errorNumber == ENOENT || why.empty() ? std::string() : ": " + why;
}

int RegularFile::release()
{
    const int handed = descriptor;
    descriptor = -1;
    return handed;
}

} // namespace Common
