// Pictures: PNG encoding and decoding of every colour type, GIF frames and disposal, broken files.
#include <gif_lib.h>
#include <png.h>

#include <sys/resource.h>

#include <thread>

#include "tests/toolkit/render_TestSupport.h"

using namespace DuiLib;
using rendertest::PixelOf;
using rendertest::TempDir;

namespace {

// Encodes rows of samples into a PNG held in memory, for colour types the client cannot write itself.
struct PngSpec {
    // Fields follow png_set_IHDR's argument order, and colorType and bitDepth are passed to libpng
    // as given, so a pairing libpng rejects makes EncodePng return an empty vector.
    int width, height, colorType, bitDepth;
    bool interlaced;
    std::vector<std::vector<std::uint8_t>> rows;  // packed samples as libpng expects them
    // Written as a PLTE chunk only when non-empty, which PNG_COLOR_TYPE_PALETTE needs.
    std::vector<png_color> palette;
    // Per-index alpha for the palette, written as tRNS; palette entries past its end stay opaque.
    std::vector<png_byte> trnsAlpha;
};

// libpng's write callback: the io pointer is the vector given to png_set_write_fn, so every block
// libpng emits is appended in order.
void AppendBytes(png_structp png, png_bytep data, png_size_t n) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + n);
}

// Builds the whole file in memory; on a libpng error it records a gtest failure and returns an
// empty vector, which the decoder then rejects.
std::vector<std::uint8_t> EncodePng(const PngSpec& s) {
    std::vector<std::uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by longjmp back to this point, so it must be armed before any call
    // that can fail; both structs are freed on that path too.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        ADD_FAILURE() << "test encoder failed";
        return {};
    }
    png_set_write_fn(png, &out, AppendBytes, nullptr);
    png_set_IHDR(png, info, s.width, s.height, s.bitDepth, s.colorType,
                 s.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!s.palette.empty()) {
        png_set_PLTE(png, info, s.palette.data(), int(s.palette.size()));
    }
    if (!s.trnsAlpha.empty()) {
        png_set_tRNS(png, info, s.trnsAlpha.data(), int(s.trnsAlpha.size()), nullptr);
    }
    png_write_info(png, info);
    // png_write_image takes an array of row pointers; the const_cast only satisfies its non-const
    // signature.
    std::vector<png_bytep> rows;
    for (const auto& r : s.rows) {
        rows.push_back(const_cast<png_bytep>(r.data()));
    }
    // For an interlaced spec png_write_image runs the Adam7 passes itself, so rows stay in plain
    // top-to-bottom order.
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

