#pragma once

// The text of the engine's "transport_state" message, written into a buffer
// made once, so that the control loop reports the transport without
// allocating. The text is byte for byte what the dispatcher makes of the same
// message as a JSON value: members in sorted order, numbers written as the
// JSON library writes them. Engine main thread only.

#include <cstdint>
#include <string>

namespace Engine {

class TransportReport {
public:
    static constexpr const char* kType = "transport_state";

    TransportReport();

    // {"data":{"bpm":…,"is_playing":true,"playhead_phase":…},"type":"transport_state"}
    const std::string& shortText(double playheadPhase, std::uint64_t bpm);
    // The short report's members with "buffer_size" and "sample_rate" among them.
    const std::string& fullText(double playheadPhase, std::uint64_t bpm, double sampleRate, int bufferSize);

private:
    void appendDouble(double value);
    template <typename Integer> void appendInteger(Integer value);

    std::string text;
};

} // namespace Engine
