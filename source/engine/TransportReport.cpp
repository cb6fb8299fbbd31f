/*
 * Builds the engine's "transport_state" reports as JSON text in one reused string, with its keys
 * in a fixed order and "is_playing" always true. Integers go through std::to_chars and doubles
 * through the JSON library's number writer. Each builder overwrites the text of the last call, so
 * a returned reference is valid only until the next call.
 */
#include "engine/TransportReport.hpp"

#include <array>
#include <charconv>
#include <cmath>

#include <nlohmann/json.hpp>

namespace Engine {

namespace {

// Far more than the longest report; the buffer never grows.
constexpr std::size_t kCapacity = 256;

} // namespace

TransportReport::TransportReport()
{
    text.reserve(kCapacity);
}

const std::string& TransportReport::shortText(double playheadPhase, std::uint64_t bpm)
{
    text.assign(R"({"data":{"bpm":)");
    appendInteger(bpm);
    text.append(R"(,"is_playing":true,"playhead_phase":)");
    appendDouble(playheadPhase);
    text.append(R"(},"type":"transport_state"})");
    return text;
}

const std::string& TransportReport::fullText(double playheadPhase, std::uint64_t bpm, double sampleRate, int bufferSize)
{
    text.assign(R"({"data":{"bpm":)");
    appendInteger(bpm);
    text.append(R"(,"buffer_size":)");
    appendInteger(bufferSize);
    text.append(R"(,"is_playing":true,"playhead_phase":)");
    appendDouble(playheadPhase);
    text.append(R"(,"sample_rate":)");
    appendDouble(sampleRate);
    text.append(R"(},"type":"transport_state"})");
    return text;
}

// The JSON library's own number writer, so that the digits are its digits.
void TransportReport::appendDouble(double value)
{
    // NaN and infinity are written as null, since JSON has no number for them.
    if (!std::isfinite(value)) {
        text.append("null");
        return;
    }
    std::array<char, 64> digits{};
    const char* end = nlohmann::detail::to_chars(digits.data(), digits.data() + digits.size(), value);
    text.append(digits.data(), static_cast<std::size_t>(end - digits.data()));
}

template <typename Integer> void TransportReport::appendInteger(Integer value)
{
    // Twenty-four characters hold any 64-bit value, which is at most 20 digits plus a sign.
    std::array<char, 24> digits{};
    const auto written = std::to_chars(digits.data(), digits.data() + digits.size(), value);
    text.append(digits.data(), static_cast<std::size_t>(written.ptr - digits.data()));
}

} // namespace Engine
