/*
 * Checks that an AudioWaveEvent dispatched through its IEvent base calls onAudioWave once with the
 * first min(count, size) samples, the same number getCount reports; RecordingHandler keeps a copy
 * of each delivery.
 */
#include "common/AudioWaveEvent.hpp"

#include <vector>

#include <gtest/gtest.h>

namespace {

class RecordingHandler : public Common::IEventHandler {
public:
    void onAudioWave(const double* samples, std::size_t count) override
    {
        received.assign(samples, samples + count);
        calls++;
    }

    std::vector<double> received;
    int calls = 0;
};

} // namespace

TEST(AudioWaveEvent, DeliversItsSamplesThroughTheHandler)
{
    struct Case {
        std::vector<double> samples;
        std::size_t count;
        std::vector<double> expected;
    };
    const Case cases[] = {
        {{0.5, -0.25, 1.0}, 3, {0.5, -0.25, 1.0}},
        {{0.5, -0.25, 1.0}, 2, {0.5, -0.25}},
        // A count beyond the copy is cut, so the handler never reads past it.
        {{0.5, -0.25}, 512, {0.5, -0.25}},
        {{}, 4, {}},
    };
    for (const Case& c : cases) {
        Common::AudioWaveEvent event(c.samples, c.count);
        RecordingHandler handler;
        // Dispatching through the base reference puts the virtual dispatch under test.
        Common::IEvent& asEvent = event;
        asEvent.dispatch(handler);
        EXPECT_EQ(handler.calls, 1);
        EXPECT_EQ(handler.received, c.expected);
        EXPECT_EQ(event.getCount(), c.expected.size());
    }
}
