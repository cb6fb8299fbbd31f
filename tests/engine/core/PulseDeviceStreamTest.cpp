#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "engine/core/PulseDeviceStream.hpp"
#include "support/CapturedStderr.hpp"
#include "support/ScopedVariable.hpp"

using Engine::Core::PulseDeviceStream;

namespace {

// The server's buffer is kept within 1 to 2,000 ms: a value outside is the
// nearest limit, one that is no number the default, each said in one line;
// the variable the client library reads is set to the value used.
TEST(PulseDeviceStream, TheServersBufferIsKeptWithinItsRange)
{
    struct Case {
        const char* given;
        long used;
        bool said;
    };
    for (const Case& setting :
         {Case{"-1", 1, true}, Case{"0", 1, true}, Case{"abc", 40, true}, Case{"2001", 2000, true},
          Case{"99999999", 2000, true}, Case{"99999999999999999999999", 2000, true}, Case{"", 40, true},
          Case{"12ms", 40, true}, Case{"1", 1, false}, Case{"2000", 2000, false}, Case{"100", 100, false}}) {
        const TestSupport::ScopedVariable latency(PulseDeviceStream::kServerLatencyVariable, setting.given);
        std::string printed;
        long used = 0;
        {
            const TestSupport::CapturedStderr captured;
            used = PulseDeviceStream::settleServerLatencyMilliseconds();
            printed = captured.text();
        }
        EXPECT_EQ(used, setting.used) << setting.given;
        EXPECT_EQ(std::string(std::getenv(PulseDeviceStream::kServerLatencyVariable)), std::to_string(setting.used))
            << setting.given;
        const auto lines = static_cast<size_t>(std::count(printed.begin(), printed.end(), '\n'));
        EXPECT_EQ(lines, setting.said ? 1u : 0u) << setting.given << ": " << printed;
        if (setting.said) {
            EXPECT_NE(printed.find("PULSE_LATENCY_MSEC"), std::string::npos) << printed;
        }
    }
}

TEST(PulseDeviceStream, UnsetTheServersBufferIsFortyMilliseconds)
{
    const TestSupport::ScopedVariable latency(PulseDeviceStream::kServerLatencyVariable, "40");
    unsetenv(PulseDeviceStream::kServerLatencyVariable);
    EXPECT_EQ(PulseDeviceStream::settleServerLatencyMilliseconds(), 40);
    EXPECT_EQ(std::string(std::getenv(PulseDeviceStream::kServerLatencyVariable)), "40");
}

} // namespace
