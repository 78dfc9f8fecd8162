#pragma once
#include <cstdint>
#include <string>

// The TCP link to the control node of the pad under control.
class CControlLink {
public:
    static constexpr uint32_t ERR_PAD_NOT_FOUND = 0x80002001;
    static constexpr uint32_t ERR_CONTROL_NODE_NOT_FOUND = 0x80002002;
    static constexpr uint32_t ERR_LINK_CONNECT_FAILED = 0x80002003;
    static constexpr uint32_t ERR_LINK_RESOLVE_FAILED = 0x80002004;

    uint32_t Connect(const std::string& padCode);
    int Close();
    void SendKey(int flags, int keyCode, int keyArg);
    void SendPointer(int action, int x, int y);
    void SendQuality(int level);
    void RestartVideo();
    static int QualityToWire(int mode);
};

CControlLink& GetControlLink();
std::wstring GetControlLinkErrorText(uint32_t code);
