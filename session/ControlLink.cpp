#include "session/ControlLink.h"

// Placeholder until the libevent link lands: every connect fails at once.
uint32_t CControlLink::Connect(const std::string&) {
    return ERR_LINK_CONNECT_FAILED;
}
int CControlLink::Close() {
    return 0;
}
void CControlLink::SendKey(int, int, int) {}
void CControlLink::SendPointer(int, int, int) {}
void CControlLink::SendQuality(int) {}
void CControlLink::RestartVideo() {}
int CControlLink::QualityToWire(int mode) {
    return mode >= 0 && mode <= 3 ? mode + 1 : 3;
}

CControlLink& GetControlLink() {
    static CControlLink link;
    return link;
}

std::wstring GetControlLinkErrorText(uint32_t) {
    return L"未知错误";
}
