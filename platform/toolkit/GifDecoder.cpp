// GIF decoding with giflib, record by record so that every size is checked before anything is
// allocated for it. Frames are composed onto the logical screen with their disposal applied.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>

#include "platform/toolkit/Canvas.h"

namespace DuiLib {
namespace {

// Largest width or height accepted for the logical screen or any image record, checked before any
// buffer is sized from it.
constexpr int kMaxSide = 16384;
// Pixel cap for one screen or record, so one frame's BGRA buffer is at most 8192 * 8192 * 4 bytes,
// which is 256 MiB.
constexpr std::size_t kMaxPixels = std::size_t(8192) * 8192;
constexpr std::size_t kMaxTotalBytes = std::size_t(256) << 20;  // all frames of one animation
constexpr int kDefaultDelayMs = 100;                            // for delays of 0 or 10 ms

struct MemoryReader {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t pos;
};

// Copies up to length bytes from the reader and returns how many it gave. Near the end it gives
// fewer, and at the end it gives 0. Example: size 10, pos 8 and length 4 give 2, and pos becomes
// 10.
int ReadFn(GifFileType* gif, GifByteType* out, int length) {
    auto* r = static_cast<MemoryReader*>(gif->UserData);
    if (length <= 0) {
        return 0;
    }
    const std::size_t n = std::min<std::size_t>(std::size_t(length), r->size - r->pos);
    std::memcpy(out, r->data + r->pos, n);
    r->pos += n;
    return static_cast<int>(n);
}

// Closes the giflib handle on every return path of DecodeGif. It is declared after the reader
// there, so it is destroyed first and the reader still exists while the file closes.
struct GifCloser {
    GifFileType* gif = nullptr;
    ~GifCloser() {
        if (gif != nullptr) {
            int error = 0;
            DGifCloseFile(gif, &error);
        }
    }
};

// Draws one image record onto the screen. False when the data is broken or truncated.
bool ComposeImage(GifFileType* gif, const GraphicsControlBlock& gcb, Image& screen) {
    const GifImageDesc& desc = gif->Image;
    // The record gets the same limits as the screen. Its offsets are not limited, because pixels
    // that fall outside the screen are dropped while drawing.
    if (desc.Width <= 0 || desc.Height <= 0 || desc.Width > kMaxSide || desc.Height > kMaxSide ||
        std::size_t(desc.Width) * std::size_t(desc.Height) > kMaxPixels) {
        return false;
    }
    // A local color table wins over the global one. With neither table the record cannot be drawn.
    const ColorMapObject* map = desc.ColorMap != nullptr ? desc.ColorMap : gif->SColorMap;
    if (map == nullptr || map->Colors == nullptr) {
        return false;
    }
    std::vector<GifPixelType> line(static_cast<std::size_t>(desc.Width));
    // Interlaced rows arrive in four passes (0, 8, 16...; 4, 12...; 2, 6, 10...; 1, 3, 5...), so a
    // 5-row record reads rows 0, 4, 2, 1, 3 in that order.
    static const int kPassStart[4] = {0, 4, 2, 1};
    static const int kPassStep[4] = {8, 8, 4, 2};
    const int passes = desc.Interlace ? 4 : 1;
    for (int pass = 0; pass < passes; ++pass) {
        const int start = desc.Interlace ? kPassStart[pass] : 0;
        const int step = desc.Interlace ? kPassStep[pass] : 1;
        for (int row = start; row < desc.Height; row += step) {
            // Every row is read even when it falls off the screen, because giflib hands out lines
            // in sequence and skipping one would shift all later rows.
            if (DGifGetLine(gif, line.data(), desc.Width) != GIF_OK) {
                return false;
            }
            const long y = long(desc.Top) + row;
            if (y < 0 || y >= screen.height) {
                continue;
            }
            std::uint8_t* dst = screen.bgra.data() + std::size_t(y) * screen.width * 4;
            for (int col = 0; col < desc.Width; ++col) {
                const long x = long(desc.Left) + col;
                const int index = line[col];
                // Transparent and out-of-table indices leave the pixel beneath untouched, which
                // lets the earlier picture show through.
                if (x < 0 || x >= screen.width || index == gcb.TransparentColor || index >= map->ColorCount) {
                    continue;
                }
                const GifColorType& c = map->Colors[index];
                std::uint8_t* p = dst + std::size_t(x) * 4;
                p[0] = c.Blue;
                p[1] = c.Green;
                p[2] = c.Red;
                p[3] = 0xFF;
            }
        }
    }
    return true;
}

// Sets the record's rectangle to zero, clipped to the screen. A record that lies wholly off-screen
// gives x1 <= x0 or y1 <= y0 and clears nothing.
void ClearArea(Image& screen, const GifImageDesc& desc) {
    const long x0 = std::max<long>(desc.Left, 0),
               x1 = std::min<long>(long(desc.Left) + desc.Width, screen.width);
    const long y0 = std::max<long>(desc.Top, 0),
               y1 = std::min<long>(long(desc.Top) + desc.Height, screen.height);
    for (long y = y0; y < y1; ++y) {
        if (x1 > x0) {
            std::memset(screen.bgra.data() + (std::size_t(y) * screen.width + x0) * 4, 0,
                        std::size_t(x1 - x0) * 4);
        }
    }
}

}  // namespace

bool DecodeGif(const std::uint8_t* data, std::size_t size, AnimatedImage& out, bool firstFrameOnly) {
    // The six bytes cover the signature and version, but only the first four are compared, so both
    // 87a and 89a files pass.
    if (data == nullptr || size < 6 || std::memcmp(data, "GIF8", 4) != 0) {
        return false;
    }
    MemoryReader reader{data, size, 0};
    int error = 0;
    GifCloser closer;
    closer.gif = DGifOpen(&reader, ReadFn, &error);
    GifFileType* gif = closer.gif;
    if (gif == nullptr || gif->SWidth <= 0 || gif->SHeight <= 0 || gif->SWidth > kMaxSide ||
        gif->SHeight > kMaxSide || std::size_t(gif->SWidth) * std::size_t(gif->SHeight) > kMaxPixels) {
        return false;
    }
    AnimatedImage result;
    result.width = gif->SWidth;
    result.height = gif->SHeight;
    const std::size_t frameBytes = std::size_t(result.width) * result.height * 4;
    Image screen;
    screen.width = result.width;
    screen.height = result.height;
    screen.bgra.assign(frameBytes, 0);

    // Graphics control state for the next image record only: an extension sets it, one image uses
    // it, and then it is reset.
    GraphicsControlBlock gcb{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
    bool broken = false;
    bool done = false;
    while (!done && !broken) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &type) != GIF_OK) {
            broken = true;
            break;
        }
        switch (type) {
            case IMAGE_DESC_RECORD_TYPE: {
                if (DGifGetImageDesc(gif) != GIF_OK) {
                    // Inside the switch, break only leaves the switch. The loop then stops on the
                    // broken or done flag.
                    broken = true;
                    break;
                }
                // The first frame is always kept. Later frames stop once the total would pass the
                // cap: with a 1000 x 1000 screen (4,000,000 bytes a frame), 67 frames fit and the
                // 68th ends the animation.
                if ((result.frames.size() + 1) * frameBytes > kMaxTotalBytes && !result.frames.empty()) {
                    done = true;  // keep the frames that fit in memory
                    break;
                }
                std::vector<std::uint8_t> previous;
                if (gcb.DisposalMode == DISPOSE_PREVIOUS) {
                    previous = screen.bgra;
                }
                if (!ComposeImage(gif, gcb, screen)) {
                    broken = true;
                    break;
                }
                // The stored frame is the screen after drawing and before disposal. Disposal only
                // shapes what the next frame is drawn on.
                result.frames.push_back(screen);
                // The delay is in hundredths of a second. A value of 0 or 1 takes the default, and
                // 5 becomes 50 ms.
                result.delaysMs.push_back(gcb.DelayTime <= 1 ? kDefaultDelayMs : gcb.DelayTime * 10);
                if (firstFrameOnly) {
                    done = true;
                    break;
                }
                if (gcb.DisposalMode == DISPOSE_BACKGROUND) {
                    ClearArea(screen, gif->Image);
                } else if (gcb.DisposalMode == DISPOSE_PREVIOUS) {
                    screen.bgra.swap(previous);
                }
                gcb = GraphicsControlBlock{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
                break;
            }
            case EXTENSION_RECORD_TYPE: {
                int code = 0;
                GifByteType* ext = nullptr;
                if (DGifGetExtension(gif, &code, &ext) != GIF_OK) {
                    broken = true;
                    break;
                }
                // ext[0] is the block length, and a graphics control extension needs the four data
                // bytes that follow it.
                if (code == GRAPHICS_EXT_FUNC_CODE && ext != nullptr && ext[0] >= 4) {
                    GraphicsControlBlock parsed;
                    if (DGifExtensionToGCB(4, ext + 1, &parsed) == GIF_OK) {
                        gcb = parsed;
                    }
                }
                // The remaining sub-blocks must be read up to the null terminator, or the next
                // record type would be read from the middle of this extension.
                while (ext != nullptr) {
                    if (DGifGetExtensionNext(gif, &ext) != GIF_OK) {
                        broken = true;
                        break;
                    }
                }
                break;
            }
            case TERMINATE_RECORD_TYPE:
                done = true;
                break;
            default:
                break;
        }
    }
    // A broken first picture fails the file; a broken later one ends the animation.
    if (result.frames.empty()) {
        return false;
    }
    out = std::move(result);
    return true;
}

}  // namespace DuiLib
