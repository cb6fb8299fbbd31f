// The real program, started from the repository root as `make run` starts it,
// under an X display and a PulseAudio server with a null sink that this test
// starts and stops itself (by pid), then closed as a window manager closes a
// window.

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ipc/SharedMemory/SharedMemory.hpp"
#include "support/TestSegments.hpp"

// Last: Xlib defines macros (Bool, Status, None) that other headers must not see.
#include <X11/Xlib.h>

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

using Environment = std::vector<std::string>;

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A child process, started with exactly the given environment and stopped by its pid.
class Child {
public:
    Child() = default;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() { stop(); }

    // `keepFd` stays open in the child (for Xvfb's -displayfd).
    void start(const std::vector<std::string>& args, const Environment& environment, const fs::path& workingDirectory,
               const fs::path& output, const fs::path& errors, int keepFd = -1)
    {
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
        const std::string outputPath = output.string();
        const std::string errorsPath = errors.string();
        const std::string directory = workingDirectory.string();

        pid = fork();
        if (pid == 0) {
            const int out = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = open(errorsPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int in = open("/dev/null", O_RDONLY);
            if (out < 0 || err < 0 || in < 0 || chdir(directory.c_str()) != 0) {
                _exit(126);
            }
            dup2(in, 0);
            dup2(out, 1);
            dup2(err, 2);
            if (keepFd >= 0) {
                fcntl(keepFd, F_SETFD, 0);
            }
            execvpe(argv[0], argv.data(), envp.data());
            _exit(127);
        }
    }

    pid_t id() const { return pid; }

    bool running()
    {
        if (pid <= 0 || status) {
            return false;
        }
        int raw = 0;
        if (waitpid(pid, &raw, WNOHANG) == pid) {
            status = raw;
            return false;
        }
        return true;
    }

    // The wait status once the child has ended within `timeout`.
    std::optional<int> waitForExit(std::chrono::milliseconds timeout)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (running() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(5ms);
        }
        return running() ? std::nullopt : status;
    }

    void stop()
    {
        if (!running()) {
            return;
        }
        kill(pid, SIGTERM);
        if (!waitForExit(3s)) {
            kill(pid, SIGKILL);
            int raw = 0;
            waitpid(pid, &raw, 0);
            status = raw;
        }
    }

private:
    pid_t pid = -1;
    std::optional<int> status;
};

// Runs a shell command and gives its standard output.
std::string capture(const std::string& command)
{
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        std::array<char, 4096> buffer{};
        while (std::fgets(buffer.data(), buffer.size(), pipe) != nullptr) {
            output += buffer.data();
        }
        pclose(pipe);
    }
    return output;
}

// Asks the window to close through the WM_DELETE_WINDOW protocol, as a window
// manager does when the user closes it. Xlib is loaded at run time, as only
// this test talks to X directly.
bool requestWindowClose(const std::string& display, Window window)
{
    void* xlib = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (xlib == nullptr) {
        return false;
    }
    auto openDisplay = reinterpret_cast<Display* (*)(const char*)>(dlsym(xlib, "XOpenDisplay"));
    auto internAtom = reinterpret_cast<Atom (*)(Display*, const char*, Bool)>(dlsym(xlib, "XInternAtom"));
    auto sendEvent = reinterpret_cast<Status (*)(Display*, Window, Bool, long, XEvent*)>(dlsym(xlib, "XSendEvent"));
    auto sync = reinterpret_cast<int (*)(Display*, Bool)>(dlsym(xlib, "XSync"));
    auto closeDisplay = reinterpret_cast<int (*)(Display*)>(dlsym(xlib, "XCloseDisplay"));
    bool sent = false;
    if (openDisplay && internAtom && sendEvent && sync && closeDisplay) {
        if (Display* connection = openDisplay(display.c_str())) {
            XEvent event{};
            event.xclient.type = ClientMessage;
            event.xclient.window = window;
            event.xclient.message_type = internAtom(connection, "WM_PROTOCOLS", False);
            event.xclient.format = 32;
            event.xclient.data.l[0] = static_cast<long>(internAtom(connection, "WM_DELETE_WINDOW", False));
            event.xclient.data.l[1] = CurrentTime;
            sent = sendEvent(connection, window, False, NoEventMask, &event) != 0;
            sync(connection, False);
            closeDisplay(connection);
        }
    }
    dlclose(xlib);
    return sent;
}

template <typename Done>
bool waitUntil(std::chrono::milliseconds timeout, Done done)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

const char* const kStartupLines[] = {
    "[Main] Démarrage du thread GUI...\n",
    "[LVGL] Thread GUI démarré\n",
    "[LVGL] LVGL initialized\n",
    "[LVGL] Display initialized\n",
};

