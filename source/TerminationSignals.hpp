#pragma once

namespace TerminationSignals {

// The signals that end the program from outside: SIGTERM, SIGINT (Ctrl+C),
// SIGHUP (its terminal closed) and SIGQUIT (the quit key). Called first in
// main, before any thread exists, it blocks them in every thread to come and
// starts one thread that waits for them, so a signal is never taken by a
// handler on one thread while the thread meant to act on it sleeps. That
// thread ends the process with status 0 and the segments removed, at once or
// as soon as a step the end waits for (Common::ProcessEndGate) is whole.
// SIGPIPE, SIGUSR1 and SIGUSR2 are ignored: they mean nothing to the program.
void takeOver();

} // namespace TerminationSignals