TEST(RenderPictures, DecodePngConvertsEveryColourTypeToBgra) {
    struct Case {
        const char* name;
        PngSpec shape;
        std::vector<ARGB> expected;  // row-major
    };
    // Expected values are the samples as A,R,G,B: RGBA 10,20,30,40 gives 0x280A141E. 16-bit
    // samples keep their high byte (0xAB,0xCD,0x12,0x80 gives 0x80ABCD12); the 1-bit grey byte
    // 0xA0 has bits 1,0,1 for white, black, white; the 4-bit palette byte 0x01 holds indices 0 and
    // 1, and tRNS {0} makes index 0 transparent while keeping its red unpremultiplied.
    const Case cases[] = {
        {"RGBA 8",
         {2, 1, PNG_COLOR_TYPE_RGBA, 8, false, {{10, 20, 30, 40, 50, 60, 70, 255}}, {}, {}},
         {0x280A141E, 0xFF323C46}},
        {"RGB 8",
         {2, 1, PNG_COLOR_TYPE_RGB, 8, false, {{1, 2, 3, 4, 5, 6}}, {}, {}},
         {0xFF010203, 0xFF040506}},
        {"RGBA 16",
         {1, 1, PNG_COLOR_TYPE_RGBA, 16, false, {{0xAB, 0, 0xCD, 0, 0x12, 0, 0x80, 0}}, {}, {}},
         {0x80ABCD12}},
        {"grey 1-bit",
         {3, 1, PNG_COLOR_TYPE_GRAY, 1, false, {{0xA0}}, {}, {}},
         {0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF}},
        {"grey+alpha 8", {1, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, {{0x40, 0x90}}, {}, {}}, {0x90404040}},
        {"palette 4-bit with transparency",
         {2, 1, PNG_COLOR_TYPE_PALETTE, 4, false, {{0x01}}, {{255, 0, 0}, {0, 0, 255}}, {0}},
         {0x00FF0000, 0xFF0000FF}},
        {"interlaced RGB",
         {3,
          3,
          PNG_COLOR_TYPE_RGB,
          8,
          true,
          {{1, 1, 1, 2, 2, 2, 3, 3, 3}, {4, 4, 4, 5, 5, 5, 6, 6, 6}, {7, 7, 7, 8, 8, 8, 9, 9, 9}},
          {},
          {}},
         {0xFF010101, 0xFF020202, 0xFF030303, 0xFF040404, 0xFF050505, 0xFF060606, 0xFF070707, 0xFF080808,
          0xFF090909}},
    };
    // Each case is written by libpng and read back by the toolkit, so only the conversion is under
    // test.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto bytes = EncodePng(c.shape);
        Image img;
        // An ASSERT here ends the whole test at the first failing case; SCOPED_TRACE names it.
        ASSERT_TRUE(DecodePng(bytes.data(), bytes.size(), img));
        ASSERT_EQ(img.width, c.shape.width);
        ASSERT_EQ(img.height, c.shape.height);
        // Four bytes per pixel in every case, whatever the source depth or channel count.
        ASSERT_EQ(img.bgra.size(), c.expected.size() * 4);
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            // Index i walks row-major: with width 3, i = 4 is column 1 of row 1.
            EXPECT_EQ(PixelOf(img, int(i) % img.width, int(i) / img.width), c.expected[i]) << std::hex << i;
        }
    }
}

TEST(RenderPictures, SavePngThenLoadGivesTheSamePixels) {
    TempDir dir;
    // Transparent background, an opaque block over columns 0..3 and a half-transparent band over
    // columns 2..6 of rows 1..2, so the saved region mixes opaque, translucent and empty pixels.
    CCanvas canvas(7, 5);
    canvas.Clear(0x00000000);
    canvas.FillRect(RECT{0, 0, 4, 5}, 0xFF336699);
    canvas.FillRect(RECT{2, 1, 7, 3}, 0x80FFEE00);
    const std::string path = dir.File("shot.png");
    // A region with the canvas stride: columns 1..5 of rows 1..4.
    ASSERT_TRUE(SavePng(path, canvas.Bits() + canvas.Stride() + 4, 5, 4, canvas.Stride()));
    auto img = LoadImageFile(path);
    ASSERT_NE(img, nullptr);
    ASSERT_EQ(img->width, 5);
    ASSERT_EQ(img->height, 4);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 5; ++x) {
            // File pixel (x,y) must equal canvas pixel (x+1,y+1), the region's offset, translucent
            // ones included.
            EXPECT_EQ(PixelOf(*img, x, y), canvas.GetPixel(x + 1, y + 1)) << x << "," << y;
        }
    }
    // A second load of the same path returns the very same shared pointer, so the file is not
    // decoded again.
    EXPECT_EQ(LoadImageFile(path), img);  // cached by path
    // Saving into a folder that does not exist fails instead of creating it.
    EXPECT_FALSE(SavePng(dir.File("missing/dir/x.png"), canvas.Bits(), 7, 5, canvas.Stride()));
    // A stride of 4 bytes is shorter than the 28 bytes a 7-pixel row needs, and SavePng must
    // refuse it.
    EXPECT_FALSE(SavePng(dir.File("bad.png"), canvas.Bits(), 7, 5, 4));
}

