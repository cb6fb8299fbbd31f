#pragma once

#include <filesystem>
#include <vector>

namespace TestSupport {

// Keeps a user's project file out of a test's way: what exists under the
// file's name (and the names the program writes beside it, ".tmp" and ".bak")
// is moved aside for the guard's life, and put back afterwards over whatever
// the test left there.
class ProjectFileGuard {
public:
    explicit ProjectFileGuard(std::filesystem::path file);
    ~ProjectFileGuard();
    ProjectFileGuard(const ProjectFileGuard&) = delete;
    ProjectFileGuard& operator=(const ProjectFileGuard&) = delete;

    // False when a file could not be moved aside: it is then left alone, and
    // a test must not run the program over it.
    bool ready() const;

private:
    enum class State { Absent, MovedAside, Stuck };
    struct Kept {
        std::filesystem::path original;
        std::filesystem::path aside;
        State state = State::Absent;
    };
    std::vector<Kept> kept;
};

} // namespace TestSupport
