#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace TestSupport {

using Environment = std::vector<std::string>;

// The environment of this process, as "NAME=value" entries.
Environment inheritedEnvironment();

// A child process started with exactly the given environment, its standard
// output and error written to files, and the only owner of it: the destructor
// stops it. The child leads a process group of its own, which stopping ends
// whole: SIGTERM, then SIGKILL when the child has not ended within 3 s; what
// is left of the group once the child has ended is killed before the child is
// reaped. Should this process die first (a crashed or killed test), the child
// gets SIGKILL from the kernel: start it from a thread that lives as long as
// it should.
class ChildProcess {
public:
    ChildProcess() = default;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess() { stop(); }

    void start(const std::vector<std::string>& args, const Environment& environment,
               const std::filesystem::path& workingDirectory, const std::filesystem::path& output,
               const std::filesystem::path& errors);

    // Also the id of the child's process group.
    pid_t id() const { return pid; }
    bool running();
    // The wait status once the child has ended within `timeout`.
    std::optional<int> waitForExit(std::chrono::milliseconds timeout);
    void stop();
    // The processor time the child has used so far, user and system, from
    // /proc; zero once it has ended.
    double cpuSeconds() const;

private:
    void reapEnded();

    pid_t pid = -1;
    std::optional<int> status;
};

// Runs a shell command and gives its standard output.
std::string captureOutput(const std::string& command);

std::string readWholeFile(const std::filesystem::path& path);

} // namespace TestSupport
