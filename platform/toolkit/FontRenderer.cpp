// Fonts and text layout: one CJK-capable font found through fontconfig, one FreeType face per pixel
// size, rendered glyphs cached per face. The font file is mapped once and every face reads that one
// mapping (a CJK font is large: a mapping per face would keep its pages resident once per size). A
// single mutex guards FreeType and the caches.
#include "platform/toolkit/FontRenderer.h"

#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <unordered_map>

namespace DuiLib {
namespace textlayout {
namespace {

// Pixel sizes are clamped to this range before a face is made or looked up, so size 0 uses 1 and
// size 1000 uses 512.
constexpr int kMinSize = 1;
constexpr int kMaxSize = 512;
// When either cache reaches its cap, it is emptied whole rather than trimmed.
constexpr std::size_t kMaxFaces = 32;
constexpr std::size_t kMaxGlyphsPerFace = 8192;
// Rect coordinates are clamped to plus or minus this before the 64-bit layout arithmetic.
constexpr std::int64_t kCoordLimit = std::int64_t(1) << 30;
const wchar_t kEllipsis[] = L"...";

// One FreeType face set to one pixel size. Its metrics are rounded up to whole pixels, and its
// glyph cache is keyed by the code point shifted left one bit with the bold flag in bit 0.
struct SizedFace {
    FT_Face face = nullptr;
    int ascent = 0;
    int lineHeight = 0;
    int underlinePos = 1;  // below the baseline
    int underlineThickness = 1;
    std::unordered_map<std::uint64_t, std::shared_ptr<const Glyph>> glyphs;

    // Destroying the entry releases its face, which is why faces_ holds unique pointers.
    ~SizedFace() {
        if (face != nullptr) {
            FT_Done_Face(face);
        }
    }
};

// A file mapped read-only for the life of the object.
class MappedFile {
public:
    // On any failure the object stays empty with data() null, and FontEngine then opens the face
    // by path instead. An empty file is not mapped. The descriptor is closed at once, since the
    // mapping stays valid without it.
    explicit MappedFile(const std::string& path) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            return;
        }
        struct stat info {};
        if (::fstat(fd, &info) == 0 && info.st_size > 0) {
            void* data =
                ::mmap(nullptr, static_cast<std::size_t>(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
            if (data != MAP_FAILED) {
                data_ = static_cast<const FT_Byte*>(data);
                size_ = static_cast<std::size_t>(info.st_size);
            }
        }
        ::close(fd);
    }
    ~MappedFile() {
        if (data_ != nullptr) {
            ::munmap(const_cast<FT_Byte*>(data_), size_);
        }
    }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    const FT_Byte* data() const { return data_; }
    FT_Long size() const { return static_cast<FT_Long>(size_); }

private:
    const FT_Byte* data_ = nullptr;
    std::size_t size_ = 0;
};

// Chooses the font: the best fontconfig match for Simplified Chinese that really covers CJK text.
bool FindFont(std::string& file, int& index) {
    // A configuration of our own, destroyed when done: the font is chosen once per process.
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (config == nullptr) {
        return false;
    }
    FcPattern* pattern = FcPatternCreate();
    if (pattern == nullptr) {
        FcConfigDestroy(config);
        return false;
    }
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("WenQuanYi Zen Hei"));
    if (FcLangSet* langs = FcLangSetCreate()) {
        FcLangSetAdd(langs, reinterpret_cast<const FcChar8*>("zh-cn"));
        FcPatternAddLangSet(pattern, FC_LANG, langs);
        FcLangSetDestroy(langs);
    }
    // The substitutions fill in the pattern's defaults; FcFontSort then lists the installed fonts
    // from the best match down.
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcFontSet* set = FcFontSort(config, pattern, FcFalse, nullptr, &result);
    FcPatternDestroy(pattern);
    bool found = false;
    for (int pass = 0; set != nullptr && pass < 2 && !found; ++pass) {
        for (int i = 0; i < set->nfont && !found; ++i) {
            FcChar8* path = nullptr;
            if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &path) != FcResultMatch || path == nullptr) {
                continue;
            }
            FcCharSet* chars = nullptr;
            // Coverage is tested on two code points, since a match by name or language does not by
            // itself show that the font holds those glyphs.
            const bool cjk = FcPatternGetCharSet(set->fonts[i], FC_CHARSET, 0, &chars) == FcResultMatch &&
                             FcCharSetHasChar(chars, 0x4E2D) && FcCharSetHasChar(chars, 0x5C9A);
            // First pass: a font with Chinese glyphs; second pass: any font at all.
            if (pass == 0 && !cjk) {
                continue;
            }
            int faceIndex = 0;
            // A font with no face index uses the first face in the file.
            if (FcPatternGetInteger(set->fonts[i], FC_INDEX, 0, &faceIndex) != FcResultMatch) {
                faceIndex = 0;
            }
            file = reinterpret_cast<const char*>(path);
            index = faceIndex;
            found = true;
        }
    }
    if (set != nullptr) {
        FcFontSetDestroy(set);
    }
    FcConfigDestroy(config);
    return found;
}

