// Writes the seeds of fuzz_api_reply: one signed-in conversation with the simulated service, every
// request type once, each reply as <type byte><body>; then the refusals (expired session, unknown
// user, a failed order) the same way. Usage: fuzz_api_reply_seeds <folder>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <json/reader.h>
#include <json/value.h>

#include "api/RequestType.h"
#include "testbed/SimulatedService.h"

namespace {

// One signed-in request: its type becomes the seed's first byte, path is the API route, and form
// holds any extra fields.
struct Call {
    RequestType type;
    const char* path;
    const char* form;  // besides sessionId and userId
};

// Each entry runs in one session, in this order, before logout. Its seed file name comes from the
// path.
const Call kCalls[] = {
    {REQ_GET_PAD, "/pad/getPad.html", ""},
    {REQ_GET_IDC, "/idc/getIdc.html", ""},
    {REQ_GET_USER_NOTICE, "/notice/getUserNotice.html", ""},
    {REQ_BIND_PAD, "/user/bindPad.html", "padCode=AA00001"},
    {REQ_SMS_SEND, "/sms/send.html", "mobile=13800000000"},
    {REQ_CHECK_PAD, "/user/checkPad.html", "padCode=AA00001"},
    {REQ_CHECK_VIP_PAD, "/user/checkVipPad.html", "padCode=AA00001"},
    {REQ_UPDATE_USER_NOTICE, "/notice/updateUserNotice.html", "userNoticeId=1"},
    {REQ_GET_FAULT_LABELS, "/label/getFaultLabels.html", ""},
    {REQ_SAVE_FAULT, "/fault/saveFault.html", "labelId=1&content=x"},
    {REQ_GET_FAULTS_BY_USER_ID, "/fault/getFaultsByUserId.html", "pageNo=1&pageSize=15"},
    {REQ_USER_SAVE, "/user/save.html", ""},
    {REQ_SEND_BY_BIND_USER_PHONE, "/sms/sendByBindUserPhone.html", ""},
    {REQ_BIND_PHONE, "/user/bindPhone.html", ""},
    {REQ_GET_VIP_GOODS, "/goods/getVipGoods.html", ""},
    {REQ_ORDER_RECHARGE, "/order/recharge.html", "goodsId=1"},
    {REQ_ORDER_BUY, "/order/buy.html", "goodsId=1&padCode=AA00001"},
    {REQ_GET_ORDERS, "/order/getOrders.html", "pageNo=1&pageSize=15"},
    {REQ_DO_PAD_LOGIN_TASK, "/task/doPadLoginTask.html", "padCode=AA00001"},
    {REQ_GET_USER_INFO, "/user/getUserInfo.html", ""},
    {REQ_EX_CHANGE_KPC, "/pad/exChangeKpc.html", "kpcAmount=1"},
    {REQ_GET_PAY_MODES, "/order/getPayModes.html", ""},
    {REQ_GET_PC_TASKS, "/task/getPcTasks.html", ""},
    {REQ_TASK_ATTENDANCE, "/task/attendance.html", ""},
    {REQ_CHECK_NEW_VERSION, "/version/checkNewVersion.html", ""},
};

std::filesystem::path g_folder;
int g_count = 0;

// The type is stored as a single byte ahead of the body, matching the layout the fuzz target
// reads. A name that repeats overwrites the earlier seed but still counts.
void Write(const std::string& name, RequestType type, const std::string& body) {
    std::ofstream out(g_folder / name, std::ios::binary);
    out.put(static_cast<char>(type));
    out << body;
    ++g_count;
}

// A reply that does not parse leaves the value null, so indexing it and calling asString yields an
// empty string.
Json::Value Parse(const std::string& body) {
    Json::Value value;
    Json::Reader().parse(body, value);
    return value;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    g_folder = argv[1];
    std::filesystem::create_directories(g_folder);
    testbed::SimulatedService service;
    using S = testbed::SimulatedService;

    const std::string user = std::string("userName=") + S::kDefaultUserName;
    // The unknown user's refusal is captured before any key request for the default user.
    Write("unknown_user", REQ_GET_KEY, service.HandleApi("/user/getKey.html", "userName=nobody"));
    Write("get_key", REQ_GET_KEY, service.HandleApi("/user/getKey.html", user));
    // Signing works in two steps: digest = MD5 hex of "<userId>##<password>", then sign = MD5 hex
    // of digest followed by the sign key. For example, user id 7 and password p give the input
    // "7##p".
    const std::string digest = S::Md5Hex(std::to_string(S::kDefaultUserId) + "##" + S::kDefaultPassword);
    // sign=0 is not a valid signature, so this reply is a refusal.
    Write("bad_sign", REQ_GET_USER, service.HandleApi("/user/getUser.html", user + "&sign=0"));
    // The key is requested again and read from this reply, so the signature uses the key the
    // service handed out last.
    const std::string again =
        Parse(service.HandleApi("/user/getKey.html", user))["resultInfo"]["signKey"].asString();
    const std::string userReply =
        service.HandleApi("/user/getUser.html", user + "&sign=" + S::Md5Hex(digest + again));
    Write("get_user", REQ_GET_USER, userReply);
    const std::string session = Parse(userReply)["resultInfo"]["session"].asString();

    const std::string signedIn = "sessionId=" + session + "&userId=" + std::to_string(S::kDefaultUserId);
    for (const Call& call : kCalls) {
        std::string form = signedIn;
        if (*call.form)
            form += std::string("&") + call.form;
        // Example: "/pad/getPad.html" loses its leading slash, becomes "getPad.html" after the
        // first '/', and "getPad" after cutting at '.'.
        const std::string name = std::string(call.path + 1);
        std::string file = name.substr(name.find('/') + 1);
        file = file.substr(0, file.find('.'));
        Write(file, call.type, service.HandleApi(call.path, form));
    }
    // Payment: the gateway for every pay mode of the data set, against a known order.
    const std::string order = service.HandleApi("/order/buy.html", signedIn + "&goodsId=1&padCode=AA00001");
    const std::string orderId = Parse(order)["resultInfo"]["orderId"].asString();
    // The pay modes are fetched with an empty form. Each entry gives one seed, numbered gateway_0,
    // gateway_1 and so on; an entry without payModeCode sends an empty code.
    Json::Value modes = Parse(service.HandleApi("/order/getPayModes.html", ""))["resultInfo"];
    int n = 0;
    for (const Json::Value& mode : modes) {
        const std::string code = mode.get("payModeCode", "").asString();
        Write("gateway_" + std::to_string(n++), REQ_PAY_GATEWAY,
              service.HandlePayment("/gateway.html", "orderId=" + orderId + "&payModeCode=" + code));
    }
    Write("gateway_unknown_order", REQ_PAY_GATEWAY, service.HandlePayment("/gateway.html", "orderId=x"));
    // Refusals: a goods id that does not exist, a session that is over.
    Write("order_refused", REQ_ORDER_BUY, service.HandleApi("/order/buy.html", signedIn + "&goodsId=-5"));
    // Logout must come last: the getPad that follows reuses the ended session to capture the
    // expired-session reply.
    Write("logout", REQ_LOGOUT, service.HandleApi("/user/logout.html", signedIn));
    Write("expired_pad", REQ_GET_PAD, service.HandleApi("/pad/getPad.html", signedIn));
    std::printf("%d seeds in %s\n", g_count, g_folder.c_str());
    return 0;
}
