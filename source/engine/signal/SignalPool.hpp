#pragma once

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

namespace Engine::Signal {

// Signals made once and sent again and again, so that a module sending a
// signal per note allocates nothing: a signal is handed out again once
// nothing but the pool holds it (every queue took it, no port keeps it as its
// last signal). When every signal is still held, one more is made and kept.
// A copy of the pool makes signals of its own. Engine main thread only.
template <typename Signal> class SignalPool {
public:
    explicit SignalPool(size_t count) { grow(count); }
    SignalPool(const SignalPool& other) { grow(other.signals.size()); }
    SignalPool& operator=(const SignalPool&) { return *this; }

    // A signal held by the pool alone, set from `values` (Signal::set).
    template <typename... Values> const std::shared_ptr<Signal>& take(Values&&... values)
    {
        for (size_t looked = 0; looked < signals.size(); ++looked) {
            next = (next + 1) % signals.size();
            if (signals[next].use_count() == 1) {
                return setOne(next, std::forward<Values>(values)...);
            }
        }
        grow(1);
        next = signals.size() - 1;
        return setOne(next, std::forward<Values>(values)...);
    }

private:
    void grow(size_t count)
    {
        for (size_t i = 0; i < count; ++i) {
            signals.push_back(std::make_shared<Signal>());
        }
    }

    template <typename... Values> const std::shared_ptr<Signal>& setOne(size_t index, Values&&... values)
    {
        signals[index]->set(std::forward<Values>(values)...);
        return signals[index];
    }

    std::vector<std::shared_ptr<Signal>> signals;
    size_t next = 0;
};

} // namespace Engine::Signal
