// Which session a message of the link's or the stream's threads belongs to. The number travels in the
// message (lParam, where the message has no other use for it) and is checked where the message is
// handled, so that a late message of a session the user has left changes nothing.
#pragma once

#include <cstdint>

#include "platform/win/WinTypes.h"

using SessionTag = std::uint64_t;

// Process-wide, never 0, below 2^32 - 1 and not reused for 2^32 sessions: one for every connection of the
// link and every open of the stream. A message with 0 comes from no session thread (the UI thread
// itself, the API client).
SessionTag NextSessionTag();

inline LPARAM TagParam(SessionTag tag) {
    return static_cast<LPARAM>(tag);
}
inline SessionTag ParamTag(LPARAM lParam) {
    return static_cast<SessionTag>(lParam);
}

// WM_QUEUE_STATUS uses both of its parameters: the tag rides in lParam's upper half, above the minutes.
inline LPARAM QueueMinutesParam(std::uint32_t minutes, SessionTag tag) {
    return static_cast<LPARAM>((tag << 32) | minutes);
}
inline std::uint32_t QueueMinutesOf(LPARAM lParam) {
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(lParam));
}
// An upper half of all ones is no tag but a negative minutes value of a sender that packs none.
inline SessionTag QueueTagOf(LPARAM lParam) {
    const SessionTag upper = static_cast<std::uint64_t>(lParam) >> 32;
    return upper == 0xFFFFFFFFu ? 0 : upper;
}
