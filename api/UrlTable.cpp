/*
 * Builds the API address table from two host names. Each slot is described by which base it uses
 * (API, payment or none) and a path below that base. FillUrlTable joins base and path slot by slot
 * and empties the slots that use no base. FillUrlTableFromConfig supplies both host names from the
 * configuration.
 */
#include "api/UrlTable.h"

#include "platform/win/Config.h"

namespace {

// kNone is the zero value, so a slot left out of the initializer gets kNone and a null path. The
// fill then clears that slot without reading the path.
enum class Host { kNone, kApi, kPay };

// Describes one slot's address: its base plus a path appended unchanged.
struct SlotAddress {
    Host host;
    const char* path;
};

// Slot by slot: which base an address is on and its path below that base.
constexpr SlotAddress kSlots[UrlTable::kSlotCount] = {
    {Host::kApi, "/user/getKey.html"},                  // 0
    {Host::kApi, "/user/getUser.html"},                 // 1
    {Host::kNone, ""},                                  // 2
    {Host::kApi, "/user/bindPad.html"},                 // 3
    {Host::kApi, "/sms/send.html"},                     // 4
    {Host::kApi, "/notice/getUserNotice.html"},         // 5
    {Host::kApi, "/notice/updateUserNotice.html"},      // 6
    {Host::kApi, "/user/checkPad.html"},                // 7
    {Host::kApi, "/user/checkVipPad.html"},             // 8
    {Host::kApi, "/user/onlyAllocatePadByPhone.html"},  // 9
    {Host::kApi, "/pad/getPad.html"},                   // 10
    {Host::kApi, "/idc/getIdc.html"},                   // 11
    {Host::kApi, "/user/logout.html"},                  // 12
    {Host::kApi, "/label/getFaultLabels.html"},         // 13
    {Host::kApi, "/fault/saveFault.html"},              // 14
    {Host::kApi, "/fault/getFaultsByUserId.html"},      // 15
    {Host::kApi, "/sms/sendByBindUserPhone.html"},      // 16
    {Host::kApi, "/user/bindPhone.html"},               // 17
    {Host::kApi, "/goods/getVipGoods.html"},            // 18
    {Host::kApi, "/order/recharge.html"},               // 19
    {Host::kApi, "/order/buy.html"},                    // 20
    {Host::kApi, "/order/getOrders.html"},              // 21
    {Host::kApi, "/task/doPadLoginTask.html"},          // 22
    {Host::kApi, "/user/getUserInfo.html"},             // 23
    {Host::kApi, "/pad/exChangeKpc.html"},              // 24
    {Host::kPay, "/pay.html"},                          // 25
    {Host::kApi, "/order/getPayModes.html"},            // 26
    {Host::kPay, "/gateway.html"},                      // 27
    {Host::kApi, "/task/getPcTasks.html"},              // 28
    {Host::kApi, "/task/attendance.html"},              // 29
    {Host::kApi, "/version/checkNewVersion.html"},      // 30
};

}  // namespace

std::string MakeApiBase(const std::string& apiHost) {
    // The host is inserted as given, without checks; an empty host still yields the scheme, the
    // port 8443 and "/marloauth".
    return "https://" + apiHost + ":8443/marloauth";
}

std::string MakePayBase(const std::string& payHost) {
    // Plain http on port 8680 with no path prefix, so slot 25 is this base followed by
    // "/pay.html".
    return "http://" + payHost + ":8680";
}

void FillUrlTable(UrlTable& table, const std::string& apiHost, const std::string& payHost) {
    // Both bases are built once before the loop rather than once for each slot.
    const std::string apiBase = MakeApiBase(apiHost);
    const std::string payBase = MakePayBase(payHost);
    // Every slot is written, the kNone ones included, so a second fill replaces everything an
    // earlier one left.
    for (std::size_t slot = 0; slot < UrlTable::kSlotCount; ++slot) {
        switch (kSlots[slot].host) {
            case Host::kApi:
                table[slot] = apiBase + kSlots[slot].path;
                break;
            case Host::kPay:
                table[slot] = payBase + kSlots[slot].path;
                break;
            case Host::kNone:
                // Slot 2 is the only kNone entry and ends up as an empty string.
                table[slot].clear();
                break;
        }
    }
}

void FillUrlTableFromConfig(UrlTable& table) {
    // Both values are passed on exactly as the configuration returns them.
    FillUrlTable(table, GetConfigValue("ApiHost"), GetConfigValue("PayHost"));
}
