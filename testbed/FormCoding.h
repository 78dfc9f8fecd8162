// Decoding of form-encoded text (query strings and form bodies), shared by the testbed's servers.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace testbed {

// One component: "+" is a space, "%XX" a byte; a "%" without two hex digits stays as it is.
std::string DecodeFormComponent(const std::string& text);

// "a=1&b=2" as decoded pairs, in order. Empty items are skipped; an item without "=" has an empty
// value.
std::vector<std::pair<std::string, std::string>> DecodeFormPairs(const std::string& text);

}  // namespace testbed
