#pragma once

#include <filesystem>
#include <string_view>
#include <system_error>

namespace Common {

// A file written whole under a name of its own before it takes the name it is
// meant for, as every file the program writes is made. It is created beside
// that name, under a unique name, with O_CREAT | O_EXCL | O_NOFOLLOW: nothing
// that already exists, a link least of all, is ever written through. Until it
// is put in place, destroying it removes the temporary file.
class NewFile {
public:
    // Creates the temporary file in the folder of `meantFor`; `error` is set
    // when it cannot be made.
    NewFile(const std::filesystem::path& meantFor, std::error_code& error);
    ~NewFile();
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;

    const std::filesystem::path& temporaryPath() const { return temporary; }

    // Writes all of `bytes`, flushes them to the disk and closes the file;
    // false with `error` set (the system's error) on the first failure.
    bool writeAndClose(std::string_view bytes, std::error_code& error);

    // Gives the written file the name `target` only when nothing has that
    // name: false with `error` set (std::errc::file_exists when it is taken).
    bool placeWithoutReplacing(const std::filesystem::path& target, std::error_code& error);

    // Says that the caller moved the temporary file away itself, so that it
    // is not removed.
    void markPlaced() { placed = true; }

private:
    std::filesystem::path temporary;
    int descriptor = -1;
    bool placed = false;
};

} // namespace Common
