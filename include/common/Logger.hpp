#pragma once

// The one logging call of the system. Only Error lines are printed: they go to
// the standard error stream followed by the symbolised call stack of the code
// that logged them. Lower levels return after one comparison, so Debug and Info
// calls may stand on hot paths.

enum LogLevel : int {
    Debug = 0,
    Info = 1,
    Warn = 2,
    Error = 3,
};

// Callable from any thread; printing of a line and its call stack is serialised.
// The control characters of the formatted message are escaped (PrintableText).
// `file` may hold '/' and '\\' separators; only its base name is printed.
void logMessage(LogLevel level, const char* file, int line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

#define LOG_DEBUG(...) logMessage(LogLevel::Debug, __FILE__, __LINE__, __VA_ARGS__)
#define LOG_INFO(...) logMessage(LogLevel::Info, __FILE__, __LINE__, __VA_ARGS__)
#define LOG_WARN(...) logMessage(LogLevel::Warn, __FILE__, __LINE__, __VA_ARGS__)
#define LOG_ERROR(...) logMessage(LogLevel::Error, __FILE__, __LINE__, __VA_ARGS__)