class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        program = fs::path(QV_BINARY_DIR) / "quorvane";
        ASSERT_TRUE(fs::exists(program)) << program << " is not built";
        char pattern[] = "/tmp/quorvane-e2e.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        fs::create_directories(folder / "runtime");
        fs::permissions(folder / "runtime", fs::perms::owner_all, fs::perm_options::replace);
        base = {"HOME=" + folder.string(), "XDG_RUNTIME_DIR=" + (folder / "runtime").string()};
        for (const char* inherited : {"PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
            if (const char* value = std::getenv(inherited)) {
                base.push_back(std::string(inherited) + "=" + value);
            }
        }
    }

    void TearDown() override
    {
        quorvane.stop();
        pulse.stop();
        xserver.stop();
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    void startDisplay()
    {
        int pipeFds[2];
        ASSERT_EQ(pipe(pipeFds), 0);
        fcntl(pipeFds[0], F_SETFD, FD_CLOEXEC);
        fcntl(pipeFds[1], F_SETFD, FD_CLOEXEC);
        xserver.start({"Xvfb", "-displayfd", std::to_string(pipeFds[1]), "-screen", "0", "1024x768x24", "-nolisten",
                       "tcp"},
                      base, folder, folder / "xvfb.out", folder / "xvfb.log", pipeFds[1]);
        close(pipeFds[1]);
        std::string number;
        pollfd ready{pipeFds[0], POLLIN, 0};
        char c = 0;
        while (poll(&ready, 1, 20000) > 0 && read(pipeFds[0], &c, 1) == 1 && c != '\n') {
            number += c;
        }
        close(pipeFds[0]);
        ASSERT_FALSE(number.empty()) << readFile(folder / "xvfb.log");
        display = ":" + number;
    }

    void startSoundServer()
    {
        const std::string socket = (folder / "pulse-native").string();
        pulse.start({"pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "--system=false", "-n",
                     "--load=module-null-sink sink_name=quorvane_e2e_null",
                     "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket,
                     "--load=module-always-sink"},
                    base, folder, folder / "pulse.out", folder / "pulse.log");
        pulseServer = "unix:" + socket;
        const bool up = waitUntil(20s, [&] {
            return fs::exists(socket)
                   && std::system(("PULSE_SERVER=" + pulseServer + " pactl info >/dev/null 2>&1").c_str()) == 0;
        });
        ASSERT_TRUE(up) << readFile(folder / "pulse.log");
    }

    // Without a server: nothing listens there, and nothing is started on demand.
    void pointAtNoSoundServer()
    {
        pulseServer = "unix:" + (folder / "no-server-here").string();
        std::ofstream(folder / "client.conf") << "autospawn = no\n";
    }

    void startProgram()
    {
        Environment environment = base;
        if (!display.empty()) {
            environment.push_back("DISPLAY=" + display);
        }
        environment.push_back("PULSE_SERVER=" + pulseServer);
        environment.push_back("PULSE_CLIENTCONFIG=" + (folder / "client.conf").string());
        quorvane.start({program.string()}, environment, QV_SOURCE_DIR, folder / "console.out", folder / "console.err");
    }

    std::string console() { return readFile(folder / "console.out"); }
    std::string errors() { return readFile(folder / "console.err"); }

    std::optional<Window> waitForWindow()
    {
        std::optional<Window> window;
        waitUntil(60s, [&] {
            const std::string found = capture("DISPLAY=" + display + " xdotool search --name '^Quorvane$' 2>/dev/null");
            if (!found.empty()) {
                window = std::stoul(found);
            }
            return window.has_value() || !quorvane.running();
        });
        return window;
    }

    // The window appears while the GUI thread is still setting up: the lines
    // may follow a moment later.
    void expectStartupLines()
    {
        waitUntil(10s, [&] { return console().find(kStartupLines[3]) != std::string::npos; });
        const std::string out = console();
        for (const char* line : kStartupLines) {
            EXPECT_NE(out.find(line), std::string::npos) << "missing " << line << "in:\n" << out;
        }
    }

    void expectScreenshotOfTheWindow(Window window, const std::string& name)
    {
        const fs::path shot = fs::path(QV_BINARY_DIR) / ("EndToEndTest-" + name + ".png");
        fs::remove(shot);
        const std::string command =
            "import -display " + display + " -window " + std::to_string(window) + " " + shot.string() + " 2>&1";
        const std::string importOutput = capture(command);
        ASSERT_TRUE(fs::exists(shot)) << importOutput;
        EXPECT_EQ(capture("identify -format '%w %h' " + shot.string()), "800 480");
    }

    void closeWindowAndExpectExitZero(Window window)
    {
        ASSERT_TRUE(requestWindowClose(display, window));
        const auto closed = std::chrono::steady_clock::now();
        const std::optional<int> status = quorvane.waitForExit(30s);
        RecordProperty("exit_after_close_ms", static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                  std::chrono::steady_clock::now() - closed)
                                                  .count()));
        ASSERT_TRUE(status.has_value()) << "still running 30 s after the window was closed";
        EXPECT_TRUE(WIFEXITED(*status)) << "wait status " << *status << "\n" << errors();
        EXPECT_EQ(WEXITSTATUS(*status), 0) << errors();
    }

    // The program's segments outlive it; they go with the fixture.
    TestSupport::EngineSegments segments;
    fs::path program;
    fs::path folder;
    Environment base;
    std::string display;
    std::string pulseServer;
    Child xserver;
    Child pulse;
    Child quorvane;
};