// Writes a GIF with a 4-colour global palette (red, green, blue, black); frames as the test gives them.
struct GifFrame {
    // Frame rectangle in screen pixels; pixels holds width*height palette indices in row-major
    // order, and WriteGif reads exactly that many.
    int left, top, width, height;
    // disposal and transparent take giflib's GraphicsControlBlock values; delayCs is in hundredths
    // of a second; NO_TRANSPARENT_COLOR turns transparency off.
    int disposal, delayCs, transparent;
    std::vector<GifPixelType> pixels;
    // When set, rows are written in GIF interlace order, while pixels stay in plain row order.
    bool interlaced = false;
};

// Returns false if the file cannot be opened or any giflib call fails; ok is carried through, so
// the palette is still freed and the file closed after a failure.
bool WriteGif(const std::string& path, int width, int height, const std::vector<GifFrame>& frames) {
    int error = 0;
    GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
    if (gif == nullptr) {
        return false;
    }
    GifColorType colors[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {0, 0, 0}};
    ColorMapObject* map = GifMakeMapObject(4, colors);
    // GIF89 is needed for the graphics control extension that each frame carries.
    EGifSetGifVersion(gif, true);
    // Colour resolution 2 and background index 0; the 4-entry map is the global palette, so frames
    // pass nullptr and share it.
    bool ok = EGifPutScreenDesc(gif, width, height, 2, 0, map) == GIF_OK;
    for (const GifFrame& f : frames) {
        // Aggregate order: disposal, user-input flag (off), delay, transparent index.
        GraphicsControlBlock gcb{f.disposal, false, f.delayCs, f.transparent};
        GifByteType ext[4];
        // The extension body is 4 bytes, which ext is sized for.
        const size_t len = EGifGCBToExtension(&gcb, ext);
        ok = ok && EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(len), ext) == GIF_OK;
        ok = ok && EGifPutImageDesc(gif, f.left, f.top, f.width, f.height, f.interlaced, nullptr) == GIF_OK;
        // EGifPutLine takes lines in file order, which for an interlaced frame is pass by pass.
        std::vector<int> order;
        if (f.interlaced) {
            for (int pass = 0; pass < 4; ++pass) {
                // The four GIF passes: every 8th row from 0, every 8th from 4, every 4th from 2,
                // every 2nd from 1; for 9 rows the order is 0, 8, 4, 2, 6, 1, 3, 5, 7.
                const int start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
                for (int y = start[pass]; y < f.height; y += step[pass]) {
                    order.push_back(y);
                }
            }
        } else {
            for (int y = 0; y < f.height; ++y) {
                order.push_back(y);
            }
        }
        for (int y : order) {
            // Row y is sliced from the row-major list whatever order it is written in.
            std::vector<GifPixelType> line(f.pixels.begin() + y * f.width,
                                           f.pixels.begin() + (y + 1) * f.width);
            ok = ok && EGifPutLine(gif, line.data(), f.width) == GIF_OK;
        }
    }
    GifFreeMapObject(map);
    // Close runs even after a failure, and its result is combined with ok.
    return EGifCloseFile(gif, &error) == GIF_OK && ok;
}

// Opaque red, green and blue match palette indices 0..2; T is fully transparent.
constexpr ARGB R = 0xFFFF0000, G = 0xFF00FF00, B = 0xFF0000FF, T = 0;

// On a 4x4 screen: full red (kept), green 2x2 at (0,0) cleared to background after showing, blue
// 2x2 at (2,2) restored to what lay beneath, and one pixel at (3,0) whose only index is the
// transparent one; delays 10, 20, 0 and 5 hundredths.
std::vector<GifFrame> DisposalFrames() {
    return {
        {0, 0, 4, 4, DISPOSE_DO_NOT, 10, NO_TRANSPARENT_COLOR, std::vector<GifPixelType>(16, 0)},
        {0, 0, 2, 2, DISPOSE_BACKGROUND, 20, NO_TRANSPARENT_COLOR, {1, 1, 1, 1}},
        {2, 2, 2, 2, DISPOSE_PREVIOUS, 0, NO_TRANSPARENT_COLOR, {2, 2, 2, 2}},
        {3, 0, 1, 1, DISPOSE_DO_NOT, 5, 3, {3}},
    };
}

