/*
 * Tests Console's print functions by the exact bytes each one writes and the stream it writes them
 * on: out and outBuffered on standard output, and err, warning in yellow and invalid in red on
 * standard error. The kinds table drives two checks: the bytes, through gtest's capture, and for
 * flushed kinds, that the line is already at the file descriptor when print returns, read through
 * a pipe. The cases cover control characters escaped as backslash-x plus two hex digits, text
 * longer than Console::kComposedOnStack, and two threads printing at once without breaking each
 * other's lines.
 */
#include "common/Console.hpp"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <latch>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/TextLines.hpp"

namespace {

using TestSupport::linesOf;

using Common::Console;

enum class Stream { Output, Error };

struct Printed {
    std::string output;
    std::string error;
};

Printed capture(const std::function<void()>& print)
{
    // Both streams are captured, so a kind that writes on the wrong one shows up in the other.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    print();
    Printed printed;
    printed.error = testing::internal::GetCapturedStderr();
    printed.output = testing::internal::GetCapturedStdout();
    return printed;
}

// What reaches the descriptor of `stream` while print runs, read before
// anything else flushes: only a flushed line is there.
std::string reachedDescriptor(Stream stream, const std::function<void()>& print)
{
    // Every stdio stream is flushed first, so output buffered earlier cannot land in the pipe.
    std::fflush(nullptr);
    const int target = stream == Stream::Output ? STDOUT_FILENO : STDERR_FILENO;
    int ends[2];
    EXPECT_EQ(pipe(ends), 0);
    // The descriptor is saved, pointed at the pipe while print runs, then restored.
    const int saved = dup(target);
    dup2(ends[1], target);
    print();
    dup2(saved, target);
    close(saved);
    // With the write end closed and reads not blocking, the loop stops at the end of what print
    // wrote instead of waiting for more.
    close(ends[1]);
    fcntl(ends[0], F_SETFL, O_NONBLOCK);
    std::string reached;
    char chunk[256];
    for (ssize_t n; (n = read(ends[0], chunk, sizeof chunk)) > 0;) {
        reached.append(chunk, static_cast<std::size_t>(n));
    }
    close(ends[0]);
    return reached;
}

struct Kind {
    const char* name;
    std::function<void()> print;
    Stream stream;
    // False for outBuffered: its line may still sit in the stdio buffer when print returns, so
    // that kind is checked only through capture.
    bool flushed;
    std::string expected;
};

// One hundred characters past the stack buffer, so the composed line must grow beyond it.
const std::string kLongText(Console::kComposedOnStack + 100, 'x');

const std::vector<Kind>& kinds()
{
    static const std::vector<Kind> table = {
        {"out",
         [] {
             Console::out("Set track index for polyrhythmic sequencer: ", 3);
         },
         Stream::Output, true, "Set track index for polyrhythmic sequencer: 3\n"},
        {"out with numbers",
         [] {
             // Doubles print as a default stream prints them: -0.25 and 0.333333.
             Console::out("DebugModule Sample [", std::size_t{1}, "]: ", -0.25, " ", 1.0 / 3);
         },
         Stream::Output, true, "DebugModule Sample [1]: -0.25 0.333333\n"},
        {"outBuffered",
         [] {
             Console::outBuffered("Processing audio context in BaseModule");
         },
         Stream::Output, false, "Processing audio context in BaseModule\n"},
        {"err",
         [] {
             // The em dash passes through as its UTF-8 bytes because only control characters are
             // escaped, and 120.0f prints as 120.
             Console::err("[PolyRhythmModule] Created '", "p", "' \u2014 ", 120.0f, " BPM, ", 4, " beats");
         },
         Stream::Error, true, "[PolyRhythmModule] Created 'p' \xe2\x80\x94 120 BPM, 4 beats\n"},
        {"warning",
         [] {
             Console::warning("Warning: Ignoring BPM ", 2000, " outside 0 to ", 1000);
         },
         Stream::Error, true, "\033[33mWarning: Ignoring BPM 2000 outside 0 to 1000\033[0m\n"},
        {"invalid",
         [] {
             Console::invalid("Received invalid IPC message: ", std::string("{"));
         },
         Stream::Error, true, "\033[31mReceived invalid IPC message: {\033[0m\n"},
        {"a peer's control characters, escaped",
         [] {
             // ESC, BEL and the newline become \x1b, \x07 and \x0a, while the printable bytes
             // between them pass unchanged.
             Console::invalid("Received invalid IPC message: ", std::string("\x1b]2;owned\x07\x1b[2J\n"));
         },
         Stream::Error, true, "\033[31mReceived invalid IPC message: \\x1b]2;owned\\x07\\x1b[2J\\x0a\033[0m\n"},
        {"escaped past the stack buffer",
         [] {
             // The ESC comes after kLongText, so its escape lands past the stack buffer.
             Console::warning(kLongText, '\x1b', kLongText);
         },
         Stream::Error, true, "\033[33m" + kLongText + "\\x1b" + kLongText + "\033[0m\n"},
        {"longer than the stack buffer",
         [] {
             Console::invalid("a", kLongText, 'b', kLongText);
         },
         Stream::Error, true, "\033[31ma" + kLongText + "b" + kLongText + "\033[0m\n"},
    };
    return table;
}

} // namespace

TEST(Console, EachKindPrintsItsExactBytesOnItsStream)
{
    for (const Kind& kind : kinds()) {
        const Printed printed = capture(kind.print);
        EXPECT_EQ(kind.stream == Stream::Output ? printed.output : printed.error, kind.expected) << kind.name;
        EXPECT_EQ(kind.stream == Stream::Output ? printed.error : printed.output, "") << kind.name;
    }
}

TEST(Console, FlushedKindsReachTheirDescriptorAtOnce)
{
    for (const Kind& kind : kinds()) {
        if (kind.flushed) {
            EXPECT_EQ(reachedDescriptor(kind.stream, kind.print), kind.expected) << kind.name;
        }
    }
}

TEST(Console, LinesFromTwoThreadsStayWhole)
{
    constexpr int kLinesPerThread = 2000;
    // The err lines carry this full-buffer text plus the names, so they take the longer path while
    // the warnings stay short.
    const std::string longText(Console::kComposedOnStack, 'l');
    // Both threads start printing together, so their lines overlap in time.
    std::latch bothReady(2);
    auto printMany = [&](const char* who) {
        bothReady.arrive_and_wait();
        for (int i = 0; i < kLinesPerThread; ++i) {
            if (i % 2 == 0) {
                Console::warning("from ", who, " line ", i, " of ", kLinesPerThread);
            } else {
                Console::err(who, ' ', longText, ' ', who);
            }
        }
    };
    const Printed printed = capture([&] {
        std::thread first(printMany, "first");
        std::thread second(printMany, "second");
        first.join();
        second.join();
    });

    int lines = 0;
    for (const std::string& line : linesOf(printed.error)) {
        const bool whole = line.rfind("\033[33mfrom first line ", 0) == 0
            || line.rfind("\033[33mfrom second line ", 0) == 0 || line == "first " + longText + " first"
            || line == "second " + longText + " second";
        EXPECT_TRUE(whole) << line.substr(0, 80);
        if (line.rfind("\033[33m", 0) == 0) {
            const std::string end = " of 2000\033[0m";
            // std::min keeps substr in range for a line shorter than the ending.
            EXPECT_EQ(line.substr(line.size() - std::min(line.size(), end.size())), end) << line;
        }
        ++lines;
    }
    // 2000 lines from each thread, every one whole and none lost.
    EXPECT_EQ(lines, 2 * kLinesPerThread);
}
