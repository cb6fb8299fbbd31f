#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace Common {

// A file written whole under a name of its own before it takes the name it is
// meant for, as every file the program writes is made. It is created beside
// that name, under a unique name, with O_CREAT | O_EXCL | O_NOFOLLOW: nothing
// that already exists, a link least of all, is ever written through. Until it
// is put in place, destroying it removes the temporary file. While it lives it
// holds a lock on the temporary file, so that a copy of the program started
// later tells a save under way from what a killed copy left behind.
class NewFile {
public:
    // Creates the temporary file in the folder of `meantFor`; `error` is set
    // when it cannot be made.
    NewFile(const std::filesystem::path& meantFor, std::error_code& error);
    ~NewFile();
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;

    const std::filesystem::path& temporaryPath() const { return temporary; }

    // Gives the file the permission bits `mode` (before it is written, so
    // that no other mode is ever seen under the final name).
    bool setMode(mode_t mode, std::error_code& error);

    // Writes all of `bytes`, flushes them to the disk and closes the file;
    // false with `error` set (the system's error) on the first failure.
    bool writeAndClose(std::string_view bytes, std::error_code& error);

    // Gives the written file the name `target` only when nothing has that
    // name: false with `error` set (std::errc::file_exists when it is taken).
    bool placeWithoutReplacing(const std::filesystem::path& target, std::error_code& error);

    // Says that the caller moved the temporary file away itself, so that it
    // is not removed.
    void markPlaced() { placed = true; }

    // Removes the temporary files meant for `meantFor` that a copy of the
    // program killed in the middle of writing left behind: those of the
    // running user that no living NewFile holds. Gives how many went.
    static std::size_t removeAbandoned(const std::filesystem::path& meantFor);

    // Flushes the folder of `path` to the disk, so that a rename into it
    // outlasts a power cut.
    static bool syncFolderOf(const std::filesystem::path& path, std::error_code& error);

private:
    // Locks the file just made under `temporary`; false when it could not be
    // kept (errno tells why), the file then removed if it was ours.
    bool lockNewFile();

    std::filesystem::path temporary;
    int descriptor = -1;
    // The same open file as `descriptor`, kept open after the written file is
    // closed so that its lock lasts until the temporary name is gone.
    int lockHolder = -1;
    bool placed = false;
};

} // namespace Common
