// Pictures loaded from files, decoded once and shared by path.
#include <sys/stat.h>

#include <atomic>
#include <cstdint>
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

std::atomic<std::uint64_t> g_decodes{0};

// What a file is now: a failed decode is remembered for this, and tried again when the file changes.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t mtimeNs = 0;
    bool operator==(const FileIdentity&) const = default;
};

bool Identify(const std::string& path, FileIdentity& id) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        return false;
    }
    id = FileIdentity{st.st_dev, st.st_ino, st.st_size,
                      std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
    return true;
}

// A path-keyed cache of decoded pictures. A missing file is not remembered (it may appear later); a
// file that does not decode is, until it changes, so a bad picture is not decoded again at every paint.
template <typename T>
class PictureCache {
public:
    template <typename Decode>
    std::shared_ptr<const T> Get(const std::string& path, Decode decode) {
        FileIdentity id;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            auto it = entries_.find(path);
            if (it != entries_.end()) {
                return it->second;
            }
            if (!Identify(path, id)) {
                return nullptr;
            }
            auto failed = failures_.find(path);
            if (failed != failures_.end() && failed->second == id) {
                return nullptr;
            }
        }
        std::vector<std::uint8_t> bytes;
        auto picture = std::make_shared<T>();
        if (!ReadFile(path, bytes)) {
            return nullptr;
        }
        ++g_decodes;
        if (!decode(bytes, *picture)) {
            std::lock_guard<std::mutex> lock(mutex_);
            failures_[path] = id;
            return nullptr;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        failures_.erase(path);
        return entries_.emplace(path, std::move(picture)).first->second;  // first decoder wins
    }

private:
    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<const T>> entries_;
    std::map<std::string, FileIdentity> failures_;
};

bool IsPng(const std::vector<std::uint8_t>& b) {
    return b.size() >= 8 && b[0] == 0x89 && b[1] == 'P';
}

}  // namespace

std::uint64_t PictureDecodeCount() {
    return g_decodes.load();
}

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
