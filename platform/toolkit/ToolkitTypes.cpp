/*
 * Turns skin attribute strings into colours, integers, rectangles, sizes and booleans. The numeric
 * parsers share ReadNumber, which clamps each value to ±kMaxAttributeNumber, and SkipSeparator,
 * which steps over blanks and at most one comma.
 */
#include "platform/toolkit/ToolkitTypes.h"

#include <algorithm>
#include <cwchar>
#include <cwctype>

namespace DuiLib {

namespace {

// Reads a decimal integer (leading blanks and a sign allowed); advances p past it.
long ReadNumber(const wchar_t*& p) {
    while (*p == L' ' || *p == L'\t')
        ++p;
    wchar_t* end = nullptr;
    long v = std::wcstol(p, &end, 10);
    // When there are no digits, p is not advanced. With "a,5", ParseRect therefore never gets past
    // 'a' and yields 0,0,0,0.
    if (end == p) {
        return 0;
    }
    p = end;
    // For example, "2000000" and wcstol's overflow result both become 1000000.
    return std::clamp(v, -kMaxAttributeNumber, kMaxAttributeNumber);
}

void SkipSeparator(const wchar_t*& p) {
    while (*p == L' ' || *p == L'\t')
        ++p;
    if (*p == L',')
        ++p;
}

}  // namespace

DWORD ParseColor(const std::wstring& value) {
    std::wstring v = value;
    size_t start = v.find_first_not_of(L" \t");
    if (start == std::wstring::npos)
        return 0;
    v = v.substr(start);
    if (!v.empty() && v[0] == L'#') {
        v = v.substr(1);
    } else if (v.size() > 2 && v[0] == L'0' && (v[1] == L'x' || v[1] == L'X')) {
        v = v.substr(2);
    }
    DWORD c = (DWORD)std::wcstoul(v.c_str(), nullptr, 16);
    // The count is taken after the prefix. "#102030" becomes 0xFF102030, while eight digits keep
    // their own alpha.
    if (v.size() <= 6)
        c |= 0xFF000000;  // no alpha given: opaque
    return c;
}

int ParseInt(const std::wstring& value) {
    const wchar_t* p = value.c_str();
    return static_cast<int>(ReadNumber(p));
}

RECT ParseRect(const std::wstring& value) {
    RECT r;
    const wchar_t* p = value.c_str();
    r.left = ReadNumber(p);
    SkipSeparator(p);
    r.top = ReadNumber(p);
    SkipSeparator(p);
    r.right = ReadNumber(p);
    SkipSeparator(p);
    r.bottom = ReadNumber(p);
    return r;
}

SIZE ParseSize(const std::wstring& value) {
    SIZE s;
    const wchar_t* p = value.c_str();
    s.cx = ReadNumber(p);
    SkipSeparator(p);
    s.cy = ReadNumber(p);
    return s;
}

bool ParseBool(const std::wstring& value) {
    // Only these three exact spellings count as true; "TRUE", "yes" and " true" are false.
    return value == L"true" || value == L"1" || value == L"True";
}

}  // namespace DuiLib
