#pragma once

#include <string>

#include "engine/util/WavData.hpp"

namespace Engine::Util {

// Reads one WAV file whole. Keeps no state; callable from any thread.
class WavLoader {
public:
    // The decoded file, or the default WavData (44100 Hz, 1 channel, no
    // samples) after printing "[WavLoader] Impossible d'ouvrir : <path>" on
    // the standard error stream when the file cannot be opened, is not a WAV
    // file, or is too large to hold in memory; what is not a regular file adds
    // ": not a regular file" to the line. Never throws for a bad file.
    static WavData load(const std::string& path);
};

} // namespace Engine::Util
