#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace TestSupport {

// Reads the pixels of a part of a window straight from its X server, in a
// millisecond or two, for tests that follow something moving on screen.
// Xlib is loaded at run time, as only these tests talk to X directly.
class WindowGrabber {
public:
    struct Area {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
    };

    WindowGrabber(const std::string& display, unsigned long window);
    ~WindowGrabber();
    WindowGrabber(const WindowGrabber&) = delete;
    WindowGrabber& operator=(const WindowGrabber&) = delete;

    bool valid() const { return connection != nullptr; }
    // 0xRRGGBB of each pixel of `area`, row by row; empty when X refused.
    std::vector<std::uint32_t> grab(const Area& area);
    // When the last grab's pixels were read: halfway through the X server's
    // answer, before they were unpacked.
    std::chrono::steady_clock::time_point lastGrabTime() const { return grabTime; }

private:
    void* xlib = nullptr;
    void* connection = nullptr;
    unsigned long window;
    void* getImage = nullptr;
    std::chrono::steady_clock::time_point grabTime;
};

} // namespace TestSupport
