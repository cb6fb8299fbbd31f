/*
 * Gives each test a private temporary folder, used as HOME and XDG_RUNTIME_DIR, and a minimal
 * environment. From these it starts Xvfb, a PulseAudio or PipeWire server and the program, each a
 * ChildProcess polled until it answers. The program is driven through xdotool shell commands
 * bounded by timeout, and closed through a client message sent with Xlib loaded at run time.
 * startDisplay() and one of the sound-server calls must come before startProgram(), because
 * programEnvironment() reads `display` and `pulseServer`. waitForWindow() must succeed before
 * pressKey(), click() or screenshot() have a window to act on.
 */
#include "support/ProgramSession.hpp"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "support/Polling.hpp"

// Last: Xlib defines macros (Bool, Status, None) that other headers must not see.
#include <X11/Xlib.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace TestSupport {

namespace {

constexpr std::chrono::milliseconds kPoll{50};
// Display numbers 140 to 239 are tried.
constexpr int kFirstDisplay = 140;

// Asks the window to close through the WM_DELETE_WINDOW protocol. Xlib is
// loaded at run time, as only these tests talk to X directly.
bool sendDeleteWindow(const std::string& display, Window window)
{
    // RTLD_LOCAL keeps Xlib's symbols out of the global namespace. A machine without the library
    // just gets false, not a test failure.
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
    // If any symbol is missing, nothing is sent, but the library is still closed.
    if (openDisplay && internAtom && sendEvent && sync && closeDisplay) {
        if (Display* connection = openDisplay(display.c_str())) {
            XEvent event{};
            event.xclient.type = ClientMessage;
            event.xclient.window = window;
            event.xclient.message_type = internAtom(connection, "WM_PROTOCOLS", False);
            event.xclient.format = 32;
            // This is the ICCCM form of a WM_PROTOCOLS message: format 32, the protocol atom in
            // l[0] and a timestamp in l[1].
            event.xclient.data.l[0] = static_cast<long>(internAtom(connection, "WM_DELETE_WINDOW", False));
            event.xclient.data.l[1] = CurrentTime;
            // With an empty event mask and no propagation, the X server delivers the event to the
            // client that created the window, here the program.
            sent = sendEvent(connection, window, False, NoEventMask, &event) != 0;
            // XSync waits until the server has handled the request before the connection closes.
            // `sent` only says that the request was accepted by Xlib.
            sync(connection, False);
            closeDisplay(connection);
        }
    }
    dlclose(xlib);
    return sent;
}

} // namespace

