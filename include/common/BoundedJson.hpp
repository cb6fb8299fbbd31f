#pragma once

#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

// The one way JSON from outside is read: project, presets, instruments and
// messages alike. The parser descends one level of the call stack, and the
// value one level of nodes, per level of nesting, so a small file of brackets
// could hold any amount of memory or overflow the stack: a text nested deeper
// than kMaxJsonDepth is refused before it is parsed.
namespace Common {

// Deep enough for every file and message the program writes (a project file
// nests about ten levels).
inline constexpr std::size_t kMaxJsonDepth = 64;

enum class SyntaxErrors {
    Thrown, // as nlohmann::json::parse_error
    Discarded, // a malformed text gives the discarded value, as json::parse does without exceptions
};

// nlohmann::json::parse without comments. A text nested deeper than
// kMaxJsonDepth always throws nlohmann::json::parse_error, whatever
// `syntaxErrors` says, so that the line that refuses it can give the reason.
nlohmann::json parseBoundedJson(std::string_view text, SyntaxErrors syntaxErrors = SyntaxErrors::Thrown);

} // namespace Common
