// Tab layouts, lists of rows (text rows and rows built from row skins) and drop-down lists.
#include <gtest/gtest.h>

#include "ToolkitTestSupport.h"

using namespace DuiLib;
using namespace toolkit_test;

namespace {

// Fixture that opens the gallery skin window from the source tree, lays it out through a headless
// driver and then clears the recorder, so each test sees only the notifications its own steps
// cause.
class GalleryTest : public ::testing::Test {
protected:
    void SetUp() override {
        UseSourceTreeSkins();
        window_ = new SkinWindow(L"skin/gallery/", L"Gallery.xml");
        ASSERT_TRUE(window_->Create(nullptr, L"画廊", WS_POPUP | WS_VISIBLE, 0));
        driver_ = std::make_unique<CHeadlessDriver>(*window_);
        driver_->Layout();
        Rec().entries.clear();
    }
    // The driver is reset first because it was built on the window, which is destroyed and deleted
    // after it.
    void TearDown() override {
        driver_.reset();
        DestroyWindow(window_->GetHWND());
        delete window_;
    }
    Recorder& Rec() { return window_->recorder; }
    CPaintManagerUI& Pm() { return window_->GetPaintManager(); }

    SkinWindow* window_ = nullptr;
    std::unique_ptr<CHeadlessDriver> driver_;
};

}  // namespace

TEST_F(GalleryTest, TabSelectionOutOfRangeChangesNothing) {
    auto* tabs = dynamic_cast<CTabLayoutUI*>(driver_->Find(L"Tab_Pages"));
    ASSERT_NE(tabs, nullptr);
    struct Case {
        int index;
        bool ok;
        int after;
    } cases[] = {{1, true, 1}, {2, false, 1}, {-1, false, 1}, {100, false, 1}, {0, true, 0}, {0, true, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(tabs->SelectItem(c.index), c.ok) << c.index;
        EXPECT_EQ(tabs->GetCurSel(), c.after) << c.index;
        // Only the selected page is visible: Tab_Page1 for index 0, Label_Page2 for index 1.
        EXPECT_EQ(driver_->IsVisible(L"Tab_Page1"), c.after == 0) << c.index;
        EXPECT_EQ(driver_->IsVisible(L"Label_Page2"), c.after == 1) << c.index;
    }
    // The driver's name-based query agrees with the layout's own GetCurSel after the last case.
    EXPECT_EQ(driver_->GetCurSel(L"Tab_Pages"), 0);
}

TEST_F(GalleryTest, ListRowsSelectOnClickAndActivateOnDoubleClick) {
    auto* list = dynamic_cast<CListUI*>(driver_->Find(L"List_Rows"));
    ASSERT_NE(list, nullptr);
    std::vector<int> selectionSeenAtItemClick;
    // Records the list's selection at each itemclick, which shows whether the selection has
    // already changed by the time the click is reported.
    Rec().onNotify = [&](TNotifyUI& msg) {
        if (msg.sType == L"itemclick")
            selectionSeenAtItemClick.push_back(list->GetCurSel());
    };
    ASSERT_TRUE(driver_->ChooseListRow(L"List_Rows", 1));
    EXPECT_EQ(list->GetCurSel(), 1);
    EXPECT_TRUE(driver_->IsSelected(L"Row_2"));
    // Seen keeps only the listed notification types, in order, as "type:sender". A single choice
    // selects and clicks but does not activate.
    EXPECT_EQ(Rec().Seen({L"itemselect", L"itemclick", L"itemactivate"}),
              (std::vector<std::wstring>{L"itemselect:List_Rows", L"itemclick:Row_2"}));
    Rec().entries.clear();
    // With true as the third argument the choice also sends itemactivate, as the expected
    // notifications below show.
    ASSERT_TRUE(driver_->ChooseListRow(L"List_Rows", 3, true));
    EXPECT_EQ(list->GetCurSel(), 3);
    EXPECT_EQ(Rec().Seen({L"itemclick", L"itemactivate"}),
              (std::vector<std::wstring>{L"itemclick:Row_4", L"itemactivate:Row_4"}));
    // The handler reads the new selection.
    EXPECT_EQ(selectionSeenAtItemClick, (std::vector<int>{1, 3}));
    EXPECT_FALSE(driver_->IsSelected(L"Row_2"));
}

TEST_F(GalleryTest, ContainerRowsTakeClicksOnTheirLabelsButNotOnTheirButtons) {
    // Clicking a label inside a container row selects that row: Row_3 is index 2.
    ASSERT_TRUE(driver_->Click(L"Row_3_Title"));
    EXPECT_EQ(driver_->GetCurSel(L"List_Rows"), 2);
    EXPECT_EQ(Rec().Seen({L"itemclick"}), std::vector<std::wstring>{L"itemclick:Row_3"});
    Rec().entries.clear();
    driver_->Find(L"List_Rows")->GetInterface(L"List");
    // The selection is reset to 0 so that the later check can show the button click left it alone.
    static_cast<CListUI*>(driver_->Find(L"List_Rows"))->SelectItem(0);
    Rec().entries.clear();
    ASSERT_TRUE(driver_->Click(L"Row_3_Button"));
    // The button reports its own click, and no itemclick reaches the row.
    EXPECT_EQ(Rec().Seen({L"click", L"itemclick"}), std::vector<std::wstring>{L"click:Row_3_Button"});
    EXPECT_EQ(driver_->GetCurSel(L"List_Rows"), 0);
}

TEST_F(GalleryTest, ListsScrollToRowsBelowTheFoldAndEmpty) {
    auto* list = dynamic_cast<CListUI*>(driver_->Find(L"List_Rows"));
    ASSERT_NE(list->GetVerticalScrollBar(), nullptr);
    // A positive scroll range means the rows overflow the list, so row index 5 has to be scrolled
    // into view.
    EXPECT_GT(list->GetScrollRange().cy, 0);
    ASSERT_TRUE(driver_->ChooseListRow(L"List_Rows", 5, true));
    EXPECT_EQ(Rec().Seen({L"itemactivate"}), std::vector<std::wstring>{L"itemactivate:Row_6"});
    EXPECT_GT(list->GetScrollPos().cy, 0);
    // Rows built at run time from a row skin, then the list emptied.
    TempSkin skin;
    skin.Write(
        "row.xml",
        R"(<ListContainerElement name="Row_Built" height="30"><Label name="Row_Label" text="新行"/></ListContainerElement>)");
    CDialogBuilder builder;
    // Passing the paint manager lets FindSubControlByName find the built row's label by name once
    // the row is added.
    CControlUI* row = builder.Create(L"row.xml", nullptr, nullptr, &Pm());
    ASSERT_NE(row, nullptr);
    row->SetTag(42);
    ASSERT_TRUE(list->Add(row));
    EXPECT_EQ(Pm().FindSubControlByName(row, L"Row_Label")->GetText(), L"新行");
    // The built row is the last one, at index GetCount() - 1.
    ASSERT_TRUE(driver_->ChooseListRow(L"List_Rows", list->GetCount() - 1));
    EXPECT_EQ(list->GetCurSel(), list->GetCount() - 1);
    // Emptying the list resets the selection to -1 and removes the built row's name from lookup.
    // The paint that follows runs on the empty list.
    list->RemoveAll();
    EXPECT_EQ(list->GetCount(), 0);
    EXPECT_EQ(list->GetCurSel(), -1);
    EXPECT_EQ(driver_->Find(L"Row_Built"), nullptr);
    driver_->PaintNow();
}

TEST_F(GalleryTest, ComboChoosesItemsThroughItsDropBox) {
    auto* combo = dynamic_cast<CComboUI*>(driver_->Find(L"Combo_City"));
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->GetCurSel(), 0);
    EXPECT_EQ(combo->GetText(), L"北京");
    struct Case {
        int index;
        const wchar_t* text;
    } cases[] = {{2, L"广州"}, {4, L"杭州"}, {0, L"北京"}};
    for (const Case& c : cases) {
        Rec().entries.clear();
        ASSERT_TRUE(driver_->ChooseComboItem(L"Combo_City", c.index));
        EXPECT_EQ(combo->GetCurSel(), c.index);
        EXPECT_EQ(combo->GetText(), c.text);
        EXPECT_FALSE(combo->IsDropped());
        // Each choice made through the drop box closes it and sends exactly one itemselect from
        // the combo.
        EXPECT_EQ(Rec().Seen({L"itemselect"}), std::vector<std::wstring>{L"itemselect:Combo_City"});
    }
    // Out of range changes nothing; -1 clears; a disabled combo does not open.
    EXPECT_FALSE(combo->SelectItem(5));
    EXPECT_EQ(combo->GetCurSel(), 0);
    EXPECT_TRUE(combo->SelectItem(-1));
    EXPECT_EQ(combo->GetText(), L"");
    combo->SetEnabled(false);
    driver_->Click(L"Combo_City");
    EXPECT_FALSE(combo->IsDropped());
    // A disabled combo refuses the choice, so the selection stays at the -1 that SelectItem(-1)
    // set.
    EXPECT_FALSE(driver_->ChooseComboItem(L"Combo_City", 1));
    EXPECT_EQ(combo->GetCurSel(), -1);
}

