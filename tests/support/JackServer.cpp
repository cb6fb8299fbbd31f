/*
 * Runs a private jackd with the dummy driver as a child process, logging into a temporary file,
 * and reaches it only through jack_lsp and jack_rec shell commands that name the server. start()
 * launches it and polls until its ports are listed. kill(), freeze() and thaw() signal its pid.
 * stop() wakes it, ends it and then deletes the /dev/shm entries that carry its name, so start()
 * may run again under the same name.
 */
#include "support/JackServer.hpp"

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/Polling.hpp"
#include "support/TestSegments.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace TestSupport {

namespace {

// Where JACK 2 keeps its sockets and semaphores: "jack_NAME_..." and
// "jack_sem.UID_NAME_...".
constexpr const char* kJackFolder = "/dev/shm";

bool isLeftoverOf(const std::string& file, const std::string& server)
{
    // The trailing underscore keeps similar names apart. For server "srv", "jack_srv_0" and
    // "jack_sem.1000_srv_system" match, but "jack_srvx_0" does not.
    return file.starts_with("jack_" + server + "_")
        || (file.starts_with("jack_sem.") && file.find("_" + server + "_") != std::string::npos);
}

} // namespace

JackServer::JackServer(int rate, int playback)
    : serverName(uniqueSegmentName("jack"))
    , sampleRate(rate)
    , playbackPorts(playback)
    , log(fs::temp_directory_path() / (serverName + ".log"))
{
}

JackServer::~JackServer()
{
    stop();
    std::error_code ignored;
    // The error_code overload keeps a missing log, from a server never started, from throwing out
    // of the destructor.
    fs::remove(log, ignored);
}

void JackServer::start()
{
    server.start({"jackd", "--no-realtime", "-n", serverName, "-d", "dummy", "-r", std::to_string(sampleRate), "-p",
                  "512", "-P", std::to_string(playbackPorts)},
                 inheritedEnvironment(), fs::temp_directory_path(), log, log);
    const bool up = waitUntil(
        [&] {
            // A process that has already ended stops the poll at once instead of after 20 s.
            // "system:" is the prefix of the dummy driver's own ports, listed only once clients
            // can connect.
            return !server.running() || portsAndConnections().find("system:") != std::string::npos;
        },
        20s, 50ms);
    // Both are checked because `up` is also true when jackd died early. The log then shows why.
    ASSERT_TRUE(up && server.running()) << "jackd does not take clients\n" << readWholeFile(log);
}

void JackServer::kill()
{
    ASSERT_EQ(::kill(server.id(), SIGKILL), 0);
    // An empty result means jackd was still alive 10 s after SIGKILL.
    ASSERT_TRUE(server.waitForExit(10s).has_value()) << "jackd outlived SIGKILL";
}

void JackServer::freeze()
{
    ASSERT_EQ(::kill(server.id(), SIGSTOP), 0);
}

void JackServer::thaw()
{
    ASSERT_EQ(::kill(server.id(), SIGCONT), 0);
}

// A frozen server is thawed first, so that it can end.
void JackServer::stop()
{
    if (server.running()) {
        ::kill(server.id(), SIGCONT);
    }
    server.stop();
    // This runs even when the server was never started or was killed, since leftovers are matched
    // by name alone.
    removeLeftovers();
}

std::string JackServer::portsAndConnections() const
{
    // JACK_NO_START_SERVER keeps jack_lsp from starting a server of its own when none answers.
    // timeout bounds the call, and dropping stderr leaves the output empty while the server is
    // unreachable.
    return captureOutput("JACK_NO_START_SERVER=1 timeout 10 jack_lsp -s '" + serverName + "' -c 2>/dev/null");
}

void JackServer::record(const std::string& port, int seconds, const fs::path& file) const
{
    // The timeout is the recording length plus 10 s, so jack_rec can finish a full take: for 3
    // seconds, timeout 13.
    captureOutput("JACK_DEFAULT_SERVER='" + serverName + "' JACK_NO_START_SERVER=1 timeout "
                  + std::to_string(seconds + 10) + " jack_rec -f '" + file.string() + "' -d " + std::to_string(seconds)
                  + " '" + port + "' >/dev/null 2>&1");
}

void JackServer::removeLeftovers() const
{
    std::error_code error;
    // With the error_code overload, a missing folder yields an empty loop instead of an exception.
    for (const fs::directory_entry& entry : fs::directory_iterator(kJackFolder, error)) {
        if (isLeftoverOf(entry.path().filename().string(), serverName)) {
            std::error_code ignored;
            fs::remove(entry.path(), ignored);
        }
    }
}

} // namespace TestSupport
