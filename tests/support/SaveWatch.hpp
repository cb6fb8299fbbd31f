#pragma once

#include <chrono>
#include <filesystem>
#include <string>

namespace TestSupport {

// Tells the moment a file whose name begins with a given text is made in a
// folder (inotify): a save's temporary file, say.
class SaveWatch {
public:
    SaveWatch(const std::filesystem::path& folder, std::string namePrefix);
    ~SaveWatch();
    SaveWatch(const SaveWatch&) = delete;
    SaveWatch& operator=(const SaveWatch&) = delete;

    bool ready() const { return descriptor >= 0; }

    // Whether such a file was made since the last call, waiting `timeout` at most.
    bool waitForFile(std::chrono::milliseconds timeout);
    // Forgets the files made so far: the next wait is for a new one.
    void forgetEarlier();

private:
    std::string prefix;
    int descriptor;
};

} // namespace TestSupport