// Converts a 26.6 fixed-point value to whole pixels, rounding up: 1000 units is 15.625 pixels and
// gives 16.
int Ceil26_6(FT_Pos v) {
    return static_cast<int>((v + 63) >> 6);
}

class FontEngine {
public:
    // The static pointer is made once, on first use, and the engine is never deleted.
    static FontEngine& Instance() {
        // Never destroyed: threads may still measure text while the process exits.
        static FontEngine* engine = new FontEngine;
        return *engine;
    }

    std::mutex mutex;

    // Null when no font could be loaded. Call with the mutex held.
    SizedFace* Face(int size) {
        size = std::clamp(size, kMinSize, kMaxSize);
        auto it = faces_.find(size);
        if (it != faces_.end()) {
            return it->second.get();
        }
        // Without FreeType or a chosen font, every call returns null and the callers measure zero
        // or fall back.
        if (library_ == nullptr || fontFile_.empty()) {
            return nullptr;
        }
        // Clearing releases every face, so a SizedFace pointer from an earlier call must not be
        // used after another call; each caller here takes one face per lock.
        if (faces_.size() >= kMaxFaces) {
            faces_.clear();  // glyphs handed out stay alive through their shared pointers
        }
        auto sized = std::make_unique<SizedFace>();
        // The shared mapping is preferred; when it could not be made, FreeType opens the file by
        // its path.
        const FT_Error opened =
            fontData_ && fontData_->data() != nullptr
                ? FT_New_Memory_Face(library_, fontData_->data(), fontData_->size(), fontIndex_, &sized->face)
                : FT_New_Face(library_, fontFile_.c_str(), fontIndex_, &sized->face);
        if (opened != 0) {
            sized->face = nullptr;
            return nullptr;
        }
        // On failure the unique pointer frees the face and nothing is cached, so the next call for
        // this size tries again.
        if (FT_Set_Pixel_Sizes(sized->face, 0, static_cast<FT_UInt>(size)) != 0) {
            return nullptr;
        }
        const FT_Size_Metrics& m = sized->face->size->metrics;
        sized->ascent = Ceil26_6(m.ascender);
        const int descent = Ceil26_6(-m.descender);
        // The line height is at least the ascent plus the descent, and at least 1, even when the
        // font reports a smaller height.
        sized->lineHeight = std::max({Ceil26_6(m.height), sized->ascent + descent, 1});
        // For size 14 the underline sits 1 pixel below the baseline and is 1 pixel thick; for size
        // 32 it sits 3 pixels down and is 2 thick.
        sized->underlinePos = std::max(1, size / 10);
        sized->underlineThickness = std::max(1, size / 16);
        return faces_.emplace(size, std::move(sized)).first->second.get();
    }

