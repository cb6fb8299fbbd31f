#pragma once

namespace Engine::Signal {

// A value travelling between ports. Signals are shared, never copied, by every
// queue that receives them, and never change while anyone but their maker
// holds them: a module rewrites a block it sent only once every queue, port
// and reader has let go of it (BlockRecycler).
class ISignal {
public:
    virtual ~ISignal() = default;

    // A SignalType code.
    virtual int getType() const { return type; }

protected:
    explicit ISignal(int type) : type(type) {}

private:
    int type;
};

} // namespace Engine::Signal
