#pragma once

namespace Engine::Signal {

// A value travelling between ports. Signals are immutable once built and are
// shared, never copied, by every queue that receives them.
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
