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
// output and error written to files, and stopped by its pid: SIGTERM, then
// SIGKILL when it has not ended within 3 s. The destructor stops it.
class ChildProcess {
public:
    ChildProcess() = default;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess() { stop(); }

    void start(const std::vector<std::string>& args, const Environment& environment,
               const std::filesystem::path& workingDirectory, const std::filesystem::path& output,
               const std::filesystem::path& errors);

    pid_t id() const { return pid; }
    bool running();
    // The wait status once the child has ended within `timeout`.
    std::optional<int> waitForExit(std::chrono::milliseconds timeout);
    void stop();
    // The processor time the child has used so far, user and system, from
    // /proc; zero once it has ended.
    double cpuSeconds() const;

private:
    pid_t pid = -1;
    std::optional<int> status;
};

// Runs a shell command and gives its standard output.
std::string captureOutput(const std::string& command);

std::string readWholeFile(const std::filesystem::path& path);

} // namespace TestSupport
