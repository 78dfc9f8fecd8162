/*
 * Keeps the current user's key/value store in a text file whose format is described below. Each
 * read loads and parses the whole file and finds an entry by case-folded key and name. Each write
 * goes through Modify, which takes a lock file beside the store, removes leftover temporaries,
 * reloads, lets a callback change the entries, and rewrites the file atomically with mode 0600.
 * Lines that do not parse are carried as raw entries and written back in place, so a rewrite keeps
 * them. A test hook, guarded by its own mutex, is handed to the atomic writer.
 */
#include "platform/win/Registry.h"

#include <unistd.h>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/win/AtomicFile.h"
#include "platform/win/CodePage.h"

// The store is a UTF-8 text file, one value per line: key TAB name TAB type TAB data, where type is
// "sz" (text) or "dword" (decimal number). Backslashes and control characters in a field are written
// as "\\" and "\xHH", so any text round-trips. Lines the reader does not understand are kept as they are.

namespace {

// Written as the first line of every rewrite; any line equal to it is skipped when reading.
constexpr char kHeader[] = "# ostrel registry 1";

// The hook is copied under this mutex so it can be replaced while a write is running.
std::mutex g_hookMutex;
std::function<void()> g_rewriteHook;

enum class ValueType { kString, kDword };

// Either raw is non-empty (an unparsed line) or the parsed fields hold the value; lookups skip raw
// entries.
struct Value {
    std::string raw;  // a line that did not parse, kept verbatim
    std::wstring key;
    std::wstring name;
    ValueType type = ValueType::kString;
    std::wstring text;
    DWORD number = 0;
};

// ASCII case folding: the names the programs use are ASCII.
std::wstring Fold(const std::wstring& s) {
    // Only A to Z fold, so non-ASCII letters of different case stay different names.
    std::wstring out = s;
    for (wchar_t& c : out) {
        if (c >= L'A' && c <= L'Z')
            c = static_cast<wchar_t>(c - L'A' + L'a');
    }
    return out;
}

bool SameName(const std::wstring& a, const std::wstring& b) {
    return Fold(a) == Fold(b);
}

std::string Escape(const std::wstring& field) {
    // Works on UTF-8 bytes: bytes at or above 0x80 pass through, while tab and newline become \x09
    // and \x0A, so a field cannot break the tab-separated line; "a", tab, "b" is written as
    // a\x09b.
    std::string utf8 = WideToUtf8(field);
    std::string out;
    out.reserve(utf8.size());
    static const char hex[] = "0123456789ABCDEF";
    for (char ch : utf8) {
        auto b = static_cast<unsigned char>(ch);
        if (b == '\\') {
            out += "\\\\";
        } else if (b < 0x20 || b == 0x7F) {
            out += "\\x";
            out += hex[b >> 4];
            out += hex[b & 0xF];
        } else {
            out += ch;
        }
    }
    return out;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

bool Unescape(const std::string& field, std::wstring& out) {
    std::string utf8;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] != '\\') {
            utf8 += field[i];
            continue;
        }
        // A doubled backslash is tested first, so \\x41 decodes to a backslash followed by "x41".
        // A lone backslash or a malformed \x fails, and the whole line is then kept raw. Lowercase
        // hex is accepted although Escape writes uppercase.
        if (i + 1 < field.size() && field[i + 1] == '\\') {
            utf8 += '\\';
            i += 1;
        } else if (i + 3 < field.size() && field[i + 1] == 'x' && HexDigit(field[i + 2]) >= 0 &&
                   HexDigit(field[i + 3]) >= 0) {
            utf8 += static_cast<char>(HexDigit(field[i + 2]) * 16 + HexDigit(field[i + 3]));
            i += 3;
        } else {
            return false;
        }
    }
    out = Utf8ToWide(utf8);
    return true;
}

bool ParseLine(const std::string& line, Value& value) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        size_t tab = line.find('\t', start);
        // Splits at every tab and keeps empty fields; a line needs exactly four fields, and a raw
        // tab inside data would make five.
        fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos)
            break;
        start = tab + 1;
    }
    if (fields.size() != 4)
        return false;
    if (!Unescape(fields[0], value.key) || !Unescape(fields[1], value.name))
        return false;
    if (fields[2] == "sz") {
        value.type = ValueType::kString;
        return Unescape(fields[3], value.text);
    }
    if (fields[2] == "dword") {
        const std::string& digits = fields[3];
        // Ten digits at most keeps n below 10^10, so it cannot overflow before the 32-bit check;
        // "4294967296" passes this test but fails that check. Leading zeros are accepted.
        if (digits.empty() || digits.size() > 10)
            return false;
        unsigned long long n = 0;
        for (char c : digits) {
            if (c < '0' || c > '9')
                return false;
            n = n * 10 + static_cast<unsigned>(c - '0');
        }
        if (n > 0xFFFFFFFFull)
            return false;
        value.type = ValueType::kDword;
        value.number = static_cast<DWORD>(n);
        return true;
    }
    return false;
}

