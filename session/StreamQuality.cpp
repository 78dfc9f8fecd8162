// Automatic picture quality: the steps, the two timers and the server's status messages.
#include <librtmp/rtmp.h>

#include "api/ClientMessages.h"
#include "api/MainWndMessenger.h"
#include "api/SessionStore.h"
#include "session/AmfStatus.h"
#include "session/ControlLink.h"
#include "session/QualityRules.h"
#include "session/StreamPlayer.h"

bool CStreamPlayer::ChangeQuality(int kind, int level) {
    // One step per sequence header, also with the worker and both timers calling at once.
    std::lock_guard<std::mutex> guard(qualityLock_);
    // A timer callback still under way after Stop must not re-arm the raise timer of a stopped stream.
    if (!running_.load())
        return false;
    if (!GetSessionStore().GetVideoSettings().VideoSpeedAutoChange) {
        Timers().StopTimer(TIMER_QUALITY_RAISE);
        return false;
    }
    Timers().StopTimer(TIMER_QUALITY_RAISE);
    Timers().StartTimer(TIMER_QUALITY_RAISE, kQualityRaiseMs, OnQualityRaiseTimer);
    if (!running_.load()) {
        Timers().StopTimer(TIMER_QUALITY_RAISE);  // Stop came in between
        return false;
    }
    if (!changeAllowed_.load())
        return false;
    bool stepped = false;
    std::int32_t mode = 0;
    GetSessionStore().EditVideoSettings([&](VideoSettings& v) {
        mode = v.VideoSpeedMode;
        if (kind == QUALITY_RAISE && mode >= 1 && mode <= 3) {
            --mode;
            stepped = true;
        } else if (kind == QUALITY_LOWER && mode >= 0 && mode <= 2) {
            ++mode;
            stepped = true;
        } else if (kind == QUALITY_SET && level >= 0 && level <= 3) {
            mode = level;
            stepped = true;
        }
        if (stepped)
            v.VideoSpeedMode = mode;
    });
    if (!stepped)
        return false;
    changeAllowed_.store(false);
    GetControlLink().SendQuality(mode);
    PostOfCurrentOpen(WM_QUALITY_CHANGED, static_cast<WPARAM>(mode));
    return true;
}

void CStreamPlayer::SelectQuality(int level, bool automatic) {
    // The running test and the timer restart under the lock, and the test again after the restart: a
    // Stop that comes in between stops the timer itself or is seen here.
    std::lock_guard<std::mutex> guard(qualityLock_);
    if (!running_.load())
        return;
    // The worker sends it between two reads: librtmp's reads write on the same session.
    pendingAutoQuality_.store(automatic ? 1 : 0);
    if (automatic) {
        GetSessionStore().EditVideoSettings([](VideoSettings& v) { v.VideoSpeedAutoChange = true; });
        Timers().StopTimer(TIMER_QUALITY_RAISE);
        Timers().StartTimer(TIMER_QUALITY_RAISE, kQualityRaiseMs, OnQualityRaiseTimer);
        if (!running_.load())
            Timers().StopTimer(TIMER_QUALITY_RAISE);
        return;
    }
    GetControlLink().SendQuality(level);
    PostOfCurrentOpen(WM_QUALITY_CHANGED,
                      static_cast<WPARAM>(GetSessionStore().GetVideoSettings().VideoSpeedMode));
}

void CStreamPlayer::PostOfCurrentOpen(UINT message, WPARAM wParam) {
    // A timer's call that comes after a Stop belongs to no stream any more: it tells the window nothing.
    const SessionTag tag = current_.load();
    if (tag != 0)
        GetMainWndMessenger().PostToMainWnd(message, wParam, TagParam(tag));
}

int CStreamPlayer::HandleStatusPacket(const RTMPPacket* packet) {
    if (packet == nullptr)
        return -1;
    bool dataDropped = false;
    const int result =
        ParseStatusCommand(packet->m_packetType, reinterpret_cast<const std::uint8_t*>(packet->m_body),
                           packet->m_nBodySize, dataDropped);
    if (dataDropped)
        ChangeQuality(QUALITY_LOWER, GetSessionStore().GetVideoSettings().VideoSpeedMode);
    return result;
}

void OnRateCheckTimer(void*) {
    CStreamPlayer& player = GetStreamPlayer();
    const std::int32_t packets = player.TakePacketCount();
    const std::int32_t quality = LinkQualityFromPackets(packets);
    bool changed = false;
    GetSessionStore().EditVideoSettings([&](VideoSettings& v) {
        changed = v.linkQuality != quality;
        v.linkQuality = quality;
    });
    if (changed)
        player.PostOfCurrentOpen(WM_LINK_QUALITY, static_cast<WPARAM>(quality));
    if (quality == 2)
        player.ChangeQuality(CStreamPlayer::QUALITY_LOWER, 0);
}

void OnQualityRaiseTimer(void*) {
    if (GetSessionStore().GetVideoSettings().linkQuality == 0)
        GetStreamPlayer().ChangeQuality(CStreamPlayer::QUALITY_RAISE, 0);
}