ProgramSession::ProgramSession(fs::path program, fs::path workingDirectory)
    : segmentPrefix(uniqueSegmentPrefix("program"))
    , segments(IPC::segmentNamesFor(segmentPrefix.c_str()))
    , projectFile(workingDirectory / "project_save.json")
    , executable(std::move(program))
    , directory(std::move(workingDirectory))
    , jackServer(segmentPrefix + "_no_jack")
{
    // mkdtemp fills in the XXXXXX in place. On failure `folder` stays empty, and the destructor
    // then removes nothing.
    char pattern[] = "/tmp/quorvane-e2e.XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        ADD_FAILURE() << "cannot make a temporary folder";
        return;
    }
    folder = pattern;
    fs::create_directories(folder / "runtime");
    // The XDG base-directory rules call for a runtime folder that only its owner can use.
    fs::permissions(folder / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    // The environment is built from scratch, so DISPLAY, PULSE_SERVER and the rest of the user's
    // session never reach the children. Only PATH and the sanitizer options are passed on.
    base = {"HOME=" + folder.string(), "XDG_RUNTIME_DIR=" + (folder / "runtime").string()};
    for (const char* inherited : {"PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
        if (const char* value = std::getenv(inherited)) {
            base.push_back(std::string(inherited) + "=" + value);
        }
    }
}

ProgramSession::~ProgramSession()
{
    // The program is stopped before the servers it uses. The folder goes last, since the servers'
    // sockets and logs live in it.
    quorvane.stop();
    pulse.stop();
    xserver.stop();
    if (!folder.empty()) {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
}

void ProgramSession::startDisplay()
{
    // Numbers well above those other X servers of the machine take first; a
    // number taken meanwhile makes Xvfb end at once, and the next is tried.
    // Without -noreset the server resets each time its last client leaves,
    // and the program's connection, made while xdotool polls, can fall into
    // a reset and fail.
    for (int number = kFirstDisplay; number < kFirstDisplay + 100; ++number) {
        const std::string name = ":" + std::to_string(number);
        if (fs::exists("/tmp/.X" + std::to_string(number) + "-lock")
            || fs::exists("/tmp/.X11-unix/X" + std::to_string(number))) {
            continue;
        }
        xserver.start({"Xvfb", name, "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-noreset"}, base, folder,
                      folder / "xvfb.out", folder / "xvfb.log");
        // This is set before the wait because xdotool() reads `display`.
        display = name;
        const bool answers = waitUntil(
            [&] {
                // Any output from getdisplaygeometry means the server takes clients.
                return !xserver.running() || !xdotool("getdisplaygeometry").empty();
            },
            20s, kPoll);
        if (answers && xserver.running()) {
            return;
        }
        xserver.stop();
    }
    // All 100 numbers failed. FAIL() also returns from this function.
    display.clear();
    FAIL() << "no X display could be started\n" << readWholeFile(folder / "xvfb.log");
}

void ProgramSession::startSoundServer()
{
    const std::string socket = soundServerSocket().string();
    if (std::system("command -v pulseaudio >/dev/null 2>&1") == 0) {
        // --daemonize=no keeps pulseaudio as the child whose pid is stopped, and
        // --exit-idle-time=-1 keeps it from ending while idle. -n skips the default configuration,
        // so only these modules load. Anonymous auth lets clients connect without a cookie.
        pulse.start({"pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "--system=false", "-n",
                     std::string("--load=module-null-sink sink_name=") + kSink,
                     "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket,
                     "--load=module-always-sink"},
                    base, folder, folder / "pulse.out", folder / "pulse.log");
    } else {
        // A machine whose pulseaudio would conflict with its PipeWire.
        pulse.start({"bash", QV_SOURCE_DIR "/scripts/pipewire-server.sh", (folder / "pipewire").string(), socket,
                     kSink},
                    base, folder, folder / "pulse.out", folder / "pulse.log");
    }
    pulseServer = "unix:" + socket;
    const std::string sinkIsThere
        = "PULSE_SERVER=" + pulseServer + " timeout 5 pactl list short sinks 2>/dev/null | grep -q " + kSink;
    const bool up = waitUntil(
        [&] {
            // The socket appears before the sink is loaded, so pactl must also list the sink.
            // timeout bounds each pactl run to 5 s.
            return fs::exists(socket) && std::system(sinkIsThere.c_str()) == 0;
        },
        20s, kPoll);
    ASSERT_TRUE(up) << readWholeFile(folder / "pulse.log");
}

void ProgramSession::pointAtNoSoundServer()
{
    // Nothing ever listens on this path. client.conf, read through PULSE_CLIENTCONFIG, stops
    // libpulse from starting a server itself.
    pulseServer = "unix:" + (folder / "no-server-here").string();
    std::ofstream(folder / "client.conf") << "autospawn = no\n";
}

void ProgramSession::pointAtALateSoundServer()
{
    // This is the same path startSoundServer() binds, so the server appears there once that is
    // called.
    pulseServer = "unix:" + soundServerSocket().string();
    std::ofstream(folder / "client.conf") << "autospawn = no\n";
}

std::filesystem::path ProgramSession::soundServerSocket() const
{
    return folder / "pulse-native";
}

Environment ProgramSession::programEnvironment() const
{
    Environment environment = base;
    if (!display.empty()) {
        environment.push_back("DISPLAY=" + display);
    }
    // If no sound-server call came first, this sets PULSE_SERVER to an empty value.
    environment.push_back("PULSE_SERVER=" + pulseServer);
    environment.push_back("PULSE_CLIENTCONFIG=" + (folder / "client.conf").string());
    // A second process started with this environment uses the same segment names as the first.
    environment.push_back(std::string(IPC::kSegmentPrefixVariable) + "=" + segmentPrefix);
    // Unless useJackServer() was called, this is segmentPrefix + "_no_jack", a name under which no
    // server runs.
    environment.push_back("JACK_DEFAULT_SERVER=" + jackServer);
    return environment;
}

void ProgramSession::startProgram()
{
    // The assertion returns before the program starts over a project file that is still in place.
    ASSERT_TRUE(projectFile.ready()) << "the project file of " << directory << " cannot be moved out of the way";
    // The reset makes waitForWindow() look for this run's window rather than an id from an earlier
    // run.
    window.reset();
    quorvane.start({executable.string()}, programEnvironment(), directory, folder / "console.out",
                   folder / "console.err");
}

std::string ProgramSession::console() const
{
    return readWholeFile(folder / "console.out");
}

std::string ProgramSession::errors() const
{
    return readWholeFile(folder / "console.err");
}

bool ProgramSession::waitForConsole(const std::string& text, std::chrono::milliseconds timeout) const
{
    return waitUntil(
        [&] {
            return console().find(text) != std::string::npos;
        },
        timeout, kPoll);
}

std::optional<unsigned long> ProgramSession::waitForWindow()
{
    waitUntil(
        [&] {
            // The anchored pattern matches only the exact title. With several ids on separate
            // lines, stoul takes the first: "41943041\n41943045\n" gives 41943041.
            const std::string found = xdotool("search --name '^Quorvane$'");
            if (!found.empty()) {
                window = std::stoul(found);
            }
            // The poll ends early if the program exits, and `window` then stays empty.
            return window.has_value() || !quorvane.running();
        },
        60s, kPoll);
    return window;
}

// Each call is bounded: xdotool's waits for the X server (--sync) have no end
// of their own.
std::string ProgramSession::xdotool(const std::string& arguments)
{
    return captureOutput("DISPLAY=" + display + " timeout 10 xdotool " + arguments + " 2>/dev/null");
}

void ProgramSession::pressKey(const std::string& key)
{
    ASSERT_TRUE(window.has_value()) << "no window to type into";
    // The key is sent only after the X server reports the window focused. Otherwise it could land
    // in another window.
    xdotool("windowfocus --sync " + std::to_string(*window));
    pressKeyInFocus(key);
}

void ProgramSession::pressKeyInFocus(const std::string& key)
{
    xdotool("key " + key);
}

void ProgramSession::click(int x, int y, int button)
{
    ASSERT_TRUE(window.has_value()) << "no window to click into";
    // The coordinates are relative to the window. --sync waits until the pointer has arrived
    // before the click is sent.
    xdotool("mousemove --window " + std::to_string(*window) + " --sync " + std::to_string(x) + " " + std::to_string(y));
    xdotool("click " + std::to_string(button));
}

bool ProgramSession::requestWindowClose()
{
    return window.has_value() && sendDeleteWindow(display, *window);
}

Screenshot ProgramSession::screenshot(const std::string& name)
{
    // The image goes beside the executable, not into the temporary folder, so it outlives the
    // session.
    const fs::path file = fs::path(executable).parent_path() / ("EndToEndTest-" + name + ".png");
    return window ? Screenshot::capture(display, *window, file) : Screenshot();
}

std::unique_ptr<MonitorRecorder> ProgramSession::startRecording()
{
    Environment environment = base;
    environment.push_back("PULSE_SERVER=" + pulseServer);
    // The counter gives each recorder its own file: monitor-0.raw, monitor-1.raw and so on.
    auto recorder = std::make_unique<MonitorRecorder>(kSink, environment,
                                                      folder / ("monitor-" + std::to_string(recordings++) + ".raw"));
    // EXPECT is used, not ASSERT, so the recorder is returned even when nothing arrives in 10 s.
    EXPECT_TRUE(recorder->waitUntilRecording(10s)) << "parec records nothing from " << kSink << ".monitor";
    return recorder;
}

} // namespace TestSupport
