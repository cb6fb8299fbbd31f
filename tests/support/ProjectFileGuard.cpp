/*
 * Renames the project file and its ".tmp" and ".bak" siblings aside under a name marked with the
 * test's pid, and records for each whether it was absent, moved or stuck. The destructor deletes
 * whatever the test left under the original names and renames the moved files back. Stuck entries
 * are never touched.
 */
#include "support/ProjectFileGuard.hpp"

#include <unistd.h>

#include <string>
#include <system_error>

namespace TestSupport {

ProjectFileGuard::ProjectFileGuard(std::filesystem::path file)
{
    // For example, project_save.json becomes project_save.json.kept-by-test-4321.
    const std::string mark = ".kept-by-test-" + std::to_string(getpid());
    for (const char* suffix : {"", ".tmp", ".bak"}) {
        Kept entry{.original = file.string() + suffix, .aside = file.string() + suffix + mark};
        std::error_code error;
        // symlink_status counts a dangling symlink as existing, and the link itself is moved
        // rather than its target.
        if (std::filesystem::exists(std::filesystem::symlink_status(entry.original, error))) {
            std::filesystem::rename(entry.original, entry.aside, error);
            entry.state = error ? State::Stuck : State::MovedAside;
        }
        kept.push_back(entry);
    }
}

ProjectFileGuard::~ProjectFileGuard()
{
    for (const Kept& entry : kept) {
        if (entry.state == State::Stuck) {
            continue;
        }
        std::error_code error;
        // This also runs for absent entries, clearing files that only the test created.
        std::filesystem::remove(entry.original, error);
        if (entry.state == State::MovedAside) {
            std::filesystem::rename(entry.aside, entry.original, error);
        }
    }
}

bool ProjectFileGuard::ready() const
{
    for (const Kept& entry : kept) {
        if (entry.state == State::Stuck) {
            return false;
        }
    }
    return true;
}

} // namespace TestSupport
