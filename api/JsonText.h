// A JSON value of a reply read as text, the one reading every reply handler uses.
#pragma once

#include <string>

#include <json/value.h>

// A string's own text, an integer's decimal text, a real number's text (below), "true"/"false", empty
// for null. Arrays and objects have no text: false, text untouched.
bool ReadJsonText(const Json::Value& value, std::string& text);

// A real number as text: an integral value as its integer digits ("10086", "100000000000000000000"),
// any other value in the shortest form that reads back as the same number ("0.1", "1e-07").
std::string RealNumberText(double number);
