#pragma once

#include <string>

#include "engine/util/WavData.hpp"

namespace Engine::Util {

// Reads one WAV file whole. Keeps no state; callable from any thread.
class WavLoader {
public:
    // The longest sample read, in seconds at the file's own rate.
    static constexpr int kMaxSeconds = 30;

    // The decoded file, or the default WavData (44100 Hz, 1 channel, no
    // samples) after printing "[WavLoader] Impossible d'ouvrir : <path>" on
    // the standard error stream when the file cannot be opened, is not a WAV
    // file, is longer than kMaxSeconds or is too large to hold in memory;
    // what is not a regular file adds ": not a regular file" to the line, and
    // a file too long ": longer than 30 s". Never throws for a bad file.
    static WavData load(const std::string& path);
};

} // namespace Engine::Util
