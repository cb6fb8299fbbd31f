#pragma once

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <fstream>
#include <string>

#include "support/Polling.hpp"

namespace TestSupport {

// Whether the main thread of process `pid` blocks or handles SIGHUP, which
// the program does from the first step of main: from then on it is the
// program that runs, not the system still loading it, and the console files
// are its own.
inline bool takesOwnSignals(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    const unsigned long long hangup = 1ULL << (SIGHUP - 1);
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("SigBlk:") || line.starts_with("SigCgt:")) {
            if ((std::stoull(line.substr(7), nullptr, 16) & hangup) != 0) {
                return true;
            }
        }
    }
    return false;
}

// Waits, for 10 s at most, until process `pid` takes its own signals.
inline void waitUntilItTakesOwnSignals(pid_t pid)
{
    using namespace std::chrono_literals;
    waitUntil(
        [pid] {
            return takesOwnSignals(pid);
        },
        10s, 1ms);
}

} // namespace TestSupport
