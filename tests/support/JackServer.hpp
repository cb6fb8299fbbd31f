#pragma once

#include <chrono>
#include <filesystem>
#include <string>

#include "support/ChildProcess.hpp"

namespace TestSupport {

// A JACK server of a test's own: the dummy driver at `sampleRate` (44,100 Hz
// unless told) in 512-frame periods, with `playbackPorts` playback ports (two
// unless told), under a name no other server uses (a user's own default server is
// never spoken to), started and stopped by its pid. A client finds it through
// JACK_DEFAULT_SERVER set to `name()`. Stopping it, or its destructor, also
// removes what a server killed outright leaves in /dev/shm under that name.
class JackServer {
public:
    explicit JackServer(int sampleRate = 44100, int playbackPorts = 2);
    ~JackServer();
    JackServer(const JackServer&) = delete;
    JackServer& operator=(const JackServer&) = delete;

    // Starts it (again, once it has ended); reports a server that does not
    // take clients within a generous deadline as a gtest failure.
    void start();
    // SIGKILL, as a crash would end it: its clients are not told.
    void kill();
    void stop();
    // SIGSTOP and SIGCONT: a server that stops calling its clients, and
    // goes on.
    void freeze();
    void thaw();

    const std::string& name() const { return serverName; }
    // jack_lsp's listing of the ports and their connections ("-c"); empty
    // while the server takes no clients.
    std::string portsAndConnections() const;
    // jack_rec's WAV recording of `port` for `seconds`, written to `file`.
    void record(const std::string& port, int seconds, const std::filesystem::path& file) const;

private:
    void removeLeftovers() const;

    const std::string serverName;
    const int sampleRate;
    const int playbackPorts;
    std::filesystem::path log;
    ChildProcess server;
};

} // namespace TestSupport
