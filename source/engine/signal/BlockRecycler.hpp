#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <type_traits>
#include <vector>

namespace Engine::Signal {

// The blocks a module sends, kept by the module and rewritten in place once
// nothing else holds them, so that a steady pass allocates nothing. A block
// that anyone else still holds (a queue, a port as its last signal, a reader,
// a voice's mix list) is never touched: the other block is taken, or a new
// one made in its place. Two are enough for a chain of modules each sending
// one block per pass, even when the block passes on through a collector whose
// port keeps it as its last signal until the next pass. A module's copy
// starts with no blocks of its own. Engine main thread only.
template <typename Block> class BlockRecycler {
public:
    BlockRecycler() = default;
    BlockRecycler(const BlockRecycler&) {}
    BlockRecycler& operator=(const BlockRecycler&) { return *this; }

    // A block of `count` values for the caller to fill, held by this recycler
    // alone; its former values are left as they were. The block taken last
    // time is preferred, so a module whose block is always let go of in time
    // keeps to one.
    double* take(size_t count)
    {
        size_t slot = last;
        if (!isFree(slot)) {
            slot = 1 - slot;
        }
        if (!isFree(slot)) {
            blocks[slot] = makeBlock(count);
        }
        last = slot;
        return blocks[slot]->rewrite(count);
    }

    // The block handed out by the last take, to send.
    const std::shared_ptr<Block>& taken() const { return blocks[last]; }

private:
    bool isFree(size_t slot) const { return blocks[slot] && blocks[slot].use_count() == 1; }

    static std::shared_ptr<Block> makeBlock(size_t count)
    {
        if constexpr (std::is_constructible_v<Block, std::vector<double>, size_t>) {
            return std::make_shared<Block>(std::vector<double>(count), count);
        } else {
            return std::make_shared<Block>(std::vector<double>(count));
        }
    }

    std::array<std::shared_ptr<Block>, 2> blocks;
    size_t last = 0;
};

} // namespace Engine::Signal
