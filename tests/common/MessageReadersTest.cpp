/*
 * Checks the Common readers that pull typed values out of nlohmann::json messages. readInt
 * truncates floats and takes booleans as 0 and 1, the 64-bit and floating readers take numbers
 * only, and readString and readBool take only their own type. Every refusal, including a number
 * outside the target range, is expected as json::type_error, while a missing key gives
 * json::out_of_range. All cases read from one parsed fixture, kData, either by key or through the
 * single-value overloads applied to kData.at(key). findKey, requireKey and requireArray must hand
 * back the very element inside that document.
 */
#include "common/MessageReaders.hpp"

#include <cstdint>
#include <functional>
#include <limits>
#include <string>

#include <gtest/gtest.h>

using nlohmann::json;

namespace {

// One value per JSON kind: big exceeds int but fits int64, maxUnsigned and minInt64 sit exactly at
// the uint64 and int64 limits, and huge lies beyond int64 and float alike.
const json kData = json::parse(R"({
    "int": 7, "negative": -3, "float": 2.9, "negativeFloat": -2.9, "true": true, "false": false,
    "text": "hi", "null": null, "array": [1], "object": {"a": 1},
    "huge": 1e300, "big": 3000000000, "maxUnsigned": 18446744073709551615, "minInt64": -9223372036854775808
})");

// Applies a single-value reader to the fixture entry at key and expects a type error, tagging any
// failure with the key.
template <typename Read> void expectTypeError(Read read, const std::string& key)
{
    EXPECT_THROW(read(kData.at(key)), json::type_error) << key;
}

} // namespace

TEST(MessageReaders, IntReadIsLenient)
{
    // Floats are truncated toward zero, so 2.9 reads as 2 and -2.9 as -2, and true and false read
    // as 1 and 0.
    const std::pair<const char*, int> cases[] = {
        {"int", 7}, {"negative", -3}, {"float", 2}, {"negativeFloat", -2}, {"true", 1}, {"false", 0},
    };
    for (const auto& [key, expected] : cases) {
        EXPECT_EQ(Common::readInt(kData, key), expected) << key;
    }
}

