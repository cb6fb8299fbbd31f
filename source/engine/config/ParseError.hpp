#pragma once

#include <stdexcept>
#include <string>

namespace Engine::Config {

// Raised for an instrument file that cannot be read or holds a value the
// engine cannot use. The message always starts with "ParseError: ".
class ParseError : public std::runtime_error {
public:
    explicit ParseError(const std::string& text);
};

} // namespace Engine::Config
