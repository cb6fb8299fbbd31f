#include "common/Logger.hpp"

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>

#include "common/PrintableText.hpp"

namespace {

constexpr LogLevel kLowestPrintedLevel = LogLevel::Error;
constexpr int kMaxFrames = 8;
// Frames captured beyond those shown: the logger's own and any below it.
constexpr int kSpareFrames = 3;
constexpr std::size_t kMessageBufferSize = 256;
// Room for a whole message with every byte escaped.
constexpr std::size_t kShownBufferSize = 4 * kMessageBufferSize;

const char* const kLevelLabels[] = {
    "\033[34mDEBUG\033[0m",
    "\033[32mINFO\033[0m",
    "\033[33mWARN\033[0m",
    "\033[31mERROR\033[0m",
};

std::once_flag symbolLookupReady;
std::mutex printMutex;

// The demangler's output buffer, reused between lines (guarded by printMutex),
// so printing a call stack allocates only while a name longer than any before
// it is demangled.
char* demangleBuffer = nullptr;
std::size_t demangleBufferSize = 0;

const char* baseName(const char* path)
{
    const char* base = path;
    for (const char* c = path; *c != '\0'; ++c) {
        if (*c == '/' || *c == '\\') {
            base = c + 1;
        }
    }
    return base;
}

const char* labelOf(LogLevel level)
{
    const int index = static_cast<int>(level);
    return index >= 0 && index <= 3 ? kLevelLabels[index] : kLevelLabels[LogLevel::Debug];
}

// The first backtrace() of a process loads the unwinder; do it once, up front.
void setUpSymbolLookup()
{
    void* frame[1];
    backtrace(frame, 1);
}

// The readable name of the function holding address, or nullptr.
const char* functionName(void* address)
{
    Dl_info info{};
    if (dladdr(address, &info) == 0 || info.dli_sname == nullptr) {
        return nullptr;
    }
    int status = 0;
    std::size_t size = demangleBufferSize;
    char* demangled = abi::__cxa_demangle(info.dli_sname, demangleBuffer, &size, &status);
    if (status != 0 || demangled == nullptr) {
        return info.dli_sname;
    }
    demangleBuffer = demangled;
    demangleBufferSize = size > demangleBufferSize ? size : demangleBufferSize;
    return demangled;
}

// The index of the first frame above logMessage's own. A sanitizer's
// interceptor of backtrace() may add a frame below it, so it is looked for.
int firstFrameAboveLogger(void* const* frames, int count)
{
    for (int i = 0; i < count && i < kSpareFrames; ++i) {
        Dl_info info{};
        if (dladdr(frames[i], &info) != 0 && info.dli_saddr == reinterpret_cast<void*>(&logMessage)) {
            return i + 1;
        }
    }
    return count > 0 ? 1 : 0;
}

void printCallStack(void* const* frames, int count)
{
    std::fputs("  \xe2\x94\x94\xe2\x94\x80 Callstack:\n", stderr);
    for (int i = 0; i < count; ++i) {
        if (const char* name = functionName(frames[i])) {
            std::fprintf(stderr, "     [%d] %s\n", i, name);
        } else {
            std::fprintf(stderr, "     [%d] 0x%016" PRIxPTR "\n", i, reinterpret_cast<std::uintptr_t>(frames[i]));
        }
    }
}

} // namespace

void logMessage(LogLevel level, const char* file, int line, const char* format, ...)
{
    if (static_cast<int>(level) < static_cast<int>(kLowestPrintedLevel)) {
        return;
    }

    char message[kMessageBufferSize];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    // The arguments may hold text from outside: it must not act on the terminal.
    char shown[kShownBufferSize];
    Common::printableInto(message, shown, sizeof shown);

    std::lock_guard<std::mutex> lock(printMutex);
    std::fprintf(stderr, "[%s] %s:%d | %s\n", labelOf(level), baseName(file), line, shown);

    std::call_once(symbolLookupReady, setUpSymbolLookup);
    void* frames[kMaxFrames + kSpareFrames];
    const int captured = backtrace(frames, kMaxFrames + kSpareFrames);
    const int first = firstFrameAboveLogger(frames, captured);
    printCallStack(frames + first, std::min(captured - first, kMaxFrames));
}
