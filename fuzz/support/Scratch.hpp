#pragma once

// The one folder a fuzz target may write to: made under the system's temp
// folder on first use, made the working directory, and removed when the
// process exits normally. A process that crashed cannot remove its own, so
// each start also removes those of target processes that are gone. It sees the shipped presets and samples through
// links, so that code which looks for "presets" and "samples" in the working
// directory finds them; nothing is ever written through those links.

#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace FuzzSupport {

class Scratch {
public:
    static Scratch& get()
    {
        static Scratch scratch;
        return scratch;
    }

    const std::filesystem::path& path() const { return root; }

    // Writes the bytes to a file of the scratch folder (made with its parent
    // folders) and returns its path.
    std::filesystem::path write(const std::filesystem::path& relative, std::string_view bytes) const
    {
        const std::filesystem::path file = root / relative;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return file;
    }

    // Empties a folder of the scratch folder (made when missing).
    std::filesystem::path freshFolder(const std::filesystem::path& relative) const
    {
        const std::filesystem::path folder = root / relative;
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        return folder;
    }

    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

private:
    static constexpr std::string_view kPrefix = "qv-fuzz-";

    // Folders named kPrefix, a process id, "-" and a suffix, of processes that have ended.
    static void removeFoldersOfEndedProcesses(const std::filesystem::path& temp)
    {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(temp, error)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind(kPrefix, 0) != 0) {
                continue;
            }
            const long pid = std::strtol(name.c_str() + kPrefix.size(), nullptr, 10);
            if (pid > 0 && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
                std::filesystem::remove_all(entry.path(), error);
            }
        }
    }

    Scratch()
    {
        const std::filesystem::path temp = std::filesystem::temp_directory_path();
        removeFoldersOfEndedProcesses(temp);
        std::string pattern = (temp / (std::string(kPrefix) + std::to_string(getpid()) + "-XXXXXX")).string();
        if (mkdtemp(pattern.data()) == nullptr) {
            std::perror("qv-fuzz: mkdtemp");
            std::abort();
        }
        root = pattern;
        const std::filesystem::path source(QV_SOURCE_DIR);
        std::filesystem::create_directory_symlink(source / "presets", root / "presets");
        std::filesystem::create_directory_symlink(source / "samples", root / "samples");
        std::filesystem::current_path(root);
    }

    ~Scratch()
    {
        std::error_code ignored;
        std::filesystem::current_path(root.parent_path(), ignored);
        std::filesystem::remove_all(root, ignored); // removes the links, not what they point at
    }

    std::filesystem::path root;
};

// The input split into its lines; empty lines are dropped.
inline std::vector<std::string> linesOf(std::string_view input)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start <= input.size()) {
        const std::size_t end = std::min(input.find('\n', start), input.size());
        if (end > start) {
            lines.emplace_back(input.substr(start, end - start));
        }
        start = end + 1;
    }
    return lines;
}

} // namespace FuzzSupport
