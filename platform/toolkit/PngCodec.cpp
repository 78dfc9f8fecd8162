// PNG decoding from memory and encoding to files with libpng. libpng reports errors by longjmp; the
// functions that call setjmp keep no C++ objects of their own, all state lives in the callers' frames.
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "platform/toolkit/Canvas.h"

namespace DuiLib {
namespace {

constexpr png_uint_32 kMaxSide = 16384;
constexpr std::size_t kMaxPixels = std::size_t(8192) * 8192;
// Ancillary chunks (text, profiles) are read whole into memory, as long as their length says: a few
// bytes claiming a gigabyte would be allocated and zeroed. Our skins need none of them this large.
constexpr png_alloc_size_t kMaxChunkBytes = 1 << 20;
constexpr png_uint_32 kMaxCachedChunks = 64;

struct MemoryReader {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t pos;
};

void ErrorFn(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}
// A chunk over the limits is only a warning to libpng, which would then read it anyway: end there.
void WarningFn(png_structp png, png_const_charp message) {
    if (message != nullptr && std::strstr(message, "too large") != nullptr) {
        png_longjmp(png, 1);
    }
}

void ReadFn(png_structp png, png_bytep out, png_size_t length) {
    auto* r = static_cast<MemoryReader*>(png_get_io_ptr(png));
    if (length > r->size - r->pos) {
        png_error(png, "truncated");
    }
    std::memcpy(out, r->data + r->pos, length);
    r->pos += length;
}

struct ReadHandles {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~ReadHandles() { png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr); }
};

// Reads the header and sets up conversion to 8-bit BGRA. Fills width and height.
bool ReadHeader(png_structp png, png_infop info, png_uint_32* width, png_uint_32* height) {
    if (setjmp(png_jmpbuf(png))) {
        return false;
    }
    png_set_user_limits(png, kMaxSide, kMaxSide);
    png_set_chunk_malloc_max(png, kMaxChunkBytes);
    png_set_chunk_cache_max(png, kMaxCachedChunks);
    png_read_info(png, info);
    int depth = 0, colorType = 0;
    png_get_IHDR(png, info, width, height, &depth, &colorType, nullptr, nullptr, nullptr);
    png_set_expand(png);  // palette to RGB, low-depth grey to 8 bits, tRNS to alpha
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_bgr(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);  // no-op when alpha is already there
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    return png_get_rowbytes(png, info) == std::size_t(*width) * 4;
}

bool ReadRows(png_structp png, png_infop info, png_bytepp rows) {
    if (setjmp(png_jmpbuf(png))) {
        return false;
    }
    png_read_image(png, rows);
    png_read_end(png, info);
    return true;
}

struct WriteHandles {
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::FILE* file = nullptr;
    ~WriteHandles() {
        png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
        if (file != nullptr) {
            std::fclose(file);
        }
    }
};

bool WriteAll(png_structp png, png_infop info, std::FILE* file, int width, int height, png_bytepp rows) {
    if (setjmp(png_jmpbuf(png))) {
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGBA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_set_bgr(png);
    png_write_image(png, rows);
    png_write_end(png, info);
    return true;
}

}  // namespace

bool DecodePng(const std::uint8_t* data, std::size_t size, Image& out) {
    if (data == nullptr || size < 8 || png_sig_cmp(data, 0, 8) != 0) {
        return false;
    }
    ReadHandles h;
    h.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, ErrorFn, WarningFn);
    if (h.png == nullptr) {
        return false;
    }
    h.info = png_create_info_struct(h.png);
    if (h.info == nullptr) {
        return false;
    }
    MemoryReader reader{data, size, 0};
    png_set_read_fn(h.png, &reader, ReadFn);
    png_uint_32 width = 0, height = 0;
    if (!ReadHeader(h.png, h.info, &width, &height) || width == 0 || height == 0 ||
        std::size_t(width) * height > kMaxPixels) {
        return false;
    }
    Image image;
    image.width = static_cast<int>(width);
    image.height = static_cast<int>(height);
    image.bgra.assign(std::size_t(width) * height * 4, 0);
    std::vector<png_bytep> rows(height);
    for (png_uint_32 y = 0; y < height; ++y) {
        rows[y] = image.bgra.data() + std::size_t(y) * width * 4;
    }
    if (!ReadRows(h.png, h.info, rows.data())) {
        return false;
    }
    out = std::move(image);
    return true;
}

bool SavePng(const std::string& path, const std::uint8_t* bgra, int width, int height, int stride) {
    if (bgra == nullptr || width <= 0 || height <= 0 || stride < width * 4LL) {
        return false;
    }
    WriteHandles h;
    h.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, ErrorFn, WarningFn);
    if (h.png == nullptr) {
        return false;
    }
    h.info = png_create_info_struct(h.png);
    if (h.info == nullptr) {
        return false;
    }
    h.file = std::fopen(path.c_str(), "wb");
    if (h.file == nullptr) {
        return false;
    }
    std::vector<png_bytep> rows(static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        rows[y] = const_cast<png_bytep>(bgra + std::size_t(y) * stride);
    }
    bool ok = WriteAll(h.png, h.info, h.file, width, height, rows.data());
    ok = std::fclose(h.file) == 0 && ok;
    h.file = nullptr;
    if (!ok) {
        std::remove(path.c_str());
    }
    return ok;
}

}  // namespace DuiLib
