#pragma once

namespace Engine::Core::ThreadPriority {

// Gives the calling thread a larger share of the processor than ordinary
// threads (a nice value of kSoundNice), so that on a busy machine the sound
// is rendered and handed to the device in time. Still ordinary time sharing:
// a thread that ran away could not take the machine. False, changing
// nothing, when the system does not allow it (an unprivileged user without a
// nice limit for audio).
bool raiseForSound();

inline constexpr int kSoundNice = -11;

// Raises the calling thread while it lives, then gives it back its own
// share: threads it starts meanwhile keep the larger one, as a thread starts
// with its creator's.
class RaisedWhileStartingThreads {
public:
    RaisedWhileStartingThreads();
    ~RaisedWhileStartingThreads();
    RaisedWhileStartingThreads(const RaisedWhileStartingThreads&) = delete;
    RaisedWhileStartingThreads& operator=(const RaisedWhileStartingThreads&) = delete;

private:
    int previous;
    bool raised;
};

} // namespace Engine::Core::ThreadPriority
