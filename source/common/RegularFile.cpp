/*
 * Opens a path for reading only when it names a regular file, and reads the whole file, up to a
 * byte limit, into a string or a char vector. The constructor sets state and, on failure,
 * errorNumber and the message in why. Each readAll rereads from offset zero, and an oversized file
 * is marked TooLarge through refuseAsTooLarge. release hands the descriptor to the caller, and
 * after that the destructor no longer closes it.
 */
#include "common/RegularFile.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>

namespace Common {

RegularFile::RegularFile(const std::filesystem::path& path)
{
    // With O_NONBLOCK, opening a FIFO for reading returns at once instead of waiting for a writer.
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

void RegularFile::refuseAsTooLarge(const std::string& size, std::size_t limit)
{
    state = Status::TooLarge;
    errorNumber = EFBIG;
    why = size + ", over the limit of " + std::to_string(limit) + " bytes";
}

template <typename Bytes> bool RegularFile::readInto(Bytes& bytes, std::size_t limit)
{
    bytes.clear();
    if (descriptor < 0) {
        return false;
    }
    // Rewinding makes every readAll start at the beginning, so a second call on an unchanged file
    // gives the same bytes.
    if (::lseek(descriptor, 0, SEEK_SET) < 0) {
        failWith(errno);
        return false;
    }
    struct stat info {};
    const std::size_t expected
        = ::fstat(descriptor, &info) == 0 && info.st_size > 0 ? static_cast<std::size_t>(info.st_size) : 0;
    if (expected > limit) {
        refuseAsTooLarge(std::to_string(expected) + " bytes", limit);
        return false;
    }
    // One byte beyond the size that fstat gave, so that a file that grew is
    // still read to its end by the loop below, up to one byte past the limit.
    std::size_t filled = 0;
    bytes.resize(expected + 1);
    for (;;) {
        if (filled == bytes.size()) {
            // With limit 100 and a file that reports 10 bytes but holds 300, the buffer of 11
            // fills and grows to 22, 44, 88, then to min(176, 101) = 101. Once all 101 bytes are
            // in, filled exceeds the limit and the read is refused.
            if (filled > limit) {
                bytes.clear();
                refuseAsTooLarge("grew to more than " + std::to_string(limit) + " bytes", limit);
                return false;
            }
            bytes.resize(std::min(bytes.size() * 2, limit + 1));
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
        // End of file; the unused tail of the buffer is trimmed below.
        if (count == 0) {
            break;
        }
        filled += static_cast<std::size_t>(count);
    }
    bytes.resize(filled);
    return true;
}

bool RegularFile::readAll(std::string& text, std::size_t limit)
{
    return readInto(text, limit);
}

bool RegularFile::readAll(std::vector<char>& bytes, std::size_t limit)
{
    return readInto(bytes, limit);
}

std::string RegularFile::lineDetail() const
{
    // A missing file gets no detail. Any other reason is prefixed with ": " so it can be appended
    // to a line.
    return errorNumber == ENOENT || why.empty() ? std::string() : ": " + why;
}

int RegularFile::release()
{
    const int handed = descriptor;
    descriptor = -1;
    return handed;
}

} // namespace Common
