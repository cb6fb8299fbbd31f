#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace Common {

// A file opened for reading only when it is a regular file, as every reader of
// the program's files (project, presets, instruments, samples, typeface) opens
// them. The open cannot block, so a FIFO or a device put in a file's place
// cannot hold the caller, and what was opened is checked (fstat) before a byte
// is read. Links are followed: reading through one can change nothing, and
// users link presets and samples into place. A read is given the most bytes
// its reader takes: a larger file is refused before anything is allocated
// for it, and one that grows past the limit while it is read is refused too.
class RegularFile {
public:
    enum class Status {
        Open,
        CannotOpen, // the open itself failed: reason() is the system's text
        NotRegular, // a directory, FIFO, device or socket: reason() is kNotRegular
        TooLarge, // over the limit of a read: reason() gives the size and the limit
    };
    static constexpr const char* kNotRegular = "not a regular file";

    explicit RegularFile(const std::filesystem::path& path);
    ~RegularFile();
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;

    Status status() const { return state; }
    bool isOpen() const { return state == Status::Open; }
    // Why the file is not open ("No such file or directory", kNotRegular).
    const std::string& reason() const { return why; }
    // The errno of a failed open or read; 0 when not open for another reason.
    int systemError() const { return errorNumber; }
    // What a line that says the file cannot be opened adds after the path:
    // ": " and the reason, or nothing when the file does not exist (the line
    // says enough, and it is what a first start shows).
    std::string lineDetail() const;

    // The whole file from its start, at most `limit` bytes; false, with
    // nothing kept, when a read fails (reason() is the system's text) or the
    // file holds more than `limit` bytes (status() TooLarge, reason()
    // "<size> bytes, over the limit of <limit> bytes", or "grew to more
    // than <limit> bytes, ..." for a file that grows while it is read).
    bool readAll(std::string& text, std::size_t limit);
    bool readAll(std::vector<char>& bytes, std::size_t limit);

    // Hands the descriptor over (to a library that closes it); -1 when not open.
    int release();

private:
    template <typename Bytes> bool readInto(Bytes& bytes, std::size_t limit);
    void failWith(int number);
    void refuseAsTooLarge(const std::string& size, std::size_t limit);

    int descriptor = -1;
    Status state = Status::CannotOpen;
    std::string why;
    int errorNumber = 0;
};

} // namespace Common