    // Call with the mutex held.
    std::shared_ptr<const Glyph> GlyphFor(SizedFace& sf, char32_t code, bool bold, int size) {
        // The key keeps bold and regular renderings of the same character apart.
        const std::uint64_t key = (std::uint64_t(code) << 1) | (bold ? 1 : 0);
        auto it = sf.glyphs.find(key);
        if (it != sf.glyphs.end()) {
            return it->second;
        }
        if (sf.glyphs.size() >= kMaxGlyphsPerFace) {
            sf.glyphs.clear();
        }
        auto glyph = std::make_shared<Glyph>();
        // A tab is drawn as a space but cached under its own key.
        if (code == U'\t') {
            code = U' ';
        }
        // Other control characters get a glyph that is never rendered, so they place no pixels.
        if (code >= 0x20 && code != 0x7F) {
            Render(sf, code, bold, size, *glyph);
        }
        sf.glyphs.emplace(key, glyph);
        return glyph;
    }

private:
    FontEngine() {
        // Failing to find a font leaves the file name empty, which makes every Face call return
        // null.
        if (!FindFont(fontFile_, fontIndex_)) {
            fontFile_.clear();
        } else {
            fontData_ = std::make_unique<MappedFile>(fontFile_);
        }
        if (FT_Init_FreeType(&library_) != 0) {
            library_ = nullptr;
        }
    }

    static void Render(SizedFace& sf, char32_t code, bool bold, int size, Glyph& out) {
        FT_Face face = sf.face;
        // A code point missing from the font gets index 0, FreeType's missing-glyph shape.
        const FT_UInt index = FT_Get_Char_Index(face, code);
        if (FT_Load_Glyph(face, index, FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_LIGHT) != 0) {
            return;
        }
        FT_GlyphSlot slot = face->glyph;
        FT_Pos advance = slot->advance.x;
        if (bold && slot->format == FT_GLYPH_FORMAT_OUTLINE) {
            // Strength is in 26.6 units: at least one pixel, and growing with size. Size 18 gives
            // 64 (1 pixel) and size 36 gives 128 (2 pixels). The advance widens by the same
            // amount.
            const FT_Pos strength = std::max<FT_Pos>(64, FT_Pos(size) * 64 / 18);
            FT_Outline_Embolden(&slot->outline, strength);
            advance += strength;
        }
        // Rounded to the nearest pixel, and set before rendering so that a glyph that fails to
        // render still takes its space.
        out.advance = static_cast<int>((advance + 32) >> 6);
        if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) {
            return;
        }
        const FT_Bitmap& bm = slot->bitmap;
        // Blank glyphs such as a space, and bitmap modes other than gray and mono, keep width 0;
        // LayoutText then places no pixels for them but still advances.
        if (bm.width == 0 || bm.rows == 0 ||
            (bm.pixel_mode != FT_PIXEL_MODE_GRAY && bm.pixel_mode != FT_PIXEL_MODE_MONO)) {
            return;
        }
        out.width = static_cast<int>(bm.width);
        out.rows = static_cast<int>(bm.rows);
        out.left = slot->bitmap_left;
        out.top = slot->bitmap_top;
        out.coverage.resize(std::size_t(out.width) * out.rows);
        // Gray levels are scaled to 0..255; with 256 levels the bytes are copied as they are.
        const int levels = bm.num_grays > 1 ? bm.num_grays - 1 : 255;
        for (int y = 0; y < out.rows; ++y) {
            const unsigned char* src = bm.buffer + std::ptrdiff_t(y) * bm.pitch;
            std::uint8_t* dst = out.coverage.data() + std::size_t(y) * out.width;
            for (int x = 0; x < out.width; ++x) {
                if (bm.pixel_mode == FT_PIXEL_MODE_MONO) {
                    // Mono rows pack eight pixels per byte, most significant bit first, and each
                    // pixel expands to 0 or 255.
                    dst[x] = (src[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
                } else {
                    dst[x] = static_cast<std::uint8_t>(levels == 255 ? src[x] : src[x] * 255 / levels);
                }
            }
        }
    }

    FT_Library library_ = nullptr;
    std::string fontFile_;
    std::unique_ptr<MappedFile> fontData_;  // outlives every face made over it
    int fontIndex_ = 0;
    std::map<int, std::unique_ptr<SizedFace>> faces_;
};

bool IsCjk(char32_t c) {
    return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x3FFFF);
}

