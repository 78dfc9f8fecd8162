/*
 * Hands out process-wide session tags from one atomic counter, skipping 0 and 0xFFFFFFFF.
 */
#include "session/SessionTag.h"

#include <atomic>

SessionTag NextSessionTag() {
    static std::atomic<std::uint32_t> last{0};
    std::uint32_t tag = ++last;
    while (tag == 0 || tag == 0xFFFFFFFFu)
        tag = ++last;
    return tag;
}
