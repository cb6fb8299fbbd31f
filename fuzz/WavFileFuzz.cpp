// A WAV file from anywhere, decoded by the loader the sampler and the engine's
// start-up use.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "engine/util/WavLoader.hpp"
#include "support/Scratch.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto& scratch = FuzzSupport::Scratch::get();
    const auto file = scratch.write("input.wav", std::string_view(reinterpret_cast<const char*>(data), size));
    const Engine::Util::WavData wav = Engine::Util::WavLoader::load(file.string());
    // What the loader returns must hold together: the sampler indexes by it.
    const std::size_t expected = wav.channels == 0 ? 0 : static_cast<std::size_t>(wav.channels) * wav.frameCount;
    if (!wav.samples.empty() && wav.samples.size() != expected) {
        std::abort();
    }
    return 0;
}
