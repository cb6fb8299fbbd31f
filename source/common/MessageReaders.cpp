/*
 * Reads typed values out of parsed JSON messages and raises the JSON library's type_error with id
 * 302 when a value has the wrong kind or does not fit the requested C++ type. Each keyed reader
 * finds its value through requireKey and passes it to the matching single-value reader. The
 * integer readers share numberAs, which checks the range before any conversion. findKey is the
 * lookup that does not throw, for optional fields.
 */
#include "common/MessageReaders.hpp"

#include <cmath>
#include <limits>
#include <utility>

namespace Common {
namespace {

[[noreturn]] void throwOutOfRange(const json& value, const char* target)
{
    // Uses the same id 302 as throwTypeError, so callers see one error kind for a wrong type and
    // for a number that does not fit.
    throw json::type_error::create(302, "number " + value.dump() + " is out of range for " + target, &value);
}

// A JSON number as integer type T, fractions cut toward zero; outside T's range
// (or not finite) it raises the type error instead of an undefined conversion.
template <typename T> T numberAs(const json& value, const char* target)
{
    // std::in_range compares across signedness without wrapping: for int, an unsigned 3000000000
    // is refused instead of turning negative.
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (std::in_range<T>(number)) {
            return static_cast<T>(number);
        }
    } else if (value.is_number_integer()) {
        const auto number = value.get<std::int64_t>();
        if (std::in_range<T>(number)) {
            return static_cast<T>(number);
        }
    } else if (value.is_number_float()) {
        const double truncated = std::trunc(value.get<double>());
        // Both bounds are powers of two, exact in a double.
        const double lowest = static_cast<double>(std::numeric_limits<T>::min());
        // For int, digits is 31, so the truncated value must lie in -2147483648 up to but not
        // including 2147483648. Then 2147483647.9 passes as 2147483647 and -0.5 gives 0. NaN fails
        // both comparisons and infinities fail one, so neither is converted.
        const double beyondHighest = std::ldexp(1.0, std::numeric_limits<T>::digits);
        if (truncated >= lowest && truncated < beyondHighest) {
            return static_cast<T>(truncated);
        }
    } else {
        // Strings, null, booleans, arrays and objects get the type error, not the range error.
        throwTypeError(value, "number");
    }
    // Reached only when a numeric value failed its range check.
    throwOutOfRange(value, target);
}

} // namespace

void throwTypeError(const json& value, const std::string& expected)
{
    throw json::type_error::create(302, "type must be " + expected + ", but is " + value.type_name(), &value);
}

std::string textAsSent(const json& value)
{
    return value.dump();
}

const json& requireKey(const json& data, const std::string& key)
{
    // json::at throws both when data is not an object and when the key is absent.
    return data.at(key);
}

const json& requireArray(const json& data, const std::string& key)
{
    const json& value = requireKey(data, key);
    if (!value.is_array()) {
        throwTypeError(value, "array");
    }
    return value;
}

const json* findKey(const json& data, const std::string& key)
{
    // Unlike requireKey, a value that is not an object gives nullptr instead of an error, so
    // optional fields can be probed on any value.
    if (!data.is_object()) {
        return nullptr;
    }
    const auto found = data.find(key);
    return found == data.end() ? nullptr : &*found;
}

int readInt(const json& value)
{
    // Only readInt also accepts booleans, as 1 or 0. readInt64 and readUInt64 send them to the
    // type error in numberAs.
    if (value.is_boolean()) {
        return value.get<bool>() ? 1 : 0;
    }
    return numberAs<int>(value, "int");
}

std::int64_t readInt64(const json& value)
{
    return numberAs<std::int64_t>(value, "int64");
}

std::uint64_t readUInt64(const json& value)
{
    return numberAs<std::uint64_t>(value, "uint64");
}

double readDouble(const json& value)
{
    if (!value.is_number()) {
        throwTypeError(value, "number");
    }
    // Any numeric kind is accepted, and integers convert to the nearest double, so very large
    // 64-bit values can lose low digits.
    return value.get<double>();
}

float readFloat(const json& value)
{
    const double number = readDouble(value);
    // Infinities and NaN pass through unchanged. Only finite values beyond float's largest
    // magnitude, such as 1e39, are refused.
    if (std::isfinite(number) && std::fabs(number) > static_cast<double>(std::numeric_limits<float>::max())) {
        throwOutOfRange(value, "float");
    }
    return static_cast<float>(number);
}

std::string readString(const json& value)
{
    if (!value.is_string()) {
        throwTypeError(value, "string");
    }
    return value.get<std::string>();
}

bool readBool(const json& value)
{
    if (!value.is_boolean()) {
        throwTypeError(value, "boolean");
    }
    return value.get<bool>();
}

int readInt(const json& data, const std::string& key)
{
    // Every keyed overload has this shape: a missing key throws from requireKey and a wrong type
    // throws from the single-value reader.
    return readInt(requireKey(data, key));
}

std::int64_t readInt64(const json& data, const std::string& key)
{
    return readInt64(requireKey(data, key));
}

std::uint64_t readUInt64(const json& data, const std::string& key)
{
    return readUInt64(requireKey(data, key));
}

double readDouble(const json& data, const std::string& key)
{
    return readDouble(requireKey(data, key));
}

float readFloat(const json& data, const std::string& key)
{
    return readFloat(requireKey(data, key));
}

std::string readString(const json& data, const std::string& key)
{
    return readString(requireKey(data, key));
}

bool readBool(const json& data, const std::string& key)
{
    return readBool(requireKey(data, key));
}

} // namespace Common