// Punctuation that must not begin a line.
bool NoBreakBefore(char32_t c) {
    static const std::u32string marks = U",.;:!?)]}%，。、；：？！）》」』】〕〉”’";
    return marks.find(c) != std::u32string::npos;
}

bool CanBreakBefore(const std::wstring& text, std::size_t i) {
    // Requires i >= 1. A break is allowed before a character that is neither a space nor a closing
    // mark, when the previous character is a space or either side is CJK. In "ab cd" that is only
    // before "c"; between CJK characters it is anywhere the second is not closing punctuation.
    const char32_t prev = static_cast<char32_t>(text[i - 1]), cur = static_cast<char32_t>(text[i]);
    if (cur == U' ' || NoBreakBefore(cur)) {
        return false;
    }
    return prev == U' ' || IsCjk(prev) || IsCjk(cur);
}

// A line of laid-out text: its glyphs and its width in pixels.
struct Line {
    // Shared pointers keep the glyphs valid even if the cache is cleared while the line is still
    // being built or placed.
    std::vector<std::shared_ptr<const Glyph>> glyphs;
    std::int64_t width = 0;
};

class Shaper {
public:
    Shaper(FontEngine& engine, SizedFace& face, const FontSpec& font)
        : engine_(engine), face_(face), bold_(font.bold), size_(std::clamp(font.size, kMinSize, kMaxSize)) {}

    std::shared_ptr<const Glyph> Get(wchar_t c) {
        return engine_.GlyphFor(face_, static_cast<char32_t>(c), bold_, size_);
    }

    Line Make(const std::wstring& text, std::size_t begin, std::size_t end) {
        Line line;
        for (std::size_t i = begin; i < end; ++i) {
            Append(line, text[i]);
        }
        return line;
    }

    void Append(Line& line, wchar_t c) {
        auto g = Get(c);
        line.width += g->advance;
        line.glyphs.push_back(std::move(g));
    }

    // Cuts the line so that it and the ellipsis fit in maxWidth.
    void Ellipsize(Line& line, std::int64_t maxWidth) {
        // If even the ellipsis is wider than maxWidth, no glyph is kept and the line is the
        // ellipsis alone, wider than the limit.
        Line dots;
        for (const wchar_t* p = kEllipsis; *p != 0; ++p) {
            Append(dots, *p);
        }
        std::int64_t width = 0;
        std::size_t keep = 0;
        while (keep < line.glyphs.size() && width + line.glyphs[keep]->advance + dots.width <= maxWidth) {
            width += line.glyphs[keep]->advance;
            ++keep;
        }
        line.glyphs.resize(keep);
        line.width = width;
        for (auto& g : dots.glyphs) {
            line.width += g->advance;
            line.glyphs.push_back(std::move(g));
        }
    }

