/*
 * Encodes text as a QR code with libqrencode and paints it into a 24-bit pixel buffer that the
 * caller owns. QrCodeDeleter frees the encoded symbol on every return path. Each dark module
 * becomes a 4x4 black square in a buffer that starts out all white.
 */
#include "api/QrPicture.h"

#include <cstring>
#include <new>

#include <qrencode.h>

namespace {
// More than any QR version holds in any mode; longer texts are refused before encoding.
constexpr size_t kMaxQrText = 7089;
constexpr int kPixelsPerModule = 4;
constexpr int kBytesPerPixel = 3;

struct QrCodeDeleter {
    void operator()(QRcode* code) const { QRcode_free(code); }
};
}  // namespace

std::unique_ptr<unsigned char[]> MakeQrBitmap(const std::string& text, int& moduleCount) {
    const char* input = text.c_str();  // up to the first zero byte
    if (std::strlen(input) > kMaxQrText) {
        return nullptr;
    }
    // Version 0 lets the library pick the smallest version that fits, at error-correction level L,
    // in 8-bit mode with case kept.
    std::unique_ptr<QRcode, QrCodeDeleter> code(QRcode_encodeString(input, 0, QR_ECLEVEL_L, QR_MODE_8, 1));
    if (!code || code->width <= 0) {
        return nullptr;
    }
    const int n = code->width;
    moduleCount = n;
    const size_t side = static_cast<size_t>(n) * kPixelsPerModule;
    const size_t rowBytes = side * kBytesPerPixel;
    // Example: n = 21 gives side 84, rowBytes 252 and 21168 bytes in total.
    std::unique_ptr<unsigned char[]> picture(new (std::nothrow) unsigned char[rowBytes * side]);
    if (!picture) {
        return nullptr;
    }
    std::memset(picture.get(), 0xFF, rowBytes * side);
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            // Only the lowest bit of each module byte marks a dark module; the other bits are
            // ignored.
            if ((code->data[static_cast<size_t>(y) * n + x] & 1) == 0) {
                continue;
            }
            for (int dy = 0; dy < kPixelsPerModule; ++dy) {
                unsigned char* row =
                    picture.get() + (static_cast<size_t>(y) * kPixelsPerModule + dy) * rowBytes;
                std::memset(row + static_cast<size_t>(x) * kPixelsPerModule * kBytesPerPixel, 0,
                            kPixelsPerModule * kBytesPerPixel);
            }
        }
    }
    return picture;
}
