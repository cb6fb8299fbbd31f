#pragma once

// Replaces the program's logger in the one test binary that includes this
// header (include it from exactly one file): every line, of every level, is
// kept formatted as "LEVEL message" instead of printed, so tests can read the
// Info lines that the real logger drops. The linker then takes this
// definition and leaves the library's out.

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "common/Logger.hpp"

namespace TestSupport {

inline std::vector<std::string>& loggedLines()
{
    static std::vector<std::string> lines;
    return lines;
}

// The lines that contain `part`, in order.
inline std::vector<std::string> loggedLinesWith(const std::string& part)
{
    std::vector<std::string> found;
    for (const std::string& line : loggedLines()) {
        if (line.find(part) != std::string::npos) {
            found.push_back(line);
        }
    }
    return found;
}

} // namespace TestSupport

void logMessage(LogLevel level, const char* /*file*/, int /*line*/, const char* format, ...)
{
    static const char* const labels[] = {"DEBUG", "INFO", "WARN", "ERROR"};
    char message[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    TestSupport::loggedLines().push_back(std::string(labels[static_cast<int>(level) & 3]) + " " + message);
}
