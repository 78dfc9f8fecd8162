#include "platform/win/CodePage.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <algorithm>
#include <cerrno>
#include <cwctype>
#include <map>
#include <mutex>
#include <utility>

namespace {

std::mutex g_acpMutex;
std::string g_acpOverride;

std::string LocaleCodeSet() {
    // newlocale/nl_langinfo_l give what setlocale(LC_CTYPE, "") would, without touching the
    // process-wide locale.
    locale_t loc = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
    if (loc == static_cast<locale_t>(0))
        return "UTF-8";
    std::string name = ::nl_langinfo_l(CODESET, loc);
    ::freelocale(loc);
    if (name.empty() || name == "ANSI_X3.4-1968" || name == "ASCII" || name == "US-ASCII")
        return "UTF-8";
    return name;
}

// One conversion descriptor per thread and pair of encodings, closed when the thread ends.
class IconvCache {
public:
    ~IconvCache();
    iconv_t Get(const std::string& from, const std::string& to) {
        auto key = std::make_pair(from, to);
        auto it = cache_.find(key);
        if (it != cache_.end())
            return it->second;
        iconv_t cd = ::iconv_open(to.c_str(), from.c_str());
        if (cd == reinterpret_cast<iconv_t>(-1))
            return cd;
        if (cache_.size() >= 16) {
            for (auto& entry : cache_)
                ::iconv_close(entry.second);
            cache_.clear();
        }
        cache_.emplace(key, cd);
        return cd;
    }

private:
    std::map<std::pair<std::string, std::string>, iconv_t> cache_;
};

thread_local IconvCache t_iconv;
// Set when the thread's cache is gone (thread exit, static destruction): conversions then open their
// own descriptor. A plain bool needs no destruction, so it can still be read then.
thread_local bool t_iconvGone = false;

IconvCache::~IconvCache() {
    t_iconvGone = true;
    for (auto& entry : cache_)
        ::iconv_close(entry.second);
}

// A conversion descriptor: the thread's cached one, or one of its own once the cache is gone.
class Converter {
public:
    Converter(const std::string& from, const std::string& to) {
        if (t_iconvGone) {
            cd_ = ::iconv_open(to.c_str(), from.c_str());
            owned_ = true;
        } else {
            cd_ = t_iconv.Get(from, to);
        }
    }
    ~Converter() {
        if (owned_ && valid())
            ::iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    bool valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return cd_; }

private:
    iconv_t cd_ = reinterpret_cast<iconv_t>(-1);
    bool owned_ = false;
};

void Utf8Append(std::string& out, char32_t c) {
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        c = 0xFFFD;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace

std::string GetAnsiCodePage() {
    {
        std::lock_guard<std::mutex> lock(g_acpMutex);
        if (!g_acpOverride.empty())
            return g_acpOverride;
    }
    static const std::string localeCodeSet = LocaleCodeSet();
    return localeCodeSet;
}

void SetAnsiCodePage(const std::string& name) {
    std::lock_guard<std::mutex> lock(g_acpMutex);
    g_acpOverride = name;
}

namespace {

// Runs iconv over text. On a bad or unconvertible sequence: without a replacement, stops there
// (complete=false); with one, appends it, skips skip(position) input bytes and goes on.
std::string RunIconv(const std::string& text, const std::string& from, const std::string& to,
                     const std::string* replacement, size_t (*skip)(const char*, size_t), bool& complete) {
    complete = false;
    Converter converter(from, to);
    if (!converter.valid())
        return std::string();
    iconv_t cd = converter.get();
    ::iconv(cd, nullptr, nullptr, nullptr, nullptr);  // reset the shift state

    std::string out;
    char buffer[4096];
    char* in = const_cast<char*>(text.data());
    size_t inLeft = text.size();
    complete = true;
    while (inLeft > 0) {
        char* dst = buffer;
        size_t dstLeft = sizeof buffer;
        size_t rc = ::iconv(cd, &in, &inLeft, &dst, &dstLeft);
        out.append(buffer, sizeof buffer - dstLeft);
        if (rc != static_cast<size_t>(-1))
            continue;
        if (errno == E2BIG)
            continue;
        complete = false;  // EILSEQ: a bad or unconvertible sequence; EINVAL: a sequence cut at the end
        if (!replacement)
            break;
        out += *replacement;
        size_t n = std::min(inLeft, std::max<size_t>(1, skip(in, inLeft)));
        in += n;
        inLeft -= n;
        ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    // Flush a stateful encoding's closing sequence.
    char* dst = buffer;
    size_t dstLeft = sizeof buffer;
    if (::iconv(cd, nullptr, nullptr, &dst, &dstLeft) == static_cast<size_t>(-1))
        complete = false;
    out.append(buffer, sizeof buffer - dstLeft);
    return out;
}

size_t SkipOneByte(const char*, size_t) {
    return 1;
}

// Length of the UTF-8 character at p (the input is valid UTF-8 here).
size_t SkipUtf8Char(const char* p, size_t left) {
    auto b = static_cast<unsigned char>(*p);
    size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    return std::min(len, left);
}

}  // namespace

std::string ConvertEncoding(const std::string& text, const std::string& from, const std::string& to,
                            bool* ok) {
    bool complete = false;
    std::string out = RunIconv(text, from, to, nullptr, SkipOneByte, complete);
    if (ok)
        *ok = complete;
    return out;
}

std::wstring Utf8ToWide(const std::string& text) {
    std::wstring out;
    out.reserve(text.size());
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        unsigned char b = s[i];
        if (b < 0x80) {
            out += static_cast<wchar_t>(b);
            ++i;
            continue;
        }
        size_t len = 0;
        char32_t c = 0;
        char32_t min = 0;
        if (b >= 0xC2 && b <= 0xDF) {
            len = 2, c = b & 0x1F, min = 0x80;
        } else if (b >= 0xE0 && b <= 0xEF) {
            len = 3, c = b & 0x0F, min = 0x800;
        } else if (b >= 0xF0 && b <= 0xF4) {
            len = 4, c = b & 0x07, min = 0x10000;
        }
        size_t j = 1;
        if (len != 0) {
            for (; j < len && i + j < n && (s[i + j] & 0xC0) == 0x80; ++j)
                c = (c << 6) | (s[i + j] & 0x3F);
        }
        if (len == 0 || j < len || c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            // One replacement character per bad sequence: the lead byte and the continuation bytes
            // that followed it.
            out += static_cast<wchar_t>(0xFFFD);
            i += (len == 0) ? 1 : j;
            continue;
        }
        out += static_cast<wchar_t>(c);
        i += len;
    }
    return out;
}

std::string WideToUtf8(const std::wstring& text) {
    std::string out;
    out.reserve(text.size());
    for (wchar_t w : text)
        Utf8Append(out, static_cast<char32_t>(w));
    return out;
}

std::wstring AnsiToWide(const std::string& text) {
    std::string acp = GetAnsiCodePage();
    if (acp == "UTF-8")
        return Utf8ToWide(text);
    static const std::string kReplacement = "\xEF\xBF\xBD";  // U+FFFD
    bool complete = false;
    return Utf8ToWide(RunIconv(text, acp, "UTF-8", &kReplacement, SkipOneByte, complete));
}

std::string WideToAnsi(const std::wstring& text) {
    std::string acp = GetAnsiCodePage();
    std::string utf8 = WideToUtf8(text);
    if (acp == "UTF-8")
        return utf8;
    static const std::string kDefaultChar = "?";
    bool complete = false;
    return RunIconv(utf8, "UTF-8", acp, &kDefaultChar, SkipUtf8Char, complete);
}

namespace {
std::size_t Utf16Units(wchar_t w) {
    return (static_cast<char32_t>(w) > 0xFFFF && static_cast<char32_t>(w) <= 0x10FFFF) ? 2 : 1;
}
}  // namespace

std::size_t Utf16Length(const std::wstring& text) {
    std::size_t units = 0;
    for (wchar_t w : text)
        units += Utf16Units(w);
    return units;
}

std::wstring CutToUtf16Units(const std::wstring& text, std::size_t maxUnits) {
    std::size_t units = 0;
    std::size_t end = 0;
    // A character that would not fit whole is left out with the rest: no half surrogate pair.
    while (end < text.size() && units + Utf16Units(text[end]) <= maxUnits)
        units += Utf16Units(text[end++]);
    return text.substr(0, end);
}

bool StartsWithNoCase(const std::wstring& text, const std::wstring& prefix) {
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::towlower(static_cast<wint_t>(text[i])) != std::towlower(static_cast<wint_t>(prefix[i])))
            return false;
    }
    return true;
}
