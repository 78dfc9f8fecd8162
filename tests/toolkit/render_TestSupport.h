// Helpers shared by the canvas, picture and text tests.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/toolkit/Canvas.h"

namespace rendertest {

// A temporary folder removed with the object.
class TempDir {
public:
    // mkdtemp replaces the XXXXXX in place and creates the folder; if it fails, path_ stays empty.
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "render-XXXXXX").string();
        if (mkdtemp(tmpl.data()) != nullptr) {
            path_ = tmpl;
        }
    }
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    // Only joins the path; nothing is created.
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

inline void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    // The ofstream is a temporary closed at the end of this statement, so the bytes are on disk
    // before the next line reads them.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

inline std::vector<std::uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A missing file gives an empty vector.
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The bounding box of pixels that differ from background; empty (0,0,0,0) when there are none.
inline RECT InkBox(const DuiLib::CCanvas& c, DuiLib::ARGB background) {
    // Starts inverted (left and top at the far edge, right and bottom at -1) so the first
    // differing pixel sets all four; a single ink pixel at (3,5) gives {3,5,4,6}.
    RECT box{c.Width(), c.Height(), -1, -1};
    for (int y = 0; y < c.Height(); ++y) {
        for (int x = 0; x < c.Width(); ++x) {
            if (c.GetPixel(x, y) != background) {
                box.left = std::min<long>(box.left, x);
                box.top = std::min<long>(box.top, y);
                box.right = std::max<long>(box.right, x + 1);
                box.bottom = std::max<long>(box.bottom, y + 1);
            }
        }
    }
    // right still at -1 means no pixel differed.
    return box.right < 0 ? RECT{} : box;
}

inline int InkCount(const DuiLib::CCanvas& c, DuiLib::ARGB background) {
    int n = 0;
    for (int y = 0; y < c.Height(); ++y) {
        for (int x = 0; x < c.Width(); ++x) {
            n += c.GetPixel(x, y) != background;
        }
    }
    return n;
}

inline bool SamePixels(const DuiLib::CCanvas& a, const DuiLib::CCanvas& b) {
    // Compares Stride*Height raw bytes, row padding included, and reads the same count from b.
    return a.Width() == b.Width() && a.Height() == b.Height() &&
           std::equal(a.Bits(), a.Bits() + a.Stride() * a.Height(), b.Bits());
}

inline DuiLib::Image SolidImage(int w, int h, DuiLib::ARGB color) {
    DuiLib::Image img;
    img.width = w;
    img.height = h;
    for (int i = 0; i < w * h; ++i) {
        // Bytes go B, G, R, A: 0xFF336699 becomes 0x99, 0x66, 0x33, 0xFF, the order PixelOf reads
        // back.
        img.bgra.insert(img.bgra.end(), {std::uint8_t(color), std::uint8_t(color >> 8),
                                         std::uint8_t(color >> 16), std::uint8_t(color >> 24)});
    }
    return img;
}

inline DuiLib::ARGB PixelOf(const DuiLib::Image& img, int x, int y) {
    // No bounds check: x and y must lie inside the image.
    const std::uint8_t* p = img.bgra.data() + (std::size_t(y) * img.width + x) * 4;
    return (DuiLib::ARGB(p[3]) << 24) | (DuiLib::ARGB(p[2]) << 16) | (DuiLib::ARGB(p[1]) << 8) | p[0];
}

}  // namespace rendertest
