/*
 * Implements ChildProcess with fork and exec, plus small helpers for reading a command's output
 * and a whole file. start() forks. The child makes its own process group, asks for SIGKILL on the
 * parent's death, points its standard streams at the given files and runs execvpe. The parent
 * keeps only the pid and, once the child is reaped, its wait status. running() looks at the child
 * without reaping it and hands an ended child to reapEnded, which kills the rest of the group
 * before the wait. stop() escalates from SIGTERM to that kill.
 */
#include "support/ChildProcess.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/Polling.hpp"

// The process's own environment, a null-terminated array of "NAME=value" strings that
// inheritedEnvironment copies.
extern char** environ;

namespace TestSupport {

Environment inheritedEnvironment()
{
    Environment environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        environment.emplace_back(*entry);
    }
    return environment;
}

void ChildProcess::start(const std::vector<std::string>& args, const Environment& environment,
                         const std::filesystem::path& workingDirectory, const std::filesystem::path& output,
                         const std::filesystem::path& errors)
{
    // A child started earlier is stopped first, and its status is cleared so running() does not
    // report the new child as already ended.
    stop();
    status.reset();
    // The pointers refer to the caller's strings; the forked child has its own copy of that memory
    // until exec. Both arrays end in nullptr as exec requires.
    std::vector<char*> argv;
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& entry : environment) {
        envp.push_back(const_cast<char*>(entry.c_str()));
    }
    envp.push_back(nullptr);
    // Converted before the fork, so the child only makes system calls between fork and exec.
    const std::string outputPath = output.string();
    const std::string errorsPath = errors.string();
    const std::string directory = workingDirectory.string();

    // Taken before the fork, so the child can compare it with getppid() and tell that the parent
    // had already ended.
    const pid_t parent = getpid();
    pid = fork();
    if (pid == 0) {
        // The child leads a new group whose id is its own pid, so a signal to -pid reaches it and
        // whatever it starts.
        setpgid(0, 0);
        // The parent may already be gone: then the death signal never comes.
        if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) {
            // The exit codes tell the stages apart: 125 when the death signal could not be armed,
            // 126 when a file or the working folder failed, 127 when exec itself failed.
            _exit(125);
        }
        const int out = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(errorsPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int in = open("/dev/null", O_RDONLY);
        if (out < 0 || err < 0 || in < 0 || chdir(directory.c_str()) != 0) {
            _exit(126);
        }
        // Standard input reads from /dev/null, so a child that reads it sees end of file at once
        // instead of waiting.
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        execvpe(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    // Also here, so that the group exists before start returns and a stop
    // right after start reaches it.
    if (pid > 0) {
        setpgid(pid, pid);
    }
}

bool ChildProcess::running()
{
    // A stored status means the child was already reaped, and its pid may now belong to another
    // process.
    if (pid <= 0 || status) {
        return false;
    }
    // Looked at without reaping: while the ended child is not reaped, its id
    // (and so its group's) cannot be taken by another process.
    siginfo_t info{};
    // The info struct is zeroed and WNOHANG returns 0 even when nothing has ended, so only si_pid
    // equal to pid shows that the child has exited.
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid) {
        reapEnded();
        return false;
    }
    return true;
}

void ChildProcess::reapEnded()
{
    // The group is killed while the child is still unreaped, so its group id cannot have been
    // reused. The child is then signalled alone in case it is not in that group. waitpid blocks
    // until it is reaped.
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);
    int raw = 0;
    waitpid(pid, &raw, 0);
    status = raw;
}

std::optional<int> ChildProcess::waitForExit(std::chrono::milliseconds timeout)
{
    // Polls every 5 ms until the child ends or the timeout passes; the result is read again just
    // below.
    waitUntil(
        [this] {
            return !running();
        },
        timeout, std::chrono::milliseconds(5));
    // The status is set only by reapEnded, which running() calls once it sees that the child has
    // ended.
    return running() ? std::nullopt : status;
}

void ChildProcess::stop()
{
    if (!running()) {
        return;
    }
    // Signalling the group fails when there is no group with that id, and then the child alone
    // gets SIGTERM.
    if (kill(-pid, SIGTERM) != 0) {
        kill(pid, SIGTERM);
    }
    // A child still running after 3 s, or one that ended but was not reaped, is taken by reapEnded
    // with SIGKILL.
    if (!waitForExit(std::chrono::seconds(3))) {
        reapEnded();
    }
}

double ChildProcess::cpuSeconds() const
{
    // The command name, field 2, is in parentheses and may hold spaces: the
    // numbered fields are counted from its closing parenthesis.
    const std::string stat = readWholeFile("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t nameEnd = stat.rfind(')');
    if (pid <= 0 || nameEnd == std::string::npos) {
        return 0.0;
    }
    std::istringstream fields(stat.substr(nameEnd + 1));
    std::string field;
    // Reads and drops fields 3 to 13, eleven in all, so the next two reads are utime (field 14)
    // and stime (field 15).
    for (int number = 3; number < 14 && fields >> field; ++number) {
    }
    unsigned long long userTicks = 0;
    unsigned long long systemTicks = 0;
    fields >> userTicks >> systemTicks;
    // Ticks are turned into seconds with the kernel's clock rate; for example, 180 user and 70
    // system ticks at 100 per second give 2.5 s.
    return static_cast<double>(userTicks + systemTicks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

std::string captureOutput(const std::string& command)
{
    std::string output;
    // If the command cannot be started the result is an empty string; its exit status is not
    // returned.
    if (FILE* pipe = popen(command.c_str(), "r")) {
        std::array<char, 4096> buffer{};
        while (std::fgets(buffer.data(), buffer.size(), pipe) != nullptr) {
            output += buffer.data();
        }
        pclose(pipe);
    }
    return output;
}

std::string readWholeFile(const std::filesystem::path& path)
{
    // A file that cannot be opened gives an empty string.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace TestSupport
