#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

// The readers every message handler uses for the values of a message's data.
// Numbers are read leniently, strings and booleans strictly. A value of the
// wrong JSON type, or a number outside the target type's range, raises
// nlohmann::json::type_error; a required key that is absent raises
// nlohmann::json::out_of_range (both derive from nlohmann::json::exception).
namespace Common {

using nlohmann::json;

// The value of a required key (json::at): absent key or non-object data throws.
const json& requireKey(const json& data, const std::string& key);
// The value of an optional key, or nullptr when data is not an object or lacks it.
const json* findKey(const json& data, const std::string& key);
// The value of a required key that must be an array: absent as requireKey,
// any other type raises the type error.
const json& requireArray(const json& data, const std::string& key);

// The type error 302 "type must be <expected>, but is <type name>" that the
// readers raise, for checks of their own.
[[noreturn]] void throwTypeError(const json& value, const std::string& expected);

// A value as the message carried it, for the lines that refuse it: -1 stays
// "-1" whatever type the handler reads it as.
std::string textAsSent(const json& value);

// 32-bit int: integers, floating-point numbers cut toward zero, booleans as 0/1.
int readInt(const json& value);
// 64-bit signed: any number (fractions cut toward zero); booleans are refused.
std::int64_t readInt64(const json& value);
// 64-bit unsigned: any number >= 0 (fractions cut toward zero); booleans refused.
std::uint64_t readUInt64(const json& value);
// Double: any number; booleans are refused.
double readDouble(const json& value);
// Float: any number within float's range; booleans are refused.
float readFloat(const json& value);
// String: only a JSON string.
std::string readString(const json& value);
// Boolean: only true or false.
bool readBool(const json& value);

// The same reads of a required key of an object.
int readInt(const json& data, const std::string& key);
std::int64_t readInt64(const json& data, const std::string& key);
std::uint64_t readUInt64(const json& data, const std::string& key);
double readDouble(const json& data, const std::string& key);
float readFloat(const json& data, const std::string& key);
std::string readString(const json& data, const std::string& key);
bool readBool(const json& data, const std::string& key);

} // namespace Common