// Row-major check of a decoded frame; the size ASSERT returns from this helper only, so the
// calling test goes on.
void ExpectFrame(const Image& img, const std::vector<ARGB>& expected) {
    ASSERT_EQ(img.bgra.size(), expected.size() * 4);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(PixelOf(img, int(i) % img.width, int(i) / img.width), expected[i]) << "pixel " << i;
    }
}

TEST(RenderPictures, GifAnimationAppliesDisposalAndDelays) {
    TempDir dir;
    const std::string path = dir.File("anim.gif");
    ASSERT_TRUE(WriteGif(path, 4, 4, DisposalFrames()));
    auto anim = LoadAnimatedImageFile(path);
    ASSERT_NE(anim, nullptr);
    EXPECT_EQ(anim->width, 4);
    EXPECT_EQ(anim->height, 4);
    ASSERT_EQ(anim->frames.size(), 4u);
    // Hundredths times ten: 10 gives 100, 20 gives 200, 5 gives 50, and the third frame's 0 is
    // played at 100.
    EXPECT_EQ(anim->delaysMs, (std::vector<int>{100, 200, 100, 50}));  // no delay plays at 100 ms
    ExpectFrame(anim->frames[0], std::vector<ARGB>(16, R));
    ExpectFrame(anim->frames[1], {G, G, R, R, G, G, R, R, R, R, R, R, R, R, R, R});
    // The green square was cleared to transparent before the blue one was drawn.
    ExpectFrame(anim->frames[2], {T, T, R, R, T, T, R, R, R, R, B, B, R, R, B, B});
    // The blue square was undone; the transparent pixel at (3, 0) left red in place.
    ExpectFrame(anim->frames[3], {T, T, R, R, T, T, R, R, R, R, R, R, R, R, R, R});

    // The single-picture loader gives the first composed frame of an animation.
    auto first = LoadImageFile(path);
    ASSERT_NE(first, nullptr);
    ExpectFrame(*first, std::vector<ARGB>(16, R));
}

TEST(RenderPictures, InterlacedGifRowsLandInPlace) {
    TempDir dir;
    const std::string path = dir.File("interlaced.gif");
    // A 1x9 column of indices 0,1,2,3 repeating; 9 rows make all four interlace passes non-empty,
    // so rows kept in file order would land out of place.
    GifFrame f{0, 0, 1, 9, DISPOSE_DO_NOT, 10, NO_TRANSPARENT_COLOR, {0, 1, 2, 3, 0, 1, 2, 3, 0}, true};
    ASSERT_TRUE(WriteGif(path, 1, 9, {f}));
    auto img = LoadImageFile(path);
    ASSERT_NE(img, nullptr);
    // 0xFF000000 is palette index 3, opaque black.
    ExpectFrame(*img, {R, G, B, 0xFF000000, R, G, B, 0xFF000000, R});
}

// Bitwise CRC-32 as PNG chunks use: reflected polynomial 0xEDB88320, all ones at the start,
// inverted at the end.
std::uint32_t Crc32(const std::uint8_t* p, std::size_t n) {
    std::uint32_t c = 0xFFFFFFFF;
    for (std::size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k) {
            // 0u - (c & 1) is all ones when the low bit is set and zero otherwise, so the
            // polynomial is XORed in only for a set bit.
            c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
        }
    }
    return ~c;
}

// Rewrites the IHDR size of a PNG and fixes its checksum, so only the size is hostile.
std::vector<std::uint8_t> WithPngSize(std::vector<std::uint8_t> png, std::uint32_t w, std::uint32_t h) {
    // Writes v big-endian at offset at, the byte order of PNG integers.
    auto put = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            png[at + i] = std::uint8_t(v >> (24 - 8 * i));
        }
    };
    // PNG layout: 8-byte signature, then IHDR's 4-byte length and 4-byte type at 12, so width is
    // at 16 and height at 20.
    put(16, w);
    put(20, h);
    // The CRC covers the type and 13 data bytes, 17 bytes from 12, and follows them at 29; with it
    // right, only the size can be rejected.
    put(29, Crc32(&png[12], 17));
    return png;
}

