// JSON values of a reply read as text or as an integer, the readings every reply handler uses.
#pragma once

#include <cstdint>
#include <string>

#include <json/value.h>

// A string's own text, an integer's decimal text, a real number's text (below), "true"/"false", empty
// for null. Arrays and objects have no text: false, text untouched.
bool ReadJsonText(const Json::Value& value, std::string& text);

// A real number as text: an integral value as its integer digits ("10086", "100000000000000000000"),
// any other value in the shortest form that reads back as the same number ("0.1", "1e-07").
std::string RealNumberText(double number);

// A 32-bit integer: integers in range, reals truncated, booleans 1/0, null 0. Strings, arrays, objects
// and numbers out of range: false, number untouched.
bool ReadJsonInteger(const Json::Value& value, std::int32_t& number);
