#pragma once

namespace GUI {

// What the application holder needs of a user interface: start it beside the
// engine, and stop it on the way out.
class IGUI {
public:
    virtual ~IGUI() = default;

    // Returns at once; the user interface then runs on a thread of its own.
    virtual void start() = 0;
    virtual void stop() = 0;
};

} // namespace GUI
