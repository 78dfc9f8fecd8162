// Pictures loaded from files, decoded once and shared by path.
#include <cstdio>
#include <map>
#include <mutex>

#include "platform/toolkit/Canvas.h"

namespace DuiLib {
namespace {

constexpr long kMaxFileBytes = 64L << 20;

bool ReadFile(const std::string& path, std::vector<std::uint8_t>& out) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        return false;
    }
    bool ok = std::fseek(f, 0, SEEK_END) == 0;
    const long size = ok ? std::ftell(f) : -1;
    ok = ok && size > 0 && size <= kMaxFileBytes && std::fseek(f, 0, SEEK_SET) == 0;
    if (ok) {
        out.resize(static_cast<std::size_t>(size));
        ok = std::fread(out.data(), 1, out.size(), f) == out.size();
    }
    std::fclose(f);
    return ok;
}

// A path-keyed cache of decoded pictures. Failures are not cached: a file may appear later.
template <typename T>
class PictureCache {
public:
    template <typename Decode>
    std::shared_ptr<const T> Get(const std::string& path, Decode decode) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            auto it = entries_.find(path);
            if (it != entries_.end()) {
                return it->second;
            }
        }
        std::vector<std::uint8_t> bytes;
        auto picture = std::make_shared<T>();
        if (!ReadFile(path, bytes) || !decode(bytes, *picture)) {
            return nullptr;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        return entries_.emplace(path, std::move(picture)).first->second;  // first decoder wins
    }

private:
    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<const T>> entries_;
};

bool IsPng(const std::vector<std::uint8_t>& b) {
    return b.size() >= 8 && b[0] == 0x89 && b[1] == 'P';
}

}  // namespace

std::shared_ptr<const Image> LoadImageFile(const std::string& path) {
    static PictureCache<Image> cache;
    return cache.Get(path, [](const std::vector<std::uint8_t>& bytes, Image& out) {
        if (IsPng(bytes)) {
            return DecodePng(bytes.data(), bytes.size(), out);
        }
        AnimatedImage gif;
        if (!DecodeGif(bytes.data(), bytes.size(), gif, true)) {
            return false;
        }
        out = std::move(gif.frames.front());
        return true;
    });
}

std::shared_ptr<const AnimatedImage> LoadAnimatedImageFile(const std::string& path) {
    static PictureCache<AnimatedImage> cache;
    return cache.Get(path, [](const std::vector<std::uint8_t>& bytes, AnimatedImage& out) {
        return DecodeGif(bytes.data(), bytes.size(), out, false);
    });
}

}  // namespace DuiLib
