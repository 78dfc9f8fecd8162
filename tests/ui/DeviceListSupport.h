// Pad lists for the signed-in area's tests: pads as the server sends them, and a fixture that signs
// in with a given list and finds the device list and the service panel.
#pragma once

#include <json/value.h>
#include <json/writer.h>

#include "UiTestSupport.h"
#include "ui/ServiceStatusUI.h"
#include "ui/ServiceUI.h"

namespace ui_test {

// Full server paths, in the same form as kPadPath in UiTestSupport.h, so they can go straight to
// World().Reply and World().RequestCount.
inline constexpr const char* kPadLoginTaskPath = "/marloauth/task/doPadLoginTask.html";
inline constexpr const char* kTasksPath = "/marloauth/task/getPcTasks.html";
inline constexpr const char* kAttendancePath = "/marloauth/task/attendance.html";

// Only code has no default, so PadSpec{"P01"} gives a pad with every other field at the values
// below. status is an int here but travels as a string in PadJson.
struct PadSpec {
    const char* code;
    int status = 1;
    const char* grade = "0";
    int leftControlTime = 3600;
    int leftOnlineTime = 30;
    const char* recovery = "1";
    int recoveryDays = 0;
    const char* name = "设备";
    const char* control = "CTRL-1";
};

inline Json::Value PadJson(const PadSpec& p) {
    Json::Value pad;
    pad["padCode"] = p.code;
    pad["padStatus"] = std::to_string(p.status);
    pad["controlCode"] = p.control;
    pad["videoUrl"] = std::string("rtmp://127.0.0.1:9/live/") + p.code;
    pad["leftControlTime"] = p.leftControlTime;
    pad["leftOnlineTime"] = p.leftOnlineTime;
    pad["bindMobile"] = "";
    pad["roomName"] = "机房";
    pad["padName"] = p.name;
    pad["padGrade"] = p.grade;
    pad["adPlayTime"] = 0;
    pad["recoveryStatus"] = p.recovery;
    pad["leftRecoveryDays"] = p.recoveryDays;
    return pad;
}

// The getPad reply with the pads and one control node "CTRL-1" (by default on a port nobody serves).
inline std::string PadsReply(const std::vector<PadSpec>& pads, const std::string& nodeIp = "127.0.0.1",
                             int nodePort = 9) {
    // Gives {"resultCode":0,"resultInfo":{"controlList":[node],"padList":[...]}}. The node's
    // controlCode matches PadSpec's default control "CTRL-1".
    Json::Value info;
    Json::Value node;
    node["controlCode"] = "CTRL-1";
    node["controlIp"] = nodeIp;
    node["controlPort"] = nodePort;
    info["controlList"].append(node);
    // Set to an empty array first, so an empty pads vector still writes "padList":[] rather than a
    // null member.
    info["padList"] = Json::Value(Json::arrayValue);
    for (const PadSpec& pad : pads)
        info["padList"].append(PadJson(pad));
    Json::Value reply;
    reply["resultCode"] = 0;
    reply["resultInfo"] = info;
    return Json::writeString(Json::StreamWriterBuilder(), reply);
}

// count must lie between 0 and 12, the size of kCodes. The codes are taken in order, so 3 gives
// P01, P02, P03, with every other field at its PadSpec default.
inline std::vector<PadSpec> NumberedPads(int count) {
    std::vector<PadSpec> pads;
    static const char* const kCodes[] = {"P01", "P02", "P03", "P04", "P05", "P06",
                                         "P07", "P08", "P09", "P10", "P11", "P12"};
    for (int i = 0; i < count; ++i)
        pads.push_back(PadSpec{kCodes[i]});
    return pads;
}

class SignedInTest : public MainWindowTest {
protected:
    // Builds the getPad reply from pads and signs in through MainWindowTest::SignIn, which scripts
    // it for kPadPath. The reply text stays in padReply_ afterwards.
    void SignInWith(const std::vector<PadSpec>& pads) {
        padReply_ = PadsReply(pads);
        SignIn(padReply_.c_str());
    }
    // Null when the window has no control of that name or it is not a CServiceStatusUI.
    CServiceStatusUI* Devices() { return driver_->FindAs<CServiceStatusUI>(L"ServiceStatusWindow"); }
    CServiceUI* Panel() { return frame_->GetServicePanel(); }
    // Slot(3) gives L"Option_Service3"; another prefix names the same numbered slot of a different
    // control set.
    std::wstring Slot(int n, const wchar_t* prefix = L"Option_Service") const {
        return prefix + std::to_wstring(n);
    }
    // "(missing)" in place of a null control lets an EXPECT_EQ fail with a readable value instead
    // of dereferencing null; BkImage and NormalImage do the same.
    std::wstring ToolTip(const std::wstring& name) {
        DuiLib::CControlUI* control = driver_->Find(name);
        return control ? control->GetToolTip() : L"(missing)";
    }
    std::wstring BkImage(const std::wstring& name) {
        DuiLib::CControlUI* control = driver_->Find(name);
        return control ? control->GetBkImage() : L"(missing)";
    }
    std::wstring NormalImage(const std::wstring& name) {
        auto* button = driver_->FindAs<DuiLib::CButtonUI>(name);
        return button ? button->GetNormalImage() : L"(missing)";
    }
    // A missing control or one that is not an option also reads as not selected.
    bool Selected(const std::wstring& name) {
        auto* option = driver_->FindAs<DuiLib::COptionUI>(name);
        return option != nullptr && option->IsSelected();
    }
    // A notification as the toolkit sends it for a control of the window.
    void NotifyOf(const std::wstring& name, const wchar_t* type) {
        // Only sType and pSender are filled in, and the message goes straight to the frame's
        // Notify, bypassing the driver's click. This reaches controls that a click could not, such
        // as hidden ones.
        DuiLib::TNotifyUI msg;
        msg.sType = type;
        msg.pSender = driver_->Find(name);
        // ASSERT_NE in a void helper returns from NotifyOf itself, so Notify is never called with
        // a null sender.
        ASSERT_NE(msg.pSender, nullptr) << WideToUtf8(name);
        frame_->Notify(msg);
    }

    std::string padReply_;
};

}  // namespace ui_test
