#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "ipc/SegmentNames.hpp"
#include "support/ChildProcess.hpp"
#include "support/MonitorRecorder.hpp"
#include "support/ProjectFileGuard.hpp"
#include "support/Screenshot.hpp"
#include "support/TestSegments.hpp"

namespace TestSupport {

// The real program run as a user runs it: started from its working directory
// under an X display and a PulseAudio server with a null sink (PipeWire's where
// pulseaudio is not installed) that the session starts and stops itself (each
// a ChildProcess), driven only through its window (xdotool),
// listened to through the sink's monitor, its console captured. The program
// gets shared-memory segment names of the session's own, removed when the
// session goes. The project file of the working directory is kept out of the
// way for the session's life. Every process the session starts ends with it.
class ProgramSession {
public:
    static constexpr const char* kSink = "quorvane_e2e_null";

    ProgramSession(std::filesystem::path program, std::filesystem::path workingDirectory);
    ~ProgramSession();
    ProgramSession(const ProgramSession&) = delete;
    ProgramSession& operator=(const ProgramSession&) = delete;

    // Each reports its failure as a gtest failure.
    void startDisplay();
    void startSoundServer();
    // Without a server: nothing listens there, and nothing is started on demand.
    void pointAtNoSoundServer();
    // At the place where startSoundServer() will start one, none there yet.
    void pointAtALateSoundServer();
    void useDisplay(const std::string& name) { display = name; }
    // The JACK server the program is pointed at (JACK_DEFAULT_SERVER) from its
    // next start on. Until then it is a name under which no server runs: the
    // sound library takes JACK before PulseAudio whenever a server answers, and
    // a test's program must never play into a JACK server of the user's.
    void useJackServer(const std::string& name) { jackServer = name; }
    // Starts the program (again, once an earlier run has ended).
    void startProgram();

    ChildProcess& program() { return quorvane; }
    ChildProcess& displayServer() { return xserver; }
    // The server that startSoundServer() started, for a test that ends it itself.
    ChildProcess& soundServerProcess() { return pulse; }
    // The program's segments, which the session's program creates.
    const IPC::SegmentNames& segmentNames() const { return segments.names; }
    const ProjectFileGuard& projectFileGuard() const { return projectFile; }
    const std::filesystem::path& workingDirectory() const { return directory; }
    const std::string& displayName() const { return display; }
    const std::string& soundServer() const { return pulseServer; }
    // Where the session keeps the servers' files, the console and the recordings.
    const std::filesystem::path& temporaryFolder() const { return folder; }

    std::string console() const;
    std::string errors() const;
    std::string consoleAndErrors() const { return console() + errors(); }
    // Waits until the standard output holds `text`.
    bool waitForConsole(const std::string& text, std::chrono::milliseconds timeout) const;

    // The window titled "Quorvane", once it appears (or the program ends).
    std::optional<unsigned long> waitForWindow();
    // Keys by their X names ("space", "s", "S"), typed into the window.
    void pressKey(const std::string& key);
    // The same into the window that has the focus already: one xdotool run.
    void pressKeyInFocus(const std::string& key);
    // A click of `button` (1 left, 3 right) at (x, y) of the window.
    void click(int x, int y, int button = 1);
    // What a window manager sends when the user closes the window.
    bool requestWindowClose();
    Screenshot screenshot(const std::string& name);

    // parec on the sink's monitor; recording once it returns.
    std::unique_ptr<MonitorRecorder> startRecording();

    // What the program runs in: the session's display, sound server and
    // segment names. A second copy started with it meets the first.
    Environment programEnvironment() const;

private:
    std::string xdotool(const std::string& arguments);
    std::filesystem::path soundServerSocket() const;

    const std::string segmentPrefix;
    // Before the processes: the segments are removed once the program has ended.
    const EngineSegments segments;
    ProjectFileGuard projectFile;
    std::filesystem::path executable;
    std::filesystem::path directory;
    std::filesystem::path folder;
    Environment base;
    std::string jackServer;
    std::string display;
    std::string pulseServer;
    std::optional<unsigned long> window;
    int recordings = 0;
    ChildProcess xserver;
    ChildProcess pulse;
    ChildProcess quorvane;
};

} // namespace TestSupport
