// Splits a path into its folder part and its file name. Both separators, '/' and '\', are accepted.
#pragma once

#include <string>

// Returns -1 for an empty path or one without a separator (name untouched); 0 when the path ends with a
// separator or its last segment holds no '.' (name ""); 1 when it found a name with a '.', and then the
// path is cut to the part before that separator.
template <typename Text>
int SplitFileName(Text& path, Text& name) {
    using Char = typename Text::value_type;
    if (path.empty())
        return -1;
    const Char last = path.back();
    if (last == Char('/') || last == Char('\\')) {
        name.clear();
        return 0;
    }
    std::size_t separator = path.rfind(Char('/'));
    if (separator == Text::npos)
        separator = path.rfind(Char('\\'));
    if (separator == Text::npos)
        return -1;
    name = path.substr(separator + 1);
    if (!name.empty() && name.find(Char('.')) != Text::npos) {
        path.resize(separator);
        return 1;
    }
    name.clear();
    return 0;
}