// An item of the open list pressed before a wait on the network and released during it is no choice:
// the selection stays and nothing is told.
TEST_F(GalleryTest, ComboTakesNoChoiceReleasedDuringAWait) {
    auto* combo = dynamic_cast<CComboUI*>(driver_->Find(L"Combo_City"));
    ASSERT_NE(combo, nullptr);
    ASSERT_TRUE(driver_->Click(L"Combo_City"));
    ASSERT_TRUE(combo->IsDropped());
    const RECT r = combo->GetItemRectInDropBox(2);
    // The press goes to the centre of item 2's rectangle inside the open drop box.
    const POINT at{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    driver_->PressMouse(at);
    // The recorder is cleared after the press, so only what the release causes is checked.
    Rec().entries.clear();
    ASSERT_TRUE(ReleaseDuringAWait(*window_, at));
    EXPECT_EQ(combo->GetCurSel(), 0);
    EXPECT_TRUE(Rec().Seen({L"itemselect"}).empty());
}

TEST_F(GalleryTest, ComboItemsAddedFromCode) {
    auto* combo = dynamic_cast<CComboUI*>(driver_->Find(L"Combo_City"));
    combo->RemoveAll();
    EXPECT_EQ(combo->GetCurSel(), -1);
    for (int i = 0; i < 3; ++i) {
        auto* item = new CListLabelElementUI();
        item->SetText(L"设备" + std::to_wstring(i + 1));
        item->SetFixedHeight(35);
        // The tag stores the row's index, which is read back after the choice.
        item->SetTag((UINT_PTR)i);
        ASSERT_TRUE(combo->Add(item));
    }
    // A drop box 50 pixels high holds only one of the 35-pixel rows at a time.
    combo->SetDropBoxSize(SIZE{254, 50});
    EXPECT_EQ(combo->GetDropBoxSize().cx, 254);
    // Only one row fits at once: choosing the last one scrolls the box.
    ASSERT_TRUE(driver_->ChooseComboItem(L"Combo_City", 2));
    EXPECT_EQ(combo->GetText(), L"设备3");
    // GetTag returns an unsigned value, so the expected value is written as 2u.
    EXPECT_EQ(combo->GetItemAt(combo->GetCurSel())->GetTag(), 2u);
}
