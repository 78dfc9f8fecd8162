/*
 * Decodes form-encoded text. DecodeFormPairs cuts the text at each "&" and splits each item at its
 * first "=". Both halves then go through DecodeFormComponent, which turns "+" into a space and
 * "%XX" into one byte.
 */
#include "testbed/FormCoding.h"

namespace testbed {

namespace {

// Returns the digit's value 0-15 in either letter case, or -1, which DecodeFormComponent takes to
// mean "not an escape".
int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string DecodeFormComponent(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
                   HexValue(text[i + 2]) >= 0) {
            // Both digits were checked above, so "%4a" gives 4 * 16 + 10 = 74, and the index then
            // skips the two digits.
            out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

std::vector<std::pair<std::string, std::string>> DecodeFormPairs(const std::string& text) {
    std::vector<std::pair<std::string, std::string>> pairs;
    std::size_t begin = 0;
    while (begin <= text.size() && !text.empty()) {
        std::size_t end = text.find('&', begin);
        if (end == std::string::npos)
            end = text.size();
        const std::string item = text.substr(begin, end - begin);
        if (!item.empty()) {
            const std::size_t eq = item.find('=');
            if (eq == std::string::npos) {
                pairs.emplace_back(DecodeFormComponent(item), "");
            } else {
                pairs.emplace_back(DecodeFormComponent(item.substr(0, eq)),
                                   DecodeFormComponent(item.substr(eq + 1)));
            }
        }
        // The index moves past the "&". After the last item it becomes size + 1, which ends the
        // loop, so "a=1&" gives one pair and its empty tail item is skipped.
        begin = end + 1;
    }
    return pairs;
}

}  // namespace testbed
