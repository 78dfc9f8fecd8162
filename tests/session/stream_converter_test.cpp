// The conversion stage: BGRA rows bottom-up at the SPS size, reading only what the picture has.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

extern "C" {
#include <libavutil/cpu.h>
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

#include "session/FrameConverter.h"

namespace {

// A picture whose planes are exactly as large as its format needs, so the sanitizer build catches any
// read past them.
struct ExactPicture {
    AVFrame frame{};
    std::vector<std::unique_ptr<std::uint8_t[]>> planes;

    ExactPicture(int width, int height, AVPixelFormat format) {
        const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
        frame.format = format;
        frame.width = width;
        frame.height = height;
        for (int plane = 0; plane < 3; ++plane) {
            const int w = plane == 0 ? width : AV_CEIL_RSHIFT(width, desc->log2_chroma_w);
            const int h = plane == 0 ? height : AV_CEIL_RSHIFT(height, desc->log2_chroma_h);
            planes.emplace_back(new std::uint8_t[static_cast<std::size_t>(w) * h]);
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w; ++x)
                    planes.back()[static_cast<std::size_t>(y) * w + x] =
                        plane == 0 ? static_cast<std::uint8_t>(16 + (y * 200) / height) : 128;
            }
            frame.data[plane] = planes.back().get();
            frame.linesize[plane] = w;
        }
    }
};

const std::uint8_t* Pixel(const std::uint8_t* pixels, int width, int row, int column) {
    return pixels + (static_cast<std::size_t>(row) * width + column) * 4;
}

TEST(StreamFrameConverter, SizesAndBounds) {
    struct Case {
        const char* name;
        int spsWidth, spsHeight;
        int width, height;
        AVPixelFormat format;
    } cases[] = {
        {"720p", 1280, 720, 1280, 720, AV_PIX_FMT_YUV420P},
        {"1080 coded as 1088", 1920, 1088, 1920, 1080, AV_PIX_FMT_YUV420P},
        {"540 coded as 544, odd chroma", 960, 544, 960, 540, AV_PIX_FMT_YUV420P},
        {"SPS wider than the picture", 208, 144, 176, 144, AV_PIX_FMT_YUV420P},
        {"SPS smaller than the picture", 96, 64, 176, 144, AV_PIX_FMT_YUV420P},
        {"4:4:4", 176, 144, 176, 144, AV_PIX_FMT_YUV444P},
        {"4:2:2", 176, 144, 176, 144, AV_PIX_FMT_YUV422P},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExactPicture picture(c.width, c.height, c.format);
        CFrameConverter converter;
        std::size_t size = 0;
        const std::uint8_t* pixels = converter.Convert(c.spsWidth, c.spsHeight, &picture.frame, size);
        ASSERT_NE(pixels, nullptr);
        ASSERT_EQ(size, static_cast<std::size_t>(c.spsWidth) * c.spsHeight * 4);
        const int h = std::min(c.spsHeight, c.height);
        const int w = std::min(c.spsWidth, c.width);
        // Bottom-up: the first row of the buffer is the picture's last one, which is the brightest.
        const int firstPictureRow = c.spsHeight - h;
        for (int row = 0; row < firstPictureRow; ++row)
            EXPECT_EQ(Pixel(pixels, c.spsWidth, row, 0)[0], 0) << row;
        EXPECT_GT(Pixel(pixels, c.spsWidth, firstPictureRow, 0)[1],
                  Pixel(pixels, c.spsWidth, c.spsHeight - 1, 0)[1]);
        EXPECT_EQ(Pixel(pixels, c.spsWidth, firstPictureRow, 0)[3], 0xFF);
        if (w < c.spsWidth) {
            const std::uint8_t* edge = Pixel(pixels, c.spsWidth, c.spsHeight - 1, c.spsWidth - 1);
            EXPECT_EQ(edge[0] + edge[1] + edge[2], 0);
            EXPECT_EQ(edge[3], 0xFF);
        }
        // The same size again reuses the buffer and gives the same picture.
        std::vector<std::uint8_t> first(pixels, pixels + size);
        std::size_t again = 0;
        const std::uint8_t* second = converter.Convert(c.spsWidth, c.spsHeight, &picture.frame, again);
        ASSERT_EQ(again, size);
        EXPECT_EQ(std::vector<std::uint8_t>(second, second + again), first);
        // A receiver swapped the buffer for one of its own that holds anything: the next picture is
        // whole again, its black rows and columns included.
        std::vector<std::uint8_t> other(size, 0xAB);
        converter.Buffer()->swap(other);
        ASSERT_EQ(other, first);
        const std::uint8_t* third = converter.Convert(c.spsWidth, c.spsHeight, &picture.frame, again);
        ASSERT_EQ(again, size);
        EXPECT_EQ(std::vector<std::uint8_t>(third, third + again), first);
    }
}

