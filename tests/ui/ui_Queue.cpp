// The queue view in the main window: the two texts, the progress since the longest queue seen, and
// the animated picture.
#include <vector>

#include "UiTestSupport.h"
#include "ui/WaitingPageUI.h"

namespace ui_test {
namespace {

using QueueView = MainWindowTest;

struct Status {
    int count;
    int minutes;
    int progress;  // expected
};

TEST_F(QueueView, StatusesShowTheirTextsAndProgressSinceTheLongestQueue) {
    const struct {
        const char* label;
        std::vector<Status> statuses;
    } cases[] = {
        {"moving up", {{10, 20, 0}, {4, 8, 60}, {0, 0, 100}}},
        {"queue grows again", {{10, 5, 0}, {12, 6, 0}, {6, 3, 50}}},
        {"nobody ahead at once", {{0, 0, 100}}},
        {"minutes as sent", {{3, -2, 0}, {3, 0, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        CloseWindow();
        OpenWindow();  // a fresh view: no longest queue yet
        for (const Status& s : c.statuses) {
            Send(WM_QUEUE_STATUS, static_cast<WPARAM>(s.count), s.minutes);
            EXPECT_EQ(MainTab(), MAIN_TAB_QUEUE);
            EXPECT_EQ(driver_->GetText(L"Label_Waiting_Count"),
                      L"当前排队人数  " + std::to_wstring(s.count) + L" 人");
            EXPECT_EQ(driver_->GetText(L"Label_Waiting_Time"),
                      L"预计剩余时间  " + std::to_wstring(s.minutes) + L" 分钟");
            auto* progress = driver_->FindAs<DuiLib::CProgressUI>(L"Progress_Waiting");
            ASSERT_NE(progress, nullptr);
            EXPECT_EQ(progress->GetValue(), s.progress) << s.count;
        }
    }
}

// The longest queue is the page's for its whole life, across sessions.
TEST_F(QueueView, LongestQueueIsKeptAcrossSessions) {
    Send(WM_QUEUE_STATUS, 10, 5);
    Send(WM_STREAM_STARTED);
    frame_->ResetPlayState(false);  // the session ends
    Send(WM_QUEUE_STATUS, 3, 1);
    EXPECT_EQ(driver_->FindAs<DuiLib::CProgressUI>(L"Progress_Waiting")->GetValue(), 70);
    EXPECT_EQ(frame_->GetQueueView()->GetLargestCount(), 10);
}

TEST_F(QueueView, PageIsBuiltWithItsAnimatedPicture) {
    CWaitingPageUI* view = frame_->GetQueueView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->GetName(), L"WaitingPageWindow");
    DuiLib::CButtonGifUI* gif = view->GetAnimationButton();
    ASSERT_NE(gif, nullptr);
    EXPECT_GT(gif->GetFrameCount(), 1);
    Send(WM_QUEUE_STATUS, 2, 1);
    driver_->PaintNow();
    const int first = gif->GetCurrentFrame();
    Advance(400);
    driver_->PaintNow();
    EXPECT_NE(gif->GetCurrentFrame(), first);
}

}  // namespace
}  // namespace ui_test
