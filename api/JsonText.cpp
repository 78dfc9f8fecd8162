/*
 * Reads jsoncpp values as the string or 32-bit integer that reply handlers store, and returns
 * false for types that have no such reading. ReadJsonText dispatches on the value's type and hands
 * real numbers to RealNumberText. RealNumberText prints integral values in fixed notation and all
 * other values in the shortest form that round-trips. ReadJsonInteger relies on jsoncpp to decide
 * whether a number fits in an int.
 */
#include "api/JsonText.h"

#include <charconv>
#include <cmath>

std::string RealNumberText(double number) {
    // A JSON reader yields only finite numbers; anything else gets the shortest form all the same.
    const bool integral = std::isfinite(number) && std::trunc(number) == number;
    if (integral && number == 0)
        return "0";  // also for -0
    // 309 integer digits at most for a double, plus sign; the shortest scientific form is far shorter.
    char buffer[330];
    // Fixed notation prints 1e300 with its 301 digits, which fits in the buffer; 2.5 takes the
    // shortest path and gives "2.5".
    const auto result = integral
                            ? std::to_chars(buffer, buffer + sizeof buffer, number, std::chars_format::fixed)
                            : std::to_chars(buffer, buffer + sizeof buffer, number);
    return std::string(buffer, result.ptr);
}

bool ReadJsonText(const Json::Value& value, std::string& text) {
    switch (value.type()) {
        case Json::nullValue:
            // Clearing here means a field read earlier never keeps its old text when the reply
            // holds null.
            text.clear();
            return true;
        case Json::booleanValue:
            text = value.asBool() ? "true" : "false";
            return true;
        case Json::intValue:
            // The widest integer type keeps 64-bit values intact, so 5000000000 gives
            // "5000000000".
            text = std::to_string(value.asLargestInt());
            return true;
        case Json::uintValue:
            text = std::to_string(value.asLargestUInt());
            return true;
        case Json::realValue:
            text = RealNumberText(value.asDouble());
            return true;
        case Json::stringValue:
            text = value.asString();
            return true;
        default:
            return false;
    }
}

bool ReadJsonInteger(const Json::Value& value, std::int32_t& number) {
    switch (value.type()) {
        case Json::nullValue:
            number = 0;
            return true;
        case Json::booleanValue:
            number = value.asBool() ? 1 : 0;
            return true;
        case Json::intValue:
        case Json::uintValue:
        case Json::realValue:
            // For a real number in range, asInt truncates, so 3.9 gives 3; 3e9 is out of range and
            // returns false, leaving number unchanged.
            if (!value.isConvertibleTo(Json::intValue))
                return false;
            number = value.asInt();
            return true;
        default:
            return false;
    }
}