// The segment names are fixed: a process that recreates them while the program
// runs (another test run beside this one) cuts the program off from them.
std::string segmentsReplacedNote(pid_t program)
{
    const std::string maps = readFile("/proc/" + std::to_string(program) + "/maps");
    return maps.find("QuorvaneSharedMemory_GUIToAudio (deleted)") != std::string::npos
               ? "\nThe segments were replaced by another process while the program ran."
               : "";
}

void expectPrivateSegment(const char* name)
{
    struct stat info {};
    ASSERT_EQ(stat((std::string("/dev/shm/") + name).c_str(), &info), 0) << name;
    EXPECT_EQ(info.st_mode & 0777, 0600U) << name;
}

TEST_F(EndToEnd, StartsWithSoundConnectsBothHalvesAndClosesWithStatusZero)
{
    startDisplay();
    startSoundServer();
    startProgram();
    const std::optional<Window> window = waitForWindow();
    ASSERT_TRUE(window) << "no window titled Quorvane on " << display << "\n" << console() << errors();

    expectPrivateSegment(IPC::kQuorvaneSharedMemoryGUIToAudio);
    expectPrivateSegment(IPC::kQuorvaneSharedMemoryAudioToGUI);
    expectStartupLines();

    // A text on each channel that is not a message: the side that drains that
    // channel says so on the console, which shows that both ends are joined.
    {
        IPC::SharedMemory toEngine(IPC::kQuorvaneSharedMemoryGUIToAudio, "gui");
        IPC::SharedMemory toGui(IPC::kQuorvaneSharedMemoryAudioToGUI, "gui");
        const bool heard = waitUntil(20s, [&] {
            toEngine.send("not a message, for the engine");
            toGui.send("not a message, for the GUI");
            const std::string err = errors();
            return err.find("Received invalid IPC message: not a message, for the engine") != std::string::npos
                   && err.find("Received invalid IPC message: not a message, for the GUI") != std::string::npos;
        });
        EXPECT_TRUE(heard) << errors() << segmentsReplacedNote(quorvane.id());

        // Let the engine play an instrument, so the window closes while sound is made.
        const auto sendSurely = [&](const std::string& text) {
            EXPECT_TRUE(waitUntil(5s, [&] { return toEngine.send(text); })) << text;
        };
        sendSurely(R"({"type":"instr_path","data":{"instr":"bass","path":"presets/bass.json","track":0}})");
        EXPECT_TRUE(waitUntil(20s, [&] {
            return console().find("Set track index for polyrhythmic sequencer: 0") != std::string::npos;
        })) << console() << errors();
        sendSurely(R"({"type":"PlayStateChanged","data":{"isPlaying":true}})");
    }
    EXPECT_NE(capture("PULSE_SERVER=" + pulseServer + " pactl list short sink-inputs 2>/dev/null"), "")
        << "the program plays nothing into the sound server";

    expectScreenshotOfTheWindow(*window, "with-sound");
    closeWindowAndExpectExitZero(*window);
    expectStartupLines();
}

TEST_F(EndToEnd, StartsAndClosesCleanlyWithoutASoundServer)
{
    startDisplay();
    pointAtNoSoundServer();
    startProgram();
    const std::optional<Window> window = waitForWindow();
    ASSERT_TRUE(window) << "no window titled Quorvane on " << display << "\n" << console() << errors();
    expectStartupLines();
    expectScreenshotOfTheWindow(*window, "without-sound");
    closeWindowAndExpectExitZero(*window);
}

TEST_F(EndToEnd, WithoutADisplayTheProgramEndsWithAnErrorLine)
{
    // A display that no server holds. SDL then falls back to a window that no
    // one can see, which must not keep the program running.
    for (int number = 4000; display.empty(); ++number) {
        if (!fs::exists("/tmp/.X11-unix/X" + std::to_string(number))
            && !fs::exists("/tmp/.X" + std::to_string(number) + "-lock")) {
            display = ":" + std::to_string(number);
        }
    }
    pointAtNoSoundServer();
    startProgram();
    const std::optional<int> status = quorvane.waitForExit(60s);
    ASSERT_TRUE(status.has_value()) << "still running without a display\n" << console() << errors();
    EXPECT_TRUE(WIFEXITED(*status)) << "wait status " << *status;
    EXPECT_EQ(WEXITSTATUS(*status), 1);
    EXPECT_NE(errors().find("Cannot create the 800x480 window"), std::string::npos) << errors();
}

} // namespace
