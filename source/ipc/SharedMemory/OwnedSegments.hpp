#pragma once

#include <sys/types.h>

#include <string>

namespace IPC {

// The segments this process created (or took over) and still owns, so that
// none outlives a clean exit: each goes when its channel goes, and those
// still owned when the process exits go then (closing the window ends the
// process with std::exit, which destroys no channel). A name is removed only
// while it still names the segment made here, so a copy that started later
// under the same name keeps its own. Callable from any thread.
class OwnedSegments {
public:
    // Remembers the segment that `descriptor` is open on under `name`.
    static void add(const std::string& name, int descriptor);
    // Forgets the segment that `descriptor` is open on, and removes its name
    // if the name still names it.
    static void remove(const std::string& name, int descriptor);

private:
    static void removeAllAtExit();
};

} // namespace IPC
