// One update run: the transfer handle with the client's TLS settings, the version check, the package
// download, unpacking, and making the install folder match the package.
#pragma once

#include <cstddef>
#include <string>

#include <curl/curl.h>

#include "platform/win/WinTypes.h"
#include "updater/InstallLayout.h"
#include "updater/NewVersionInfo.h"

// Bounds of every transfer, so that a silent or stalled server cannot hold a run for ever.
struct TransferLimits {
    long connectTimeoutMs = 30 * 1000;    // connection and TLS handshake
    long lowSpeedBytesPerSecond = 1024;   // slower than this ...
    long lowSpeedSeconds = 30;            // ... for this long ends the transfer
    std::size_t replyCapBytes = 1 << 20;  // the version reply is never larger
};
// The limits new engines take (tests shorten them; the default restores the values above).
void SetDefaultTransferLimits(const TransferLimits& limits);
TransferLimits DefaultTransferLimits();

// libcurl's callbacks: the version reply into memory (capped), the package into its file, and the
// download's progress as UPDATE_PROGRESS 0..70 (nothing while the total is unknown).
size_t OnReplyWrite(char* data, size_t size, size_t count, void* userData);
size_t OnFileWrite(char* data, size_t size, size_t count, void* userData);
int OnDownloadProgress(void* userData, curl_off_t downloadTotal, curl_off_t downloaded,
                       curl_off_t uploadTotal, curl_off_t uploaded);
// The version check's progress function: aborts the transfer once a cancel was requested.
int OnCheckProgress(void* userData, curl_off_t, curl_off_t, curl_off_t, curl_off_t);

// Result codes of the transfers (step 1 of the result texts).
enum TransferResult : int {
    TRANSFER_NO_HANDLE = 0,
    TRANSFER_BAD_URL = 1,
    TRANSFER_GET_FAILED = 2,
    TRANSFER_GET_DONE = 3,
    TRANSFER_NO_TARGET = 4,
    TRANSFER_DOWNLOAD_FAILED = 5,
    TRANSFER_DOWNLOAD_DONE = 6,
};

// Result codes of ApplyUpdateList (step 4).
enum ApplyResult : int { APPLY_NO_LIST = 0, APPLY_DONE = 2, APPLY_FAILED = 3 };

class CUpdateEngine {
public:
    CUpdateEngine();
    ~CUpdateEngine();
    CUpdateEngine(const CUpdateEngine&) = delete;
    CUpdateEngine& operator=(const CUpdateEngine&) = delete;

    void SetUpHttps();
    // GET into memory: 0 no handle, 1 empty URL, 2 failed (also a non-2xx status or a reply above the
    // cap), 3 done.
    int HttpGet(const std::wstring& url, std::string& reply);
    // GET into the file at targetPath, posting progress 0..70: 0 no handle, 1 empty or not an https://
    // address, 4 no target or it cannot be created, 5 failed (a non-2xx status, a failed write, sync
    // or close; the partly written file is deleted), 6 done.
    int HttpDownload(const std::wstring& url, const std::string& targetPath);
    // 3 when a usable reply was read; else the failure code after its result box.
    int CheckVersion();
    bool IsNewer() const;

    std::wstring BuildUpdatePrompt() const;
    // Step 1: 6 when the package was downloaded, else the failure code after its result box.
    int DownloadPackage();
    // Steps 2 and 4: the code of the step that ended it (2 = installed).
    int InstallPackage();
    // Deletes the staging and download folders, shows the result box, offers the client start after a
    // successful install and, when asked to, posts UPDATE_CLOSE. Returns 0.
    int ShowResult(int step, int code, bool closeAfterwards = true);
    void OfferClientStart(bool launch, bool ask);
    // Ends every running client and waits for each, bounded. False when one survived the wait.
    bool StopClient();

    // Performs the update list through the journal: 2 when every entry was made and committed (the
    // version values are written then, or by the next start when that write fails), 3 when the list is
    // empty, a close was confirmed before, a client survived StopClient (no file is touched then) or an
    // entry failed, and then every change made so far is undone.
    int ApplyUpdateList();

    NewVersionInfo& VersionInfo() { return versionInfo_; }
    InstallLayout& Layout() { return layout_; }
    void SetOwnerWindow(HWND owner) { owner_ = owner; }
    void SetTransferLimits(const TransferLimits& limits) { limits_ = limits; }
    std::string DownloadFolder() const;
    std::string PackagePath() const;

private:
    bool PlanEntry(class UpdateJournal& journal, const UpdateEntry& entry);
    void ApplyLimits();

    CURL* handle_ = nullptr;
    NewVersionInfo versionInfo_;
    InstallLayout layout_;
    HWND owner_ = nullptr;
    TransferLimits limits_;
};
