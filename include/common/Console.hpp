#pragma once

#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>

namespace Common {

// The system's own console lines, besides the logger's. Each call prints one
// line: its parts are streamed with the standard streams' default formatting
// (numbers as `std::cout << value` prints them), the line end is added, and the
// whole line reaches its stream in a single write, so lines printed from
// different threads never mix. Callable from any thread; a line of up to
// kComposedOnStack bytes is composed without allocating. The parts may hold
// text from outside: their control characters are escaped (PrintableText),
// so only the colours that Console adds itself act on the terminal.
class Console {
public:
    static constexpr std::size_t kComposedOnStack = 512;

    // A plain line on the standard output, flushed.
    template <typename... Parts> static void out(const Parts&... parts)
    {
        print(Stream::Output, Colour::None, Flush::Now, parts...);
    }

    // A plain line on the standard output, left in the stream's buffer.
    template <typename... Parts> static void outBuffered(const Parts&... parts)
    {
        print(Stream::Output, Colour::None, Flush::Later, parts...);
    }

    // A plain line on the standard error stream.
    template <typename... Parts> static void err(const Parts&... parts)
    {
        print(Stream::Error, Colour::None, Flush::Now, parts...);
    }

    // A recoverable oddity: a yellow line on the standard error stream.
    template <typename... Parts> static void warning(const Parts&... parts)
    {
        print(Stream::Error, Colour::Yellow, Flush::Now, parts...);
    }

    // An invalid message or index: a red line on the standard error stream.
    template <typename... Parts> static void invalid(const Parts&... parts)
    {
        print(Stream::Error, Colour::Red, Flush::Now, parts...);
    }

private:
    enum class Stream { Output, Error };
    enum class Colour { None, Yellow, Red };
    enum class Flush { Now, Later };

    // The text of one line being composed: in a buffer on the caller's stack,
    // moved to the heap only when the line outgrows it.
    class LineBuffer final : public std::streambuf {
    public:
        LineBuffer();
        LineBuffer(const LineBuffer&) = delete;
        LineBuffer& operator=(const LineBuffer&) = delete;

        std::string_view text() const;
        // Escapes the control characters of what was written from `start` on.
        void makePrintableFrom(std::size_t start);

    private:
        int_type overflow(int_type c) override;
        std::streamsize xsputn(const char* s, std::streamsize n) override;
        void moveToHeap();

        char onStack[kComposedOnStack];
        std::string onHeap;
        bool spilled = false;
    };

    template <typename... Parts> static void print(Stream stream, Colour colour, Flush flush, const Parts&... parts)
    {
        LineBuffer buffer;
        std::ostream line(&buffer);
        line << colourStart(colour);
        const std::size_t partsStart = buffer.text().size();
        (line << ... << parts);
        buffer.makePrintableFrom(partsStart);
        line << colourEnd(colour) << '\n';
        write(stream, buffer.text(), flush);
    }

    static const char* colourStart(Colour colour);
    static const char* colourEnd(Colour colour);
    static void write(Stream stream, std::string_view line, Flush flush);
};

} // namespace Common
