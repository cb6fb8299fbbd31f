#include "engine/util/WavLoader.hpp"

#include <cstddef>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include <sndfile.h>

#include "common/Console.hpp"
#include "common/RegularFile.hpp"

namespace Engine::Util {

namespace {

// Closes the file on every way out of load().
class SoundFile {
public:
    explicit SoundFile(const std::string& path)
    {
        Common::RegularFile file(path);
        refusal = file.lineDetail();
        if (file.isOpen()) {
            handle = sf_open_fd(file.release(), SFM_READ, &info, SF_TRUE);
        }
    }
    ~SoundFile()
    {
        if (handle != nullptr) {
            sf_close(handle);
        }
    }
    SoundFile(const SoundFile&) = delete;
    SoundFile& operator=(const SoundFile&) = delete;

    bool isWav() const
    {
        if (handle == nullptr) {
            return false;
        }
        switch (info.format & SF_FORMAT_TYPEMASK) {
        case SF_FORMAT_WAV:
        case SF_FORMAT_WAVEX:
        case SF_FORMAT_RF64:
        case SF_FORMAT_W64:
            return true;
        default:
            return false;
        }
    }

    SNDFILE* handle = nullptr;
    SF_INFO info{};
    std::string refusal; // what the line adds after the path when the open failed
};

bool longerThanASample(const SF_INFO& info)
{
    return info.frames > static_cast<sf_count_t>(WavLoader::kMaxSeconds) * info.samplerate;
}

WavData openFailure(const std::string& path, const std::string& detail = {})
{
    Common::Console::err("[WavLoader] Impossible d'ouvrir : ", path, detail);
    return WavData{};
}

// Fills buffer with channels x frames zeros; false when that many values
// cannot be held (a header may claim any size).
bool allocateFrames(std::vector<float>& buffer, uint64_t channels, uint64_t frames)
{
    const uint64_t valueCount = channels * frames; // both below 2^32: no overflow
    try {
        if (valueCount > buffer.max_size()) {
            return false;
        }
        buffer.assign(static_cast<std::size_t>(valueCount), 0.0F);
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    return true;
}

} // namespace

WavData WavLoader::load(const std::string& path)
{
    SoundFile file(path);
    if (!file.isWav() || file.info.channels <= 0 || file.info.channels > UINT16_MAX) {
        return openFailure(path, file.refusal);
    }
    // Refused before anything is allocated: a long file would hold the
    // start-up and its memory for a sound no instrument plays that long.
    if (longerThanASample(file.info)) {
        return openFailure(path, ": longer than " + std::to_string(kMaxSeconds) + " s");
    }

    WavData wav;
    wav.sampleRate = static_cast<uint32_t>(file.info.samplerate);
    wav.channels = static_cast<uint16_t>(file.info.channels);
    wav.frameCount = static_cast<uint32_t>(static_cast<uint64_t>(file.info.frames) & 0xFFFFFFFFU);

    std::vector<float> frames;
    if (!allocateFrames(frames, wav.channels, wav.frameCount)) {
        return openFailure(path);
    }

    Common::Console::out("[WavLoader] Ouvert ", path, ": ", wav.channels, " canaux, ", wav.frameCount, " frames, ",
                         wav.sampleRate, " Hz");

    // Reads at most frameCount frames, the buffer's size; frames the file
    // lacks stay 0.
    sf_readf_float(file.handle, frames.data(), static_cast<sf_count_t>(wav.frameCount));

    if (wav.channels == 2) {
        Common::Console::out("[WavLoader] Conversion Stereo -> Mono...");
        wav.samples.resize(wav.frameCount);
        for (std::size_t i = 0; i < wav.frameCount; ++i) {
            wav.samples[i] = static_cast<double>((frames[2 * i] + frames[2 * i + 1]) * 0.5F);
        }
        wav.channels = 1;
    } else {
        wav.samples.assign(frames.begin(), frames.end());
    }
    return wav;
}

} // namespace Engine::Util
