#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <qrencode.h>

#include "api/QrPicture.h"

namespace {

// Compares the picture with the library's own matrix: each module is a 4 x 4 block, black when the
// module is dark, white otherwise.
void ExpectPictureMatchesMatrix(const std::string& text) {
    int n = -1;
    std::unique_ptr<unsigned char[]> picture = MakeQrBitmap(text, n);
    ASSERT_TRUE(picture);
    QRcode* code = QRcode_encodeString(text.c_str(), 0, QR_ECLEVEL_L, QR_MODE_8, 1);
    ASSERT_NE(code, nullptr);
    ASSERT_EQ(n, code->width);
    const int side = 4 * n;
    int mismatches = 0;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            bool dark = (code->data[(y / 4) * n + (x / 4)] & 1) != 0;
            const unsigned char* pixel =
                picture.get() + static_cast<size_t>(y) * 12 * n + static_cast<size_t>(x) * 3;
            unsigned char want = dark ? 0x00 : 0xFF;
            if (pixel[0] != want || pixel[1] != want || pixel[2] != want) {
                ++mismatches;
            }
        }
    }
    QRcode_free(code);
    EXPECT_EQ(mismatches, 0);
}

TEST(MakeQrBitmap, VersionOneCodeGivesAn84PixelSquare) {
    int n = 0;
    std::unique_ptr<unsigned char[]> picture = MakeQrBitmap("weixin://pay/1", n);
    ASSERT_TRUE(picture);
    EXPECT_EQ(n, 21);
    // No quiet zone: the first pixel is the dark corner of the top-left finder pattern, and the
    // top-right finder's corner ends the first row of 84 pixels.
    EXPECT_EQ(picture[0], 0x00);
    EXPECT_EQ(picture[83 * 3], 0x00);
    EXPECT_EQ(picture[83 * 84 * 3], 0x00);  // bottom-left finder
    ExpectPictureMatchesMatrix("weixin://pay/1");
}

TEST(MakeQrBitmap, PictureMatchesTheEncodersMatrixModuleByModule) {
    const std::string texts[] = {
        "https://pay.example.test/qr?order=20240101000001&amount=10.00",
        std::string(300, 'A') + "mixed Case 123",
        std::string(2953, 'z'),  // the most a code holds in byte mode at level L
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text.size());
        ExpectPictureMatchesMatrix(text);
    }
}

TEST(MakeQrBitmap, TextTooLongForAnyCodeFailsAndLeavesTheCountAlone) {
    const size_t lengths[] = {2954, 8000, 64u * 1024 * 1024};
    for (size_t length : lengths) {
        SCOPED_TRACE(length);
        int n = 1234;
        EXPECT_FALSE(MakeQrBitmap(std::string(length, 'z'), n));
        EXPECT_EQ(n, 1234);
    }
}

}  // namespace
