// The transport report's text is the one the dispatcher makes of the same
// message as a JSON value, byte for byte, for phases and tempos of every shape
// the JSON writer handles differently (zero, integral, tiny, long fractions).

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/TransportReport.hpp"

namespace {

using nlohmann::json;

struct Transport {
    double playheadPhase;
    std::uint64_t bpm;
};

// dump() writes keys alphabetically, so the report must emit "data" before "type", and bpm,
// is_playing, playhead_phase in that order.
json shortMessage(const Transport& transport)
{
    return {{"type", "transport_state"},
            {"data", {{"playhead_phase", transport.playheadPhase}, {"bpm", transport.bpm}, {"is_playing", true}}}};
}

class TransportReportTest : public ::testing::TestWithParam<Transport> {};

TEST_P(TransportReportTest, ShortReportIsTheJsonText)
{
    Engine::TransportReport report;
    EXPECT_EQ(report.shortText(GetParam().playheadPhase, GetParam().bpm), shortMessage(GetParam()).dump());
}

TEST_P(TransportReportTest, FullReportIsTheJsonText)
{
    Engine::TransportReport report;
    json message = shortMessage(GetParam());
    message["data"]["sample_rate"] = 44100.0;
    message["data"]["buffer_size"] = 256;
    // Sorted, the data keys run bpm, buffer_size, is_playing, playhead_phase, sample_rate, so the
    // two added fields must be interleaved with the others rather than appended.
    EXPECT_EQ(report.fullText(GetParam().playheadPhase, GetParam().bpm, 44100.0, 256), message.dump());
}

TEST(TransportReport, ReportsInTurnReuseOneBuffer)
{
    Engine::TransportReport report;
    // Only the address is kept: each later call must return text at the same address, so a
    // report's text is overwritten by the next call.
    const char* before = report.fullText(0.5, 120, 44100.0, 256).data();
    EXPECT_EQ(report.shortText(0.0029024943310657597, 1000).data(), before);
    EXPECT_EQ(report.fullText(std::numeric_limits<double>::denorm_min(), 0, 48000.5, -1).data(), before);
}

// -0.0 tests the sign of zero, and 0.1 + 0.2 is 0.30000000000000004, which needs seventeen
// significant digits.
INSTANTIATE_TEST_SUITE_P(Values, TransportReportTest,
                         ::testing::Values(Transport{0.0, 30}, Transport{0.0029024943310657597, 30},
                                           Transport{0.25537414965986395, 120}, Transport{0.5, 0},
                                           Transport{0.9999999999999999, 1000}, Transport{1e-7, 60},
                                           Transport{0.00012345, 7}, Transport{-0.0, 30},
                                           Transport{std::numeric_limits<double>::denorm_min(), 999},
                                           Transport{0.1 + 0.2, std::numeric_limits<std::uint64_t>::max()}));

} // namespace
