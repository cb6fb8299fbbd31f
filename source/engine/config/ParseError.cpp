/*
 * Builds ParseError's message by prefixing the given text with "ParseError: ".
 */
#include "engine/config/ParseError.hpp"

namespace Engine::Config {

ParseError::ParseError(const std::string& text) : std::runtime_error("ParseError: " + text) {}

} // namespace Engine::Config
