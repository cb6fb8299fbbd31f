/*
 * Checks a recycler that hands out signal blocks: take(n) sizes a block to n values and returns
 * something that can be indexed to write into it, and taken() gives the shared pointer to the
 * block last taken. A block is reused while the recycler holds its only reference. A block that is
 * held elsewhere keeps its values, and another block is used instead. A copied recycler starts
 * with no block taken.
 */
#include <gtest/gtest.h>

#include <memory>

#include "engine/signal/AudioSignal.hpp"
#include "engine/signal/BlockRecycler.hpp"
#include "engine/signal/ControlSignal.hpp"

namespace {

using Engine::Signal::AudioSignal;
using Engine::Signal::BlockRecycler;

TEST(BlockRecycler, ReusesABlockOnceNothingElseHoldsIt)
{
    BlockRecycler<AudioSignal> recycler;
    // take returns writable storage, and index 0 of the new block gets 1.0.
    recycler.take(8)[0] = 1.0;
    const AudioSignal* first = recycler.taken().get();
    EXPECT_EQ(recycler.taken()->getSampleCount(), 8u);

    recycler.take(8);
    // The recycler is the only holder of the first block, so the next take hands out the same
    // block.
    EXPECT_EQ(recycler.taken().get(), first) << "nobody took the first block";
    // A larger size still reuses that block, which is resized to 16, as both the sample count and
    // the view report.
    recycler.take(16);
    EXPECT_EQ(recycler.taken().get(), first);
    EXPECT_EQ(recycler.taken()->getSampleCount(), 16u);
    EXPECT_EQ(recycler.taken()->view().size(), 16u);
}

TEST(BlockRecycler, NeverRewritesABlockHeldElsewhere)
{
    BlockRecycler<AudioSignal> recycler;
    recycler.take(4)[0] = 1.0;
    // Keeping a copy of the pointer marks this block as held elsewhere.
    const std::shared_ptr<AudioSignal> sent = recycler.taken();

    recycler.take(4)[0] = 2.0;
    const std::shared_ptr<AudioSignal> second = recycler.taken();
    EXPECT_NE(second, sent);
    // The held block still has the 1.0 written before the second take.
    EXPECT_EQ(sent->view()[0], 1.0);

    // Both held: a new block takes the place of one of them.
    recycler.take(4)[0] = 3.0;
    EXPECT_NE(recycler.taken(), sent);
    EXPECT_NE(recycler.taken(), second);
    EXPECT_EQ(sent->view()[0], 1.0);
    EXPECT_EQ(second->view()[0], 2.0);
}

TEST(BlockRecycler, TwoBlocksAlternateWhileEachIsHeldForOnePass)
{
    BlockRecycler<AudioSignal> recycler;
    std::shared_ptr<AudioSignal> heldUntilNextPass;
    const AudioSignal* blocks[4] = {};
    // Each pass keeps only the newest block and drops the one from the pass before, so passes 0
    // and 2 share a block, passes 1 and 3 share the other, and neighbouring passes differ.
    for (int pass = 0; pass < 4; ++pass) {
        recycler.take(4);
        heldUntilNextPass = recycler.taken();
        blocks[pass] = heldUntilNextPass.get();
    }
    EXPECT_NE(blocks[0], blocks[1]);
    EXPECT_EQ(blocks[0], blocks[2]);
    EXPECT_EQ(blocks[1], blocks[3]);
}

TEST(BlockRecycler, ACopyHasNoBlocksOfItsOwn)
{
    BlockRecycler<Engine::Signal::ControlSignal> recycler;
    recycler.take(3)[2] = 0.5;
    const BlockRecycler<Engine::Signal::ControlSignal> copy(recycler);
    // The copy has taken nothing, while the original keeps its block and its values.
    EXPECT_EQ(copy.taken(), nullptr);
    EXPECT_EQ(recycler.taken()->getValues().size(), 3u);
    EXPECT_EQ(recycler.taken()->getValues()[2], 0.5);
}

} // namespace
