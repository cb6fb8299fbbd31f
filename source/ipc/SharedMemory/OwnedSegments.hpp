#pragma once

#include <sys/types.h>

#include <string>

namespace IPC {

// The segments this process created (or took over) and still owns, so that
// none outlives a clean end: each goes when its channel goes, and those still
// owned when the process ends go then, through the exit handlers or through
// removeAll for a process that ends without them (closing the window ends it
// with std::_Exit, which destroys no channel). A name is removed only while it
// still names the segment made here, so a copy that started later under the
// same name keeps its own. Callable from any thread.
class OwnedSegments {
public:
    // Remembers the segment that `descriptor` is open on under `name`.
    static void add(const std::string& name, int descriptor);
    // Forgets the segment that `descriptor` is open on, and removes its name
    // if the name still names it.
    static void remove(const std::string& name, int descriptor);

    // Removes every segment this process still owns; the channels that own
    // them go on using their mappings.
    static void removeAll();
};

} // namespace IPC