TEST(RenderPictures, BrokenFilesGiveNull) {
    TempDir dir;
    // 16x16 RGB of one grey value: 48 bytes per row.
    PngSpec shape{16, 16, PNG_COLOR_TYPE_RGB, 8, false, {}, {}, {}};
    shape.rows.assign(16, std::vector<std::uint8_t>(48, 0x42));
    const auto png = EncodePng(shape);
    const std::string gifPath = dir.File("source.gif");
    ASSERT_TRUE(WriteGif(gifPath, 4, 4, DisposalFrames()));
    const auto gif = rendertest::ReadBytes(gifPath);
    std::vector<std::uint8_t> corruptPng = png;
    // Flipping all eight bits changes the byte whatever its value.
    corruptPng[png.size() / 2] ^= 0xFF;  // inside the picture data: checksum fails
    std::vector<std::uint8_t> badGifScreen = gif;
    // Bytes 6 and 7 follow the 6-byte signature and hold the little-endian screen width.
    badGifScreen[6] = badGifScreen[7] = 0;  // logical screen width 0
    std::vector<std::uint8_t> hugeGifFrame = gif;
    // First image descriptor: after the header (13), palette (12), and the control extension (8).
    const std::size_t desc = 13 + 12 + 8;
    // 0x2C is the image separator; this checks the offset arithmetic before bytes are patched.
    ASSERT_EQ(hugeGifFrame[desc], 0x2C);
    // Bytes 5..8 after the separator are the frame's width and height, little-endian, now 65535
    // each.
    hugeGifFrame[desc + 5] = hugeGifFrame[desc + 6] = hugeGifFrame[desc + 7] = hugeGifFrame[desc + 8] = 0xFF;

    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    // Every case must fail through all three entry points. "Cut in the first frame" ends two bytes
    // past the 10-byte image descriptor, before its pixel data.
    const Case cases[] = {
        {"empty", {}},
        {"text", {'h', 'e', 'l', 'l', 'o', '\n'}},
        {"PNG signature only", std::vector<std::uint8_t>(png.begin(), png.begin() + 8)},
        {"PNG cut in the header", std::vector<std::uint8_t>(png.begin(), png.begin() + 20)},
        {"PNG cut in the data", std::vector<std::uint8_t>(png.begin(), png.begin() + png.size() / 2)},
        {"PNG without its end", std::vector<std::uint8_t>(png.begin(), png.end() - 12)},
        {"PNG with corrupt data", corruptPng},
        {"PNG of 100000 x 100000", WithPngSize(png, 100000, 100000)},
        {"PNG of 0 x 16", WithPngSize(png, 0, 16)},
        {"GIF header only", std::vector<std::uint8_t>(gif.begin(), gif.begin() + 6)},
        {"GIF cut in the first frame", std::vector<std::uint8_t>(gif.begin(), gif.begin() + desc + 12)},
        {"GIF with an empty screen", badGifScreen},
        {"GIF with a 65535 x 65535 frame", hugeGifFrame},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A separate file name per case keeps the path cache from handing back an earlier result.
        const std::string path = dir.File(std::string(c.name) + ".bin");
        rendertest::WriteBytes(path, c.bytes);
        EXPECT_EQ(LoadImageFile(path), nullptr);
        EXPECT_EQ(LoadAnimatedImageFile(path), nullptr);
        Image img;
        // The raw bytes also go straight to DecodePng, GIF cases included, which it must reject.
        EXPECT_FALSE(DecodePng(c.bytes.data(), c.bytes.size(), img));
    }
    EXPECT_EQ(LoadImageFile(dir.File("no such file.png")), nullptr);
    // An empty name yields the temporary folder itself, with a trailing slash.
    EXPECT_EQ(LoadImageFile(dir.File("")), nullptr);  // a folder
}