std::vector<Value> Parse(const std::string& contents) {
    std::vector<Value> values;
    for (const std::string& line : SplitLines(contents)) {
        if (line.empty() || line == kHeader)
            continue;
        Value value;
        if (!ParseLine(line, value)) {
            // ParseLine may have filled some fields before failing, so the value is reset before
            // keeping the line raw.
            value = Value();
            value.raw = line;
        }
        values.push_back(std::move(value));
    }
    return values;
}

std::string Serialize(const std::vector<Value>& values) {
    std::string out = std::string(kHeader) + "\n";
    for (const Value& v : values) {
        // Raw lines go back verbatim at their original position among the parsed ones.
        if (!v.raw.empty()) {
            out += v.raw;
        } else {
            out += Escape(v.key) + "\t" + Escape(v.name) + "\t";
            out +=
                v.type == ValueType::kString ? "sz\t" + Escape(v.text) : "dword\t" + std::to_string(v.number);
        }
        out += "\n";
    }
    return out;
}

// Reads the store; a missing file is an empty store. False when the file exists but cannot be read.
bool Load(std::vector<Value>& values) {
    std::string path = GetRegistryPath();
    std::string contents;
    if (!ReadWholeFile(path, contents)) {
        // The file exists but could not be read: failing here stops Modify from overwriting a
        // store it never saw.
        if (::access(path.c_str(), F_OK) == 0)
            return false;
        contents.clear();
    }
    values = Parse(contents);
    return true;
}

const Value* Find(const std::vector<Value>& values, const std::wstring& key, const std::wstring& name) {
    for (const Value& v : values) {
        // The first match wins; a later duplicate of the same key and name is never found.
        if (v.raw.empty() && SameName(v.key, key) && SameName(v.name, name))
            return &v;
    }
    return nullptr;
}

// The stored value of that type; nothing when the store cannot be read, the value is missing or it
// has another type.
std::optional<Value> ReadValue(const std::wstring& key, const std::wstring& name, ValueType type) {
    std::vector<Value> values;
    if (!Load(values))
        return std::nullopt;
    const Value* v = Find(values, key, name);
    // A value stored with another type reads as missing.
    if (!v || v->type != type)
        return std::nullopt;
    return *v;
}

// One read-modify-write under the cross-process lock. change returns false to leave the store as it is.
bool Modify(const std::function<bool(std::vector<Value>&)>& change) {
    std::string path = GetRegistryPath();
    if (!MakePrivateFolderFor(path))
        return false;
    FileLock lock(path + ".lock", true);
    if (!lock.Held())
        return false;
    // A writer killed before its rename leaves its temporary file; under the lock none is in use.
    RemoveStaleTemporaries(path);
    std::vector<Value> values;
    // A change that returns false skips the rewrite, so deleting a missing value leaves the file
    // untouched.
    if (!Load(values) || !change(values))
        return false;
    std::function<void()> hook;
    {
        std::lock_guard<std::mutex> guard(g_hookMutex);
        hook = g_rewriteHook;
    }
    return WriteFileAtomically(path, Serialize(values), 0600, hook);
}

bool SetValue(const std::wstring& key, const std::wstring& name, const Value& value) {
    return Modify([&](std::vector<Value>& values) {
        // An existing entry is updated in place, keeping its position and the key and name
        // spelling it was first stored with; otherwise the value is appended.
        for (Value& v : values) {
            if (v.raw.empty() && SameName(v.key, key) && SameName(v.name, name)) {
                v.type = value.type;
                v.text = value.text;
                v.number = value.number;
                return true;
            }
        }
        values.push_back(value);
        return true;
    });
}

}  // namespace

std::string GetRegistryPath() {
    return UserConfigFile("OSTREL_REGISTRY", "registry");
}

std::optional<std::wstring> RegGetString(const std::wstring& key, const std::wstring& name) {
    std::optional<Value> v = ReadValue(key, name, ValueType::kString);
    return v ? std::optional<std::wstring>(v->text) : std::nullopt;
}

std::optional<DWORD> RegGetDword(const std::wstring& key, const std::wstring& name) {
    std::optional<Value> v = ReadValue(key, name, ValueType::kDword);
    return v ? std::optional<DWORD>(v->number) : std::nullopt;
}

bool RegSetString(const std::wstring& key, const std::wstring& name, const std::wstring& value) {
    Value v;
    v.key = key;
    v.name = name;
    v.type = ValueType::kString;
    v.text = value;
    return SetValue(key, name, v);
}

bool RegSetDword(const std::wstring& key, const std::wstring& name, DWORD value) {
    Value v;
    v.key = key;
    v.name = name;
    v.type = ValueType::kDword;
    v.number = value;
    return SetValue(key, name, v);
}

bool RegDeleteValue(const std::wstring& key, const std::wstring& name) {
    return Modify([&](std::vector<Value>& values) {
        for (auto it = values.begin(); it != values.end(); ++it) {
            if (it->raw.empty() && SameName(it->key, key) && SameName(it->name, name)) {
                // Only the first match is erased, and the loop returns at once so the invalidated
                // iterator is never used.
                values.erase(it);
                return true;
            }
        }
        return false;
    });
}

void SetRegistryRewriteHookForTests(std::function<void()> hook) {
    std::lock_guard<std::mutex> guard(g_hookMutex);
    g_rewriteHook = std::move(hook);
}
