#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace TestSupport {

// Sets an environment variable for a scope, then puts back what was there.
class ScopedVariable {
public:
    ScopedVariable(const char* variable, const std::string& value) : name(variable)
    {
        if (const char* current = std::getenv(name)) {
            previous = current;
        }
        setenv(name, value.c_str(), 1);
    }
    ~ScopedVariable()
    {
        if (previous) {
            setenv(name, previous->c_str(), 1);
        } else {
            unsetenv(name);
        }
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* name;
    std::optional<std::string> previous;
};

} // namespace TestSupport
