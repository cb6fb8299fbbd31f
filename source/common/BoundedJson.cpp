#include "common/BoundedJson.hpp"

#include <string>

namespace Common {
namespace {

// Brackets outside strings are the nesting of a valid text; an invalid one
// fails in the parser, so nothing else needs telling apart here.
void refuseDeepNesting(std::string_view text)
{
    std::size_t depth = 0;
    bool inString = false;
    for (std::size_t index = 0; index < text.size(); ++index) {
        const char character = text[index];
        if (inString) {
            if (character == '\\') {
                ++index;
            } else if (character == '"') {
                inString = false;
            }
            continue;
        }
        switch (character) {
        case '"':
            inString = true;
            break;
        case '[':
        case '{':
            if (++depth > kMaxJsonDepth) {
                throw nlohmann::json::parse_error::create(
                    101, index + 1, "nesting deeper than " + std::to_string(kMaxJsonDepth) + " levels", nullptr);
            }
            break;
        case ']':
        case '}':
            if (depth > 0) {
                --depth;
            }
            break;
        default:
            break;
        }
    }
}

} // namespace

nlohmann::json parseBoundedJson(std::string_view text, SyntaxErrors syntaxErrors)
{
    refuseDeepNesting(text);
    return nlohmann::json::parse(text, nullptr, syntaxErrors == SyntaxErrors::Thrown, false);
}

} // namespace Common
