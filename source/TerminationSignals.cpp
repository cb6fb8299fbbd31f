#include "TerminationSignals.hpp"

#include <signal.h>

#include <cerrno>
#include <thread>

#include "common/ProcessEndGate.hpp"
#include "gui/LVGL/ProcessEnd.hpp"

namespace TerminationSignals {

namespace {

sigset_t endingSignals()
{
    sigset_t signals;
    sigemptyset(&signals);
    for (const int number : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
        sigaddset(&signals, number);
    }
    return signals;
}

[[noreturn]] void waitAndEnd(sigset_t signals)
{
    while (sigwaitinfo(&signals, nullptr) < 0) {
        // EINTR only: a signal outside the set was handled meanwhile.
    }
    Common::ProcessEndGate::closeForEnd();
    GUI::endProcess(0);
}

void ignore(int number)
{
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_handler = SIG_IGN;
    sigaction(number, &action, nullptr);
}

} // namespace

void takeOver()
{
    // A peer that went away makes a write fail with EPIPE, which the writer
    // reports, instead of ending the program.
    for (const int number : {SIGPIPE, SIGUSR1, SIGUSR2}) {
        ignore(number);
    }
    const sigset_t signals = endingSignals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // Detached: it lives as long as the process, which it ends.
    std::thread(waitAndEnd, signals).detach();
}

} // namespace TerminationSignals