TEST(RenderPictures, ThreadsLoadingOnePathShareOnePicture) {
    TempDir dir;
    const std::string path = dir.File("shared.gif");
    ASSERT_TRUE(WriteGif(path, 4, 4, DisposalFrames()));
    // One slot per thread; each thread writes only its own index, and the main thread reads after
    // join.
    std::shared_ptr<const Image> got[4];
    std::shared_ptr<const AnimatedImage> anims[4];
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&, i] {
            got[i] = LoadImageFile(path);
            anims[i] = LoadAnimatedImageFile(path);
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    for (int i = 0; i < 4; ++i) {
        ASSERT_NE(got[i], nullptr);
        // Concurrent first loads of one path must end with a single shared object.
        EXPECT_EQ(got[i], got[0]);
        EXPECT_EQ(anims[i], anims[0]);
    }
}

TEST(RenderPictures, FileThatAppearsLaterIsLoaded) {
    TempDir dir;
    const std::string path = dir.File("late.gif");
    // This miss must not be remembered, or the load after the file is written would still give
    // null.
    EXPECT_EQ(LoadImageFile(path), nullptr);
    ASSERT_TRUE(WriteGif(path, 4, 4, DisposalFrames()));
    EXPECT_NE(LoadImageFile(path), nullptr);
}

// A text chunk that claims 1.2 GB in a 41-byte file: refused without allocating what it claims.
TEST(RenderPictures, ChunkClaimingAGigabyteIsNotAllocated) {
    // The 1x1 image only supplies a valid signature and IHDR.
    PngSpec shape{1, 1, PNG_COLOR_TYPE_RGB, 8, false, {}, {}, {}};
    shape.rows.assign(1, std::vector<std::uint8_t>(3, 0x42));
    std::vector<std::uint8_t> bytes = EncodePng(shape);
    // 8 signature bytes plus the 25-byte IHDR chunk: length, type, 13 data bytes, CRC.
    bytes.resize(8 + 25);  // signature and header
    // A chunk header claiming 0x48000000 bytes (1,207,959,552) of type tEXt, followed by nothing.
    for (int b : {0x48, 0x00, 0x00, 0x00, int('t'), int('E'), int('X'), int('t')})
        bytes.push_back(std::uint8_t(b));
    ASSERT_EQ(bytes.size(), 41u);
    struct rusage before {};
    // ru_maxrss is the process's peak resident size, so comparing before and after shows whether
    // decoding raised the peak.
    getrusage(RUSAGE_SELF, &before);
    Image img;
    EXPECT_FALSE(DecodePng(bytes.data(), bytes.size(), img));
    struct rusage after {};
    getrusage(RUSAGE_SELF, &after);
    // On Linux ru_maxrss is in kilobytes, so the bound is 256 MB, well below the 1.2 GB claimed.
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 256L * 1024) << "peak grew by kB";
}

TEST(RenderPictures, BrokenPictureIsDecodedOnceUntilItChanges) {
    TempDir dir;
    const std::string path = dir.File("bad.png");
    PngSpec shape{4, 4, PNG_COLOR_TYPE_RGB, 8, false, {}, {}, {}};
    shape.rows.assign(4, std::vector<std::uint8_t>(12, 0x42));
    const std::vector<std::uint8_t> good = EncodePng(shape);
    // Only the first 40 bytes: signature, IHDR and the start of the next chunk.
    rendertest::WriteBytes(path, std::vector<std::uint8_t>(good.begin(), good.begin() + 40));
    // The counter is process-wide, so only the difference from here is checked.
    const std::uint64_t start = PictureDecodeCount();
    for (int paint = 0; paint < 5; ++paint)
        EXPECT_EQ(LoadImageFile(path), nullptr);
    // Five loads of the unchanged broken file decode it once; the failure is reused.
    EXPECT_EQ(PictureDecodeCount() - start, 1u);
    // The file is replaced by a good one: it is read again.
    rendertest::WriteBytes(path, good);
    // The rewritten file is decoded again and now succeeds.
    auto picture = LoadImageFile(path);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->width, 4);
}

}  // namespace