    // Greedy wrapping of text[begin, end) (no newlines) to maxWidth.
    void Wrap(const std::wstring& text, std::size_t begin, std::size_t end, std::int64_t maxWidth,
              std::vector<Line>& lines) {
        std::size_t i = begin;
        // A do-while, so an empty segment between two newlines still yields one empty line.
        do {
            const std::size_t start = i;
            std::int64_t width = 0;
            std::size_t lastBreak = std::wstring::npos;
            std::size_t cut = end;
            for (std::size_t j = start; j < end; ++j) {
                if (j > start && CanBreakBefore(text, j)) {
                    lastBreak = j;
                }
                const int adv = Get(text[j])->advance;
                // Spaces never force a cut, and the first character of a line is always taken even
                // if it alone is too wide, so each pass advances. With 10-pixel glyphs and
                // maxWidth 30, "abc def" is cut before "d". The trailing space is trimmed and the
                // next line starts at "d".
                if (j > start && text[j] != L' ' && width + adv > maxWidth) {
                    cut = lastBreak != std::wstring::npos ? lastBreak : j;
                    break;
                }
                width += adv;
            }
            std::size_t last = cut;
            while (last > start && text[last - 1] == L' ') {
                --last;
            }
            lines.push_back(Make(text, start, last));
            i = cut;
            // Spaces at the cut are skipped so that the next line does not begin with them.
            while (i < end && text[i] == L' ') {
                ++i;
            }
        } while (i < end);
    }

private:
    FontEngine& engine_;
    SizedFace& face_;
    bool bold_;
    int size_;
};

std::int64_t Clamp(long v) {
    return std::clamp<std::int64_t>(v, -kCoordLimit, kCoordLimit);
}

}  // namespace

void LayoutText(const std::wstring& text, const RECT& rect, const FontSpec& font, UINT format, Layout& out) {
    // The output is cleared first, so a missing font leaves an empty layout.
    out.glyphs.clear();
    out.underlines.clear();
    FontEngine& engine = FontEngine::Instance();
    // The lock is held for the whole layout, because the face and its glyph cache are shared with
    // every other caller.
    std::lock_guard<std::mutex> lock(engine.mutex);
    SizedFace* face = engine.Face(font.size);
    if (face == nullptr) {
        return;
    }
    Shaper shaper(engine, *face, font);
    const std::int64_t left = Clamp(rect.left), top = Clamp(rect.top);
    const std::int64_t maxWidth = std::max<std::int64_t>(Clamp(rect.right) - left, 0);
    const std::int64_t maxHeight = std::max<std::int64_t>(Clamp(rect.bottom) - top, 0);
    const bool single = (format & DT_SINGLELINE) != 0;
    const bool wrap = !single && (format & DT_WORDBREAK) != 0;
    const bool ellipsis = (format & DT_END_ELLIPSIS) != 0;

    std::wstring clean;
    clean.reserve(text.size());
    for (wchar_t c : text) {
        // Carriage returns are always dropped; in single-line mode newlines are dropped too,
        // joining the text into one line.
        if (c == L'\r' || (single && c == L'\n')) {
            continue;
        }
        clean.push_back(c);
    }

    std::vector<Line> lines;
    std::size_t begin = 0;
    while (true) {
        const std::size_t nl = clean.find(L'\n', begin);
        const std::size_t end = nl == std::wstring::npos ? clean.size() : nl;
        if (wrap) {
            shaper.Wrap(clean, begin, end, maxWidth, lines);
        } else {
            lines.push_back(shaper.Make(clean, begin, end));
        }
        if (nl == std::wstring::npos) {
            break;
        }
        begin = nl + 1;
    }

    const int lh = face->lineHeight;
    if (ellipsis) {
        // Lines that do not fit vertically are dropped; the last shown line then ends in an ellipsis.
        const std::size_t fit = std::max<std::size_t>(1, static_cast<std::size_t>(maxHeight / lh));
        const bool cutLines = lines.size() > fit;
        if (cutLines) {
            lines.resize(fit);
        }
        for (std::size_t k = 0; k < lines.size(); ++k) {
            // A line wider than the rect is cut as well, whether or not lines were dropped.
            if (lines[k].width > maxWidth || (cutLines && k + 1 == lines.size())) {
                shaper.Ellipsize(lines[k], maxWidth);
            }
        }
    }

    const std::int64_t total = std::int64_t(lh) * static_cast<std::int64_t>(lines.size());
    std::int64_t y = top;
    // Bottom alignment wins over vertical centring; text taller than the rect then starts above
    // its top.
    if (format & DT_BOTTOM) {
        y = top + maxHeight - total;
    } else if (format & DT_VCENTER) {
        y = top + (maxHeight - total) / 2;
    }
    for (const Line& line : lines) {
        std::int64_t x = left;
        // Centring wins over right alignment; a line wider than the rect then starts left of it.
        if (format & DT_CENTER) {
            x = left + (maxWidth - line.width) / 2;
        } else if (format & DT_RIGHT) {
            x = left + maxWidth - line.width;
        }
        const std::int64_t baseline = y + face->ascent;
        const std::int64_t lineStart = x;
        for (const auto& g : line.glyphs) {
            // Zero-width glyphs, such as spaces and unrendered characters, only advance the pen.
            if (g->width > 0) {
                out.glyphs.push_back(
                    PlacedGlyph{g, static_cast<long>(x + g->left), static_cast<long>(baseline - g->top)});
            }
            x += g->advance;
        }
        // One underline runs from the line's start to the pen's end, trailing ellipsis included;
        // empty lines get none.
        if (font.underline && x > lineStart) {
            const std::int64_t uy = baseline + face->underlinePos;
            out.underlines.push_back(RECT{static_cast<long>(lineStart), static_cast<long>(uy),
                                          static_cast<long>(x),
                                          static_cast<long>(uy + face->underlineThickness)});
        }
        y += lh;
    }
}

}  // namespace textlayout

