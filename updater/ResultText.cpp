/*
 * Maps an updater step and its code to a result text with nested switches. Each step has its own
 * table of codes plus a default text for codes outside it, and any unknown step gets one overall
 * failure text.
 */
#include "updater/ResultText.h"

std::wstring GetResultText(int step, int code) {
    switch (step) {
        case 1:
            switch (code) {
                case 0:
                    return L"下载文件其他错误！";
                case 1:
                    return L"下载文件URL错误！";
                case 2:
                    return L"获取最新版本软件信息失败！";
                case 3:
                    return L"获取最新版本软件信息成功！";
                case 4:
                    return L"下载压缩包存储路径出错！";
                case 5:
                    return L"下载软件压缩包失败！";
                case 6:
                    return L"下载软件压缩包成功！";
                // Codes above 6, and negative ones, fall to this step's generic text.
                default:
                    return L"下载文件错误！";
            }
        // Every inner case returns, so no case falls through into the next step.
        case 2:
            switch (code) {
                case 0:
                    return L"解压文件路径错误！";
                case 1:
                    return L"建立解压目标目录失败！";
                case 2:
                    return L"解压文件打开失败！";
                case 3:
                    return L"获取文件信息失败！";
                case 4:
                    return L"写入文件失败！";
                case 5:
                    return L"解压文件成功！";
                default:
                    return L"解压文件失败！";
            }
        // Step 3 ignores code and returns the same text as step 4's code 0.
        case 3:
            return L"获取更新文件列表信息失败！";
        case 4:
            switch (code) {
                case 0:
                    return L"获取更新文件列表信息失败！";
                case 1:
                    return L"获取文件更新列表信息成功！";
                case 2:
                    return L"更新文件成功！";
                default:
                    return L"更新文件失败！";
            }
        default:
            return L"自动更新失败！";
    }
}