// A decoder's picture: rows padded past the width, the padding holding bright bytes as a decoder may
// leave there. Nothing of it may show in the SPS-sized picture's spare columns or rows.
TEST(StreamFrameConverter, SpareColumnsAndRowsStayBlackOnEveryCpu) {
    struct Case {
        int width, height, spsWidth, spsHeight;
    } cases[] = {
        {1366, 768, 1376, 768}, {854, 480, 864, 480}, {1918, 1078, 1920, 1088}, {1080, 2340, 1088, 2352}};
    const int cpus[] = {av_get_cpu_flags(), 0};  // the machine's SIMD routines, then plain C
    for (int cpu : cpus) {
        av_force_cpu_flags(cpu);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " cpu " << cpu);
            std::unique_ptr<AVFrame, void (*)(AVFrame*)> picture(av_frame_alloc(),
                                                                 [](AVFrame* f) { av_frame_free(&f); });
            picture->format = AV_PIX_FMT_YUV420P;
            picture->width = c.width;
            picture->height = c.height;
            ASSERT_EQ(av_frame_get_buffer(picture.get(), 0), 0);
            for (int plane = 0; plane < 3; ++plane) {
                const int rows = plane == 0 ? c.height : (c.height + 1) / 2;
                std::memset(picture->data[plane], plane == 0 ? 235 : 128,
                            static_cast<std::size_t>(picture->linesize[plane]) * rows);
            }
            CFrameConverter converter;
            std::size_t size = 0;
            const std::uint8_t* pixels = converter.Convert(c.spsWidth, c.spsHeight, picture.get(), size);
            ASSERT_NE(pixels, nullptr);
            int lit = 0;
            for (int row = 0; row < c.spsHeight; ++row) {
                const bool pictureRow = row >= c.spsHeight - c.height;  // bottom-up
                for (int column = pictureRow ? c.width : 0; column < c.spsWidth; ++column) {
                    const std::uint8_t* p = Pixel(pixels, c.spsWidth, row, column);
                    lit += (p[0] | p[1] | p[2]) != 0 || p[3] != 0xFF;
                }
            }
            EXPECT_EQ(lit, 0);
            EXPECT_GT(Pixel(pixels, c.spsWidth, c.spsHeight - 1, c.width - 1)[1],
                      200);  // the picture's own edge
        }
    }
    av_force_cpu_flags(-1);
}

TEST(StreamFrameConverter, RefusesWhatCannotBeHeld) {
    ExactPicture picture(16, 16, AV_PIX_FMT_YUV420P);
    CFrameConverter converter;
    std::size_t size = 0;
    EXPECT_EQ(converter.Convert(0, 16, &picture.frame, size), nullptr);
    EXPECT_EQ(converter.Convert(65536, 65536, &picture.frame, size), nullptr);
    picture.frame.format = -1;
    EXPECT_EQ(converter.Convert(16, 16, &picture.frame, size), nullptr);
}

}  // namespace
