// The charge page: goods list, order creation (purchase or renewal of a pad), the order view with the
// pay types, and the payment through the gateway on a pay thread of its own, answered by a QR code
// drawn on the page or a payment page opened in the user's browser.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "api/ApiRequest.h"
#include "platform/classlib/WorkerThread.h"
#include "platform/toolkit/DuiLib.h"
#include "ui/HyperLink.h"
#include "ui/ServicePage.h"

// The pay thread's routine: the gateway request (given up once *abort is set), then WM_PAY_RESULT to
// the main window. A record the main window did not take (its window gone) is freed here.
UINT PayGatewayThreadProc(ApiRequest* record, const std::atomic<bool>* abort = nullptr);

class CChargePageUI : public CServicePage {
public:
    CChargePageUI(const std::wstring& pageName, const std::wstring& skinFile,
                  DuiLib::CPaintManagerUI* manager, DuiLib::CControlUI* parent);
    // Joins every pay thread still running (servicing sent messages) before the page goes.
    ~CChargePageUI() override;

    void DoPaint(DuiLib::HDC hDC, const RECT& rcPaint) override;

    void SetRenewMode(bool renew) { m_renew = renew; }
    void SetPadCode(const std::string& padCode) { m_padCode = padCode; }
    void SetGoodsName(const std::string& goodsName) { m_goodsName = goodsName; }
    void SetOrderId(const std::string& orderId) { m_orderId = orderId; }

    void ResetOrder();
    void LoadGoodsList();
    void SelectGoods(int index);
    void ShowOrderInfo();
    void UpdatePayModeCode();
    bool StartPayment();
    // The main window hands over each WM_PAY_RESULT record here first: true when the record belongs to
    // a payment this page started and still waits for (none after ForgetPayments).
    bool TakePayRecord(const ApiRequest* record);
    void OnPayGatewayResult(ApiRequest request);
    bool ShowQrCode(const std::string& text);
    // Logout: payments still under way are given up (their transfers aborted, not waited out) and
    // their results dropped when they arrive.
    void ForgetPayments();
    // The main window is going: results still to come are dropped and every pay thread is joined
    // while the window can still take (and free) what the threads send.
    void EndPayments();

    void OnNotify(DuiLib::TNotifyUI& msg, HWND mainWnd) override;

    bool IsRenewMode() const { return m_renew; }
    const std::string& GetPadCode() const { return m_padCode; }
    const std::string& GetOrderId() const { return m_orderId; }
    const std::string& GetPayModeCode() const { return m_payModeCode; }
    int GetSelectedGoods() const { return m_selectedGoods; }
    int GetSelectedPayType() const { return m_selectedPayType; }
    int GetQrModuleCount() const { return m_qr ? m_qrModules : 0; }
    const unsigned char* GetQrPicture() const { return m_qr.get(); }
    int CurrentItem() const;
    // Payments started and not yet answered (or forgotten).
    bool HasPayments() const { return !m_payRecords.empty(); }
    int RunningPayThreads() const;

    // The absolute http or https address a payment page result opens, the appended values
    // percent-encoded; empty when the gateway's text is no such address.
    static std::wstring PaymentPageAddress(const std::string& gatewayText, const std::string& orderId,
                                           const std::string& payModeCode);

private:
    void ShowItem(int item);
    void Box(const std::wstring& text);
    void SendPageCommand(WPARAM command, LPARAM argument);
    void ReapPayThreads();

    bool m_renew = false;
    std::string m_padCode;
    std::string m_orderId;
    int m_selectedGoods = -1;
    int m_selectedPayType = -1;
    std::string m_goodsName;
    std::string m_payModeCode;
    CHyperLink m_link;
    std::unique_ptr<unsigned char[]> m_qr;
    int m_qrModules = 0;
    struct PayThread {
        std::unique_ptr<CWorkerThread> thread;
        std::shared_ptr<std::atomic<bool>> done;
        std::shared_ptr<std::atomic<bool>> abort;
    };
    std::vector<PayThread> m_payThreads;
    std::set<const ApiRequest*> m_payRecords;
};
