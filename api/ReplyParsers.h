// Parsers of the data part ("resultInfo") of successful API replies into the session store.
// Each returns 0 on success, -1 when the value has not the expected shape or a field does not convert,
// and ParseSessionReply 1 for an empty session. They never throw; records read before a failure stay.
#pragma once

#include <cstdint>
#include <string>

#include <json/value.h>

// REQ_GET_USER: session into UserInfo together with the login's user name and password digest.
std::int32_t ParseSessionReply(const std::string& userName, const std::string& passwordDigest,
                               const Json::Value& resultInfo);
// REQ_GET_PAD: the control-node list and the pad list.
std::int32_t ParsePadListReply(const Json::Value& resultInfo);
// REQ_GET_IDC: the data-centre list.
std::int32_t ParseIdcListReply(const Json::Value& resultInfo);
// REQ_GET_FAULT_LABELS: the fault-label list.
std::int32_t ParseFaultLabelsReply(const Json::Value& resultInfo);
// REQ_GET_FAULTS_BY_USER_ID: the fault list.
std::int32_t ParseFaultListReply(const Json::Value& resultInfo);
// REQ_GET_VIP_GOODS: the goods list.
std::int32_t ParseGoodsListReply(const Json::Value& resultInfo);
// REQ_ORDER_RECHARGE, REQ_ORDER_BUY: orderId into value0 (the request's reply value 0).
std::int32_t ParseOrderIdReply(std::string& value0, const Json::Value& resultInfo);
// REQ_GET_ORDERS: the order list.
std::int32_t ParseOrderListReply(const Json::Value& resultInfo);
// REQ_GET_USER_INFO: kpcAmount, freeRate, vipRate into UserInfo.
std::int32_t ParseUserAmountsReply(const Json::Value& resultInfo);
// REQ_GET_PAY_MODES: the pay-type list with its modes.
std::int32_t ParsePayModesReply(const Json::Value& resultInfo);
// REQ_GET_PC_TASKS: the task list.
std::int32_t ParseTaskListReply(const Json::Value& resultInfo);
