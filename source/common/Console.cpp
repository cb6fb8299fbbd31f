/*
 * Builds console lines in a stream buffer that fills a fixed array on the stack and moves to a
 * heap string only when a line outgrows it. Text from outside is escaped from a given offset on,
 * and the finished line is written to standard output or standard error, flushed only when asked.
 */
#include "common/Console.hpp"

#include <cstring>
#include <iostream>
#include <utility>

#include "common/PrintableText.hpp"

namespace Common {

Console::LineBuffer::LineBuffer()
{
    // Writes go straight into the stack array until it is full; overflow or xsputn then spill to
    // the heap.
    setp(onStack, onStack + sizeof onStack);
}

std::string_view Console::LineBuffer::text() const
{
    if (spilled) {
        return onHeap;
    }
    return {pbase(), static_cast<std::size_t>(pptr() - pbase())};
}

void Console::LineBuffer::makePrintableFrom(std::size_t start)
{
    const std::string_view written = text();
    // Bytes before start are kept unescaped; when the rest is already printable nothing is copied.
    if (isPrintable(written.substr(start))) {
        return;
    }
    std::string escaped(written.substr(0, start));
    escaped += printable(written.substr(start));
    onHeap = std::move(escaped);
    // Clearing the put area makes later writes append to the escaped heap text instead of the
    // stack array.
    setp(nullptr, nullptr);
    spilled = true;
}

Console::LineBuffer::int_type Console::LineBuffer::overflow(int_type c)
{
    if (traits_type::eq_int_type(c, traits_type::eof())) {
        // EOF stores nothing; not_eof tells the stream the call succeeded.
        return traits_type::not_eof(c);
    }
    if (!spilled) {
        moveToHeap();
    }
    onHeap.push_back(traits_type::to_char_type(c));
    return c;
}

std::streamsize Console::LineBuffer::xsputn(const char* s, std::streamsize n)
{
    // A block that fits the stack array's free room is copied in whole: 10 bytes with 12 free stay
    // there, 13 move the line to the heap.
    if (!spilled && n <= epptr() - pptr()) {
        std::memcpy(pptr(), s, static_cast<std::size_t>(n));
        pbump(static_cast<int>(n));
        return n;
    }
    if (!spilled) {
        moveToHeap();
    }
    onHeap.append(s, static_cast<std::size_t>(n));
    return n;
}

// From here on every character goes through overflow or xsputn to the heap.
void Console::LineBuffer::moveToHeap()
{
    onHeap.assign(pbase(), pptr());
    setp(nullptr, nullptr);
    spilled = true;
}

const char* Console::colourStart(Colour colour)
{
    switch (colour) {
    case Colour::Yellow:
        return "\033[33m";
    case Colour::Red:
        return "\033[31m";
    case Colour::None:
        break;
    }
    return "";
}

const char* Console::colourEnd(Colour colour)
{
    // A coloured line ends with the reset sequence so the colour does not run into later output.
    return colour == Colour::None ? "" : "\033[0m";
}

void Console::write(Stream stream, std::string_view line, Flush flush)
{
    std::ostream& target = stream == Stream::Output ? std::cout : std::cerr;
    target.write(line.data(), static_cast<std::streamsize>(line.size()));
    if (flush == Flush::Now) {
        target.flush();
    }
}

} // namespace Common
