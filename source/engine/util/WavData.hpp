#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Engine::Util {

// One decoded sample. A stereo file is mixed down to one value per frame; a
// file of three or more channels keeps its frames interleaved.
struct WavData {
    std::vector<double> samples;
    uint32_t sampleRate = 44100;
    uint16_t channels = 1; // 1 once a stereo file has been mixed down
    uint32_t frameCount = 0; // frames in the file, kept to 32 bits
    std::string name;
    std::string filePath;
};

} // namespace Engine::Util
