/*
 * Runs one update: the version check, the package download into a folder of its own below the
 * install folder, unpacking into staging, building the update list and applying it. Each failed
 * step ends in ShowResult, which removes the staging and download folders before its box. The
 * constructor takes the current default transfer limits and opens the transfer handle, which the
 * destructor frees. CheckVersion must fill versionInfo_ first, since the download URL and the
 * package name come from it.
 */
#include "updater/UpdateEngine.h"

#include <sys/stat.h>

#include "platform/win/CodePage.h"
#include "platform/win/MessageBox.h"
#include "updater/ClientProcesses.h"
#include "updater/ResultText.h"
#include "updater/UnzipPackage.h"
#include "updater/UpdateNotify.h"

CUpdateEngine::CUpdateEngine() : limits_(DefaultTransferLimits()) {
    SetUpHttps();
}

CUpdateEngine::~CUpdateEngine() {
    if (handle_)
        curl_easy_cleanup(handle_);
}

std::string CUpdateEngine::DownloadFolder() const {
    return layout_.installFolder.empty() ? "" : layout_.installFolder + "/" + kDownloadFolderName;
}

std::string CUpdateEngine::PackagePath() const {
    return DownloadFolder() + "/" + WideToAnsi(versionInfo_.packageFileName);
}

int CUpdateEngine::CheckVersion() {
    PostUpdateNotify(UPDATE_STATUS, 5);
    std::string reply;
    int code = HttpGet(versionInfo_.checkUrl, reply);
    // A transfer that succeeded but whose reply does not parse counts as a failed GET (code 2).
    if (code == TRANSFER_GET_DONE && !versionInfo_.ParseVersionReply(reply))
        code = TRANSFER_GET_FAILED;
    if (code != TRANSFER_GET_DONE)
        ShowResult(1, code, false);
    return code;
}

bool CUpdateEngine::IsNewer() const {
    return IsVersionTextNewer(versionInfo_.versionCode, layout_.installedVersion);
}

std::wstring CUpdateEngine::BuildUpdatePrompt() const {
    std::wstring prompt = L"当前版本：" + layout_.installedVersion + L"\n新版本：" + versionInfo_.versionCode;
    if (!versionInfo_.versionDesc.empty())
        prompt += L"\n更新内容：\n" + versionInfo_.versionDesc;
    prompt += L"\n\n\n      是否立即更新\n";
    return prompt;
}

int CUpdateEngine::DownloadPackage() {
    PostUpdateNotify(UPDATE_STATUS, 1);
    // -1 means nothing was refused; every refusal code is 0 or above.
    int refused = -1;
    if (versionInfo_.updateUrl.empty())
        refused = TRANSFER_BAD_URL;
    else if (layout_.installFolder.empty())
        refused = TRANSFER_NO_TARGET;
    else if (!IsPlainFileName(versionInfo_.packageFileName) || !IsHttpsAddress(versionInfo_.updateUrl))
        refused = TRANSFER_BAD_URL;  // checked before anything is written
    if (refused >= 0) {
        ShowResult(1, refused);
        return refused;
    }
    // The name comes from the server: the package goes into a folder of its own, never over an
    // installed file.
    const std::string folder = DownloadFolder();
    // What an earlier run left is removed first, so mkdir makes the folder afresh with owner-only
    // access; a folder that survived the removal makes mkdir fail.
    DeleteTree(folder);
    if (::mkdir(folder.c_str(), 0700) != 0) {
        ShowResult(1, TRANSFER_NO_TARGET);
        return TRANSFER_NO_TARGET;
    }
    const int result = HttpDownload(versionInfo_.updateUrl, PackagePath());
    if (result != TRANSFER_DOWNLOAD_DONE)
        ShowResult(1, result);
    return result;
}

int CUpdateEngine::InstallPackage() {
    PostUpdateNotify(UPDATE_STATUS, 2);
    // Cleared so that modes from an earlier unpack do not carry over: PlanEntry keeps an installed
    // file's mode only for paths missing from this set.
    layout_.archiveModes.clear();
    const int unzipped = UnzipPackage(layout_.stagingFolder, PackagePath(), &layout_.archiveModes);
    if (unzipped != UNZIP_DONE) {
        ShowResult(2, unzipped);
        return unzipped;
    }
    PostUpdateNotify(UPDATE_STATUS, 3);
    // The package is no longer needed once its entries are staged.
    DeleteTree(DownloadFolder());
    if (!layout_.BuildUpdateList()) {
        ShowResult(4, APPLY_NO_LIST);
        return APPLY_NO_LIST;
    }
    // ApplyUpdateList continues from here, posting 90 + 10*(i+1)/count per entry; with 4 entries
    // that is 92, 95, 97, 100.
    PostUpdateNotify(UPDATE_PROGRESS, 90);
    PostUpdateNotify(UPDATE_STATUS, 4);
    // On success the version values were written with the commit of the install.
    const int result = ApplyUpdateList();
    ShowResult(4, result);
    return result;
}

int CUpdateEngine::ShowResult(int step, int code, bool closeAfterwards) {
    DeleteTree(layout_.stagingFolder);
    DeleteTree(DownloadFolder());
    // A closing dialog has dismissed the run: no more boxes, no client started or stopped.
    if (!UpdateCancelRequested() && MessageBoxW(owner_, GetResultText(step, code), L"提示", MB_OK) == IDOK &&
        !UpdateCancelRequested()) {
        // Only a completed install launches and asks; any other result still stops the client and
        // starts nothing.
        const bool installed = step == 4 && code == APPLY_DONE;
        OfferClientStart(installed, installed);
    }
    if (closeAfterwards)
        PostUpdateNotify(UPDATE_CLOSE, 0);
    return 0;
}

void CUpdateEngine::OfferClientStart(bool launch, bool ask) {
    // The client is stopped before the question, even when nothing will be launched.
    StopClient();
    if (ask && MessageBoxW(owner_, L"是否启动岚栖游戏平台？", L"启动主程序", MB_OKCANCEL) != IDOK)
        return;
    if (UpdateCancelRequested())
        return;
    if (launch) {
        const std::wstring folder = AnsiToWide(layout_.installFolder);
        LaunchProgram(AnsiToWide(kClientExecutable), folder, L"UpdateBegin", folder);
    }
}

bool CUpdateEngine::StopClient() {
    return StopClientProcesses();
}
