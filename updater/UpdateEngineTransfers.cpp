// The engine's transfers: one libcurl handle with the client's TLS settings, GET into memory and GET
// into a file with progress.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "api/HttpsClientSettings.h"
#include "platform/win/CodePage.h"
#include "updater/UpdateEngine.h"
#include "updater/UpdateNotify.h"

namespace {

std::mutex g_limitsMutex;
TransferLimits g_defaultLimits;

struct ReplyTarget {
    std::string* body = nullptr;
    std::size_t cap = 0;
};

struct FileTarget {
    int fd = -1;
    bool failed = false;
};

bool IsSuccessStatus(CURL* handle) {
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    return status >= 200 && status <= 299;
}

}  // namespace

size_t OnReplyWrite(char* data, size_t size, size_t count, void* userData) {
    auto* target = static_cast<ReplyTarget*>(userData);
    const std::size_t bytes = size * count;
    // A reply past the cap is no version reply; returning short ends the transfer with a write error.
    if (target->body->size() + bytes > target->cap)
        return 0;
    target->body->append(data, bytes);
    return bytes;
}

size_t OnFileWrite(char* data, size_t size, size_t count, void* userData) {
    auto* target = static_cast<FileTarget*>(userData);
    const std::size_t bytes = size * count;
    if (!target || target->fd < 0)
        return bytes + 1;
    std::size_t done = 0;
    while (done < bytes) {
        const ssize_t written = ::write(target->fd, data + done, bytes - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            target->failed = true;
            return done == 0 ? bytes + 1 : done;  // short: libcurl ends with a write error
        }
        done += static_cast<std::size_t>(written);
    }
    return bytes;
}

int OnCheckProgress(void* /*userData*/, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return UpdateCancelRequested() ? 1 : 0;
}

int OnDownloadProgress(void* /*userData*/, curl_off_t downloadTotal, curl_off_t downloaded,
                       curl_off_t /*uploadTotal*/, curl_off_t /*uploaded*/) {
    if (UpdateCancelRequested())
        return 1;  // a non-zero result aborts the transfer
    if (downloadTotal == 0)
        return 0;  // size not known yet
    PostUpdateNotify(UPDATE_PROGRESS, static_cast<int>(static_cast<double>(downloaded) * 70.0 /
                                                       static_cast<double>(downloadTotal)));
    return 0;
}

void SetDefaultTransferLimits(const TransferLimits& limits) {
    std::lock_guard<std::mutex> lock(g_limitsMutex);
    g_defaultLimits = limits;
}

TransferLimits DefaultTransferLimits() {
    std::lock_guard<std::mutex> lock(g_limitsMutex);
    return g_defaultLimits;
}

void CUpdateEngine::SetUpHttps() {
    handle_ = curl_easy_init();
    if (!handle_)
        return;
    // The TLS options and the cookie engine of the client; no write function, POST or whole-transfer
    // time-out (a large package may take long), but the bounds of ApplyLimits.
    ApplyTlsSettings(handle_, LoadHttpsClientSettings());
    curl_easy_setopt(handle_, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(handle_, CURLOPT_NOSIGNAL, 1L);
}

void CUpdateEngine::ApplyLimits() {
    curl_easy_setopt(handle_, CURLOPT_CONNECTTIMEOUT_MS, limits_.connectTimeoutMs);
    curl_easy_setopt(handle_, CURLOPT_LOW_SPEED_LIMIT, limits_.lowSpeedBytesPerSecond);
    curl_easy_setopt(handle_, CURLOPT_LOW_SPEED_TIME, limits_.lowSpeedSeconds);
    curl_easy_setopt(handle_, CURLOPT_HTTPGET, 1L);
    // An error status is a failed transfer, never a reply or a package.
    curl_easy_setopt(handle_, CURLOPT_FAILONERROR, 1L);
}

int CUpdateEngine::HttpGet(const std::wstring& url, std::string& reply) {
    if (url.empty())
        return TRANSFER_BAD_URL;
    if (!handle_)
        return TRANSFER_NO_HANDLE;
    std::string body;
    ReplyTarget target{&body, limits_.replyCapBytes};
    const std::string narrow = WideToAnsi(url);
    curl_easy_setopt(handle_, CURLOPT_URL, narrow.c_str());
    curl_easy_setopt(handle_, CURLOPT_WRITEFUNCTION, &OnReplyWrite);
    curl_easy_setopt(handle_, CURLOPT_WRITEDATA, &target);
    // The progress function here only lets a closing dialog abort the check.
    curl_easy_setopt(handle_, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle_, CURLOPT_XFERINFOFUNCTION, &OnCheckProgress);
    ApplyLimits();
    CURLcode result = curl_easy_perform(handle_);
    if (result == CURLE_COULDNT_RESOLVE_HOST && !UpdateCancelRequested()) {
        body.clear();
        result = curl_easy_perform(handle_);
    }
    curl_easy_setopt(handle_, CURLOPT_WRITEDATA, nullptr);
    curl_easy_setopt(handle_, CURLOPT_NOPROGRESS, 1L);
    if (result != CURLE_OK || !IsSuccessStatus(handle_))
        return TRANSFER_GET_FAILED;
    reply = std::move(body);
    return TRANSFER_GET_DONE;
}

int CUpdateEngine::HttpDownload(const std::wstring& url, const std::string& targetPath) {
    if (url.empty() || !IsHttpsAddress(url))
        return TRANSFER_BAD_URL;
    if (!handle_)
        return TRANSFER_NO_HANDLE;
    if (targetPath.empty())
        return TRANSFER_NO_TARGET;
    FileTarget target;
    target.fd = ::open(targetPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (target.fd < 0)
        return TRANSFER_NO_TARGET;
    const std::string narrow = WideToAnsi(url);
    curl_easy_setopt(handle_, CURLOPT_URL, narrow.c_str());
    curl_easy_setopt(handle_, CURLOPT_WRITEFUNCTION, &OnFileWrite);
    curl_easy_setopt(handle_, CURLOPT_WRITEDATA, &target);
    curl_easy_setopt(handle_, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle_, CURLOPT_XFERINFOFUNCTION, &OnDownloadProgress);
    curl_easy_setopt(handle_, CURLOPT_XFERINFODATA, nullptr);
    ApplyLimits();
    CURLcode result = curl_easy_perform(handle_);
    if (result == CURLE_COULDNT_RESOLVE_HOST && !target.failed && ::ftruncate(target.fd, 0) == 0 &&
        ::lseek(target.fd, 0, SEEK_SET) == 0) {
        result = curl_easy_perform(handle_);
    }
    curl_easy_setopt(handle_, CURLOPT_WRITEDATA, nullptr);
    curl_easy_setopt(handle_, CURLOPT_NOPROGRESS, 1L);
    bool ok = result == CURLE_OK && !target.failed && IsSuccessStatus(handle_);
    // The package is unpacked and renamed into place later: its bytes must be on disk.
    if (ok && ::fsync(target.fd) != 0)
        ok = false;
    if (::close(target.fd) != 0)
        ok = false;
    if (!ok) {
        ::unlink(targetPath.c_str());
        return TRANSFER_DOWNLOAD_FAILED;
    }
    return TRANSFER_DOWNLOAD_DONE;
}
