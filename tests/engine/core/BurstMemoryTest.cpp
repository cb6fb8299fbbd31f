#include <gtest/gtest.h>

#include "engine/core/BurstMemory.hpp"

using Engine::Core::BurstMemory;

namespace {

// The frames asked for while the writer was due, up to its next store.
TEST(BurstMemory, ARunWhileTheWriterIsDueIsLearnedAtTheNextStore)
{
    BurstMemory memory(8192);
    memory.noteAsked(512, false);
    memory.noteAsked(512, true);
    memory.noteAsked(512, true);
    EXPECT_EQ(memory.learned(), 0u);
    memory.endRun();
    EXPECT_EQ(memory.learned(), 1024u);
    memory.noteAsked(512, true);
    memory.endRun();
    EXPECT_EQ(memory.learned(), 1024u) << "a shorter run lowers nothing";
}

TEST(BurstMemory, RunsLongerThanTheQueueOrForgottenAreNoBursts)
{
    BurstMemory memory(1000);
    for (int read = 0; read < 3; ++read) {
        memory.noteAsked(512, true);
    }
    memory.endRun();
    EXPECT_EQ(memory.learned(), 0u);
    memory.noteAsked(512, true);
    memory.forgetRun();
    memory.endRun();
    EXPECT_EQ(memory.learned(), 0u);
}

TEST(BurstMemory, AnExpectedBurstIsKeptAsALearnedOneWithinTheQueue)
{
    BurstMemory memory(4096);
    memory.expect(2646);
    EXPECT_EQ(memory.learned(), 2646u);
    memory.expect(100000);
    EXPECT_EQ(memory.learned(), 4096u);
}

// A burst is kept for the window it was seen in and the next; then what is
// learned comes back down.
TEST(BurstMemory, ABurstIsForgottenTwoWindowsLater)
{
    BurstMemory memory(8192);
    memory.noteAsked(2048, true);
    memory.endRun();
    const auto playSteadily = [&](size_t frames) {
        for (size_t asked = 0; asked < frames; asked += 512) {
            memory.noteAsked(512, true);
            memory.endRun();
        }
    };
    playSteadily(BurstMemory::kMemoryFrames);
    EXPECT_EQ(memory.learned(), 2048u) << "forgotten within its own window's successor";
    playSteadily(BurstMemory::kMemoryFrames);
    EXPECT_EQ(memory.learned(), 512u);
}

} // namespace