TEST(MessageReaders, SixtyFourBitReadsTakeNumbersOnly)
{
    EXPECT_EQ(Common::readInt64(kData, "big"), 3000000000LL);
    EXPECT_EQ(Common::readInt64(kData, "negativeFloat"), -2);
    EXPECT_EQ(Common::readInt64(kData, "minInt64"), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(Common::readUInt64(kData, "maxUnsigned"), std::numeric_limits<std::uint64_t>::max());
    // 2.9 truncates to 2, and on the next line -0.5 truncates to zero, so it is accepted rather
    // than refused as negative.
    EXPECT_EQ(Common::readUInt64(kData, "float"), 2U);
    EXPECT_EQ(Common::readUInt64(json(-0.5)), 0U);
    // Booleans, strings and null are refused by both 64-bit readers, unlike readInt, which takes
    // booleans.
    for (const char* key : {"true", "text", "null"}) {
        expectTypeError(
            [](const json& v) {
                return Common::readInt64(v);
            },
            key);
        expectTypeError(
            [](const json& v) {
                return Common::readUInt64(v);
            },
            key);
    }
}

TEST(MessageReaders, NumbersOutsideTheTargetRangeRaiseTheTypeError)
{
    using Reader = std::function<void(const json&)>;
    // Each reader is wrapped to one signature and paired with a value just past its range:
    // 2147483648.0 is INT_MAX plus one, -2147483649.0 is INT_MIN minus one, 9.3e18 exceeds int64's
    // roughly 9.22e18, 1.9e19 exceeds uint64's roughly 1.84e19, and NaN has no integer value at
    // all.
    const std::pair<Reader, json> cases[] = {
        {[](const json& v) {
             Common::readInt(v);
         },
         kData.at("huge")},
        {[](const json& v) {
             Common::readInt(v);
         },
         kData.at("big")},
        {[](const json& v) {
             Common::readInt(v);
         },
         json(2147483648.0)},
        {[](const json& v) {
             Common::readInt(v);
         },
         json(-2147483649.0)},
        {[](const json& v) {
             Common::readInt(v);
         },
         json(std::numeric_limits<double>::quiet_NaN())},
        {[](const json& v) {
             Common::readInt64(v);
         },
         kData.at("maxUnsigned")},
        {[](const json& v) {
             Common::readInt64(v);
         },
         json(9.3e18)},
        {[](const json& v) {
             Common::readUInt64(v);
         },
         kData.at("negative")},
        {[](const json& v) {
             Common::readUInt64(v);
         },
         json(-1.0)},
        {[](const json& v) {
             Common::readUInt64(v);
         },
         json(1.9e19)},
        {[](const json& v) {
             Common::readFloat(v);
         },
         kData.at("huge")},
    };
    for (const auto& [read, value] : cases) {
        EXPECT_THROW(read(value), json::type_error) << value.dump();
    }
    // Values whose truncation lands exactly on a limit are accepted: 2147483647.9 gives INT_MAX
    // and -2147483648.9 gives INT_MIN.
    EXPECT_EQ(Common::readInt(json(2147483647.9)), 2147483647);
    EXPECT_EQ(Common::readInt(json(-2147483648.9)), std::numeric_limits<int>::min());
}

TEST(MessageReaders, NumberReadsRefuseBooleans)
{
    // Integers widen to double, and readFloat narrows -2.9 to the nearest float.
    EXPECT_DOUBLE_EQ(Common::readDouble(kData, "int"), 7.0);
    EXPECT_DOUBLE_EQ(Common::readDouble(kData, "float"), 2.9);
    EXPECT_FLOAT_EQ(Common::readFloat(kData, "negativeFloat"), -2.9F);
    // Booleans, strings and arrays are refused by both floating readers.
    for (const char* key : {"true", "text", "array"}) {
        expectTypeError(
            [](const json& v) {
                return Common::readDouble(v);
            },
            key);
        expectTypeError(
            [](const json& v) {
                return Common::readFloat(v);
            },
            key);
    }
}

TEST(MessageReaders, StringsAndBooleansAreStrict)
{
    EXPECT_EQ(Common::readString(kData, "text"), "hi");
    EXPECT_TRUE(Common::readBool(kData, "true"));
    EXPECT_FALSE(Common::readBool(kData, "false"));
    // Integers, null and objects are refused by both readString and readBool.
    for (const char* key : {"int", "null", "object"}) {
        expectTypeError(
            [](const json& v) {
                return Common::readString(v);
            },
            key);
        expectTypeError(
            [](const json& v) {
                return Common::readBool(v);
            },
            key);
    }
    // The crossed cases: an integer is no boolean, a boolean is no string, and readInt takes
    // booleans but takes neither text nor null.
    expectTypeError(
        [](const json& v) {
            return Common::readBool(v);
        },
        "int");
    expectTypeError(
        [](const json& v) {
            return Common::readString(v);
        },
        "true");
    expectTypeError(
        [](const json& v) {
            return Common::readInt(v);
        },
        "text");
    expectTypeError(
        [](const json& v) {
            return Common::readInt(v);
        },
        "null");
}

TEST(MessageReaders, RequiredAndOptionalKeys)
{
    // A missing key is out_of_range, a key asked of an array is type_error, and null as the
    // container throws some json::exception.
    EXPECT_THROW(Common::readInt(kData, "missing"), json::out_of_range);
    EXPECT_THROW(Common::requireKey(json::array({1}), "int"), json::type_error);
    EXPECT_THROW(Common::readString(json(nullptr), "text"), json::exception);

    // findKey reports each failure as nullptr instead of throwing, whether the key is absent or
    // the value is an array or a string; a key that holds null is still found.
    EXPECT_EQ(Common::findKey(kData, "missing"), nullptr);
    EXPECT_EQ(Common::findKey(json::array({1}), "int"), nullptr);
    EXPECT_EQ(Common::findKey(json("int"), "int"), nullptr);
    ASSERT_NE(Common::findKey(kData, "null"), nullptr);
    EXPECT_TRUE(Common::findKey(kData, "null")->is_null());
    // requireKey returns a reference to the same element findKey points at, not a copy.
    EXPECT_EQ(&Common::requireKey(kData, "int"), Common::findKey(kData, "int"));
}

TEST(MessageReaders, RequiredArrayRefusesOtherTypesWithTheReadersMessage)
{
    EXPECT_EQ(&Common::requireArray(kData, "array"), Common::findKey(kData, "array"));
    EXPECT_THROW(Common::requireArray(kData, "missing"), json::out_of_range);
    // Each non-array kind must throw type_error with id 302 and the "type must be array, but is"
    // text that nlohmann::json itself uses for a wrong type. Reaching ADD_FAILURE means the value
    // was accepted.
    for (const char* key : {"object", "null", "text"}) {
        try {
            Common::requireArray(kData, key);
            ADD_FAILURE() << key << " was taken for an array";
        } catch (const json::type_error& error) {
            EXPECT_EQ(error.id, 302) << key;
            EXPECT_NE(std::string(error.what()).find("type must be array, but is "), std::string::npos) << key;
        }
    }
}
