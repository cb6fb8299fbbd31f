#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/core/IAudioOutputBackend.hpp"
#include "engine/module/BaseModule.hpp"

namespace Engine::Module {

// The last module of the engine's graph: writes each block reaching "AudioIn"
// to the sound device. Creating it opens the device stream; the
// pass that reaches it is paced by the device, since the backend's write
// waits while its ring is full. Copies share the backend, whose stream closes
// when its last owner lets go of it. A device that does not open is made
// anyway: its backend drops the blocks and tries again from its writes, so
// that a sound server that comes later is heard.
class AudioOutModule : public BaseModule {
public:
    // What the engine reports when the device did not open at first
    // (whatever the sound API really is).
    static constexpr const char* kOpenFailure = "Failed to open ALSA output backend";

    // Throws std::runtime_error kOpenFailure when there is no backend to open.
    explicit AudioOutModule(std::string moduleName);

    IModule* clone() const override { return new AudioOutModule(*this); }
    void process(AudioContext& context) override;
    void accept(IVisitor& visitor) override;

    const std::shared_ptr<Core::IAudioOutputBackend>& getBackend() const { return backend; }
    // Whether the device opened when the module was made.
    bool openedItsDevice() const { return deviceOpenedAtStart; }
    // Frames the device has taken from this module since it was made.
    std::uint64_t getFramesWritten() const { return framesWritten; }

private:
    std::shared_ptr<Core::IAudioOutputBackend> backend;
    std::uint64_t framesWritten = 0;
    bool deviceOpenedAtStart = false;
};

} // namespace Engine::Module