using textlayout::FontEngine;

SIZE MeasureText(const std::wstring& text, const FontSpec& font) {
    // The clamped size is kept separately because GlyphFor uses it for the bold strength, while
    // Face clamps on its own.
    const int size = std::clamp(font.size, textlayout::kMinSize, textlayout::kMaxSize);
    FontEngine& engine = FontEngine::Instance();
    std::lock_guard<std::mutex> lock(engine.mutex);
    textlayout::SizedFace* face = engine.Face(font.size);
    if (face == nullptr) {
        return SIZE{};
    }
    // Lines split only at newlines, with no wrapping. Empty text measures width 0 and one line's
    // height; with no font the result is 0 by 0.
    long widest = 0, width = 0, lines = 1;
    for (wchar_t c : text) {
        if (c == L'\n') {
            ++lines;
            width = 0;
            continue;
        }
        if (c != L'\r') {
            width += engine.GlyphFor(*face, static_cast<char32_t>(c), font.bold, size)->advance;
            widest = std::max(widest, width);
        }
    }
    return SIZE{widest, lines * face->lineHeight};
}

std::vector<int> MeasureCharBoundaries(const std::wstring& text, const FontSpec& font) {
    // bounds[i] is the x offset where character i starts, and the last entry is the total width:
    // "ab" with advances 7 and 8 gives {0, 7, 15}. Newlines and carriage returns add nothing, and
    // with no font every entry stays 0.
    std::vector<int> bounds(text.size() + 1, 0);
    const int size = std::clamp(font.size, textlayout::kMinSize, textlayout::kMaxSize);
    FontEngine& engine = FontEngine::Instance();
    std::lock_guard<std::mutex> lock(engine.mutex);
    textlayout::SizedFace* face = engine.Face(font.size);
    if (face == nullptr) {
        return bounds;
    }
    int x = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const wchar_t c = text[i];
        if (c != L'\n' && c != L'\r') {
            x += engine.GlyphFor(*face, static_cast<char32_t>(c), font.bold, size)->advance;
        }
        bounds[i + 1] = x;
    }
    return bounds;
}

int LineHeight(const FontSpec& font) {
    FontEngine& engine = FontEngine::Instance();
    std::lock_guard<std::mutex> lock(engine.mutex);
    textlayout::SizedFace* face = engine.Face(font.size);
    // Without a font, the pixel size clamped to the supported range is returned as the height.
    return face != nullptr ? face->lineHeight
                           : std::clamp(font.size, textlayout::kMinSize, textlayout::kMaxSize);
}

}  // namespace DuiLib
