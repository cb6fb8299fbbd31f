// One-way latency and sustained throughput of a shared-memory channel with
// its reader thread running, for 200-byte texts.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <boost/interprocess/shared_memory_object.hpp>

#include "ipc/SharedMemory/SharedMemory.hpp"
#include "support/TestSegments.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// Every message is padded to exactly this many bytes, so latency and throughput are measured at a
// fixed size.
constexpr std::size_t kTextSize = 200;

// A receiving end with its reader thread and a sending end on a private segment.
struct Channel {
    // name is declared first, so it is initialised before receiver and sender, which both open the
    // same uniquely named segment under different roles.
    Channel() : name(TestSupport::uniqueSegmentName("channel_bench")), receiver(name, "audio"), sender(name, "gui")
    {
        // Started before any send, so popMessage has a thread filling the inbox.
        receiver.startReaderThread();
    }
    ~Channel()
    {
        // The reader is stopped before the segment is removed, so it no longer reads memory that
        // is going away.
        receiver.stopReaderThread();
        boost::interprocess::shared_memory_object::remove(name.c_str());
    }

    std::string name;
    IPC::SharedMemory receiver;
    IPC::SharedMemory sender;
};

// "<sequence number>:" padded to kTextSize bytes.
std::string numberedText(std::uint64_t sequence)
{
    // For example, sequence 42 gives "42:" followed by 197 'x' characters.
    std::string text = std::to_string(sequence) + ":";
    text.resize(kTextSize, 'x');
    return text;
}

std::uint64_t sequenceOf(const std::string& text)
{
    // Reads the digits before the colon; text without leading digits makes stoull throw.
    return std::stoull(text.substr(0, text.find(':')));
}

// Time from send until popMessage returns the text, one message in flight.
void BM_ChannelLatency(benchmark::State& state)
{
    Channel channel;
    std::vector<double> latenciesUs;
    std::uint64_t sequence = 0;
    std::uint64_t lostOrReordered = 0;
    for (auto _ : state) {
        const std::string text = numberedText(sequence);
        // The clock starts before send, so the measured latency includes the sending side.
        const auto start = Clock::now();
        if (!channel.sender.send(text)) {
            ++lostOrReordered;
            // A refused send counts as lost. The sequence is not advanced, so the same number is
            // sent again next iteration, and no iteration time is recorded.
            continue;
        }
        std::optional<std::string> received;
        // With only one message in flight, the first text popped should be the one just sent; the
        // wait yields instead of sleeping to keep wake-up delay small.
        while (!(received = channel.receiver.popMessage())) {
            std::this_thread::yield();
        }
        const auto elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(elapsed);
        latenciesUs.push_back(elapsed * 1e6);
        lostOrReordered += (*received != text) ? 1 : 0;
        ++sequence;
    }
    // Partial sort that places the median at index size/2; with 20000 samples that is element
    // 10000.
    std::nth_element(latenciesUs.begin(), latenciesUs.begin() + latenciesUs.size() / 2, latenciesUs.end());
    state.counters["median_us"] = latenciesUs.empty() ? 0.0 : latenciesUs[latenciesUs.size() / 2];
    state.counters["lost_or_reordered"] = static_cast<double>(lostOrReordered);
}
// Manual time makes the reported time the measured send-to-pop latency only.
BENCHMARK(BM_ChannelLatency)->UseManualTime()->Iterations(20000)->Unit(benchmark::kMicrosecond);

// Sender sends back to back while a consumer thread drains the inbox and
// checks that every text arrives once and in order.
void BM_ChannelThroughput(benchmark::State& state)
{
    constexpr std::uint64_t kBatch = 20000;
    Channel channel;
    std::uint64_t dropped = 0;
    std::uint64_t outOfOrder = 0;
    std::uint64_t delivered = 0;
    for (auto _ : state) {
        // Written by the consumer and read only after join.
        std::atomic<std::uint64_t> received{0};
        std::thread consumer([&] {
            // expected advances on every popped text, even one out of order, so the consumer stops
            // after exactly kBatch messages. outOfOrder is touched only by this thread until join.
            for (std::uint64_t expected = 0; expected < kBatch;) {
                if (const std::optional<std::string> text = channel.receiver.popMessage()) {
                    outOfOrder += sequenceOf(*text) != expected ? 1 : 0;
                    ++expected;
                    received = expected;
                } else {
                    std::this_thread::yield();
                }
            }
        });
        for (std::uint64_t sequence = 0; sequence < kBatch; ++sequence) {
            const std::string text = numberedText(sequence);
            // A full inbox makes send fail, so it is retried until accepted; each failure counts
            // as a send timeout.
            while (!channel.sender.send(text)) {
                ++dropped;
            }
        }
        consumer.join();
        // Summed over the five iterations; a clean run delivers 5 × 20000 = 100000.
        delivered += received;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(delivered));
    state.counters["messages_per_second"]
        = benchmark::Counter(static_cast<double>(delivered), benchmark::Counter::kIsRate);
    state.counters["send_timeouts"] = static_cast<double>(dropped);
    state.counters["out_of_order"] = static_cast<double>(outOfOrder);
}
BENCHMARK(BM_ChannelThroughput)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace
