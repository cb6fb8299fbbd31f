#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace TestSupport {

// A fresh folder under /tmp for a program to run in, holding links to the
// repository's presets, samples and fonts; removed with everything in it.
class ScratchWorkingDirectory {
public:
    explicit ScratchWorkingDirectory(const std::string& prefix)
    {
        std::string pattern = "/tmp/" + prefix + ".XXXXXX";
        if (::mkdtemp(pattern.data()) != nullptr) {
            path = pattern;
            for (const char* shared : {"presets", "samples", "assets"}) {
                std::filesystem::create_directory_symlink(std::filesystem::path(QV_SOURCE_DIR) / shared, path / shared);
            }
        }
    }
    ~ScratchWorkingDirectory()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    ScratchWorkingDirectory(const ScratchWorkingDirectory&) = delete;
    ScratchWorkingDirectory& operator=(const ScratchWorkingDirectory&) = delete;

    std::filesystem::path path;
};

} // namespace TestSupport
