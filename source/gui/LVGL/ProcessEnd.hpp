#pragma once

namespace GUI {

// Ends the whole process at once with `status`, after removing the segments
// it owns and flushing the standard streams. Static destructors are not run:
// the engine's loop and the sound library's audio thread go on using their
// objects until the very end.
[[noreturn]] void endProcess(int status);

// From now on the SDL quit event (the window being closed) ends the process
// with status 0 through endProcess, the moment SDL queues it.
void endProcessOnQuitEvent();

} // namespace GUI
