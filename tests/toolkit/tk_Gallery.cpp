// The gallery skin drawn headless: every control kind shows, with readable Chinese text.
#include <gtest/gtest.h>

#include "ToolkitTestSupport.h"
#include "platform/win/MessageQueue.h"

using namespace DuiLib;
using namespace toolkit_test;

namespace {

int Channel(ARGB c, int shift) {
    return (int)((c >> shift) & 0xFF);
}

// Pixels in the rectangle that differ clearly from the colour at its top-left corner.
int InkPixels(CHeadlessDriver& d, const RECT& r, ARGB background) {
    int ink = 0;
    for (long y = r.top; y < r.bottom; ++y) {
        for (long x = r.left; x < r.right; ++x) {
            ARGB c = d.GetPixel((int)x, (int)y);
            int diff = std::abs(Channel(c, 16) - Channel(background, 16)) +
                       std::abs(Channel(c, 8) - Channel(background, 8)) +
                       std::abs(Channel(c, 0) - Channel(background, 0));
            if (diff > 120)
                ++ink;
        }
    }
    return ink;
}

}  // namespace

TEST(ToolkitGallery, RendersEveryControlToPng) {
    UseSourceTreeSkins();
    auto* window = new SkinWindow(L"skin/gallery/", L"Gallery.xml");
    ASSERT_TRUE(window->Create(nullptr, L"画廊", WS_POPUP | WS_VISIBLE, 0));
    CHeadlessDriver driver(*window);
    ASSERT_NE(driver.Find(L"Gallery_Root"), nullptr);
    EXPECT_EQ(window->customClasses, std::vector<std::wstring>{L"ButtonGif"});

    std::string out = SourceDir() + "/build-toolkit/gallery.png";
    const char* outDir = std::getenv("TOOLKIT_GALLERY_PNG");
    if (outDir)
        out = outDir;
    else
        out = (std::filesystem::temp_directory_path() / "toolkit_gallery.png").string();
    ASSERT_TRUE(driver.SavePng(out));
    EXPECT_GT(std::filesystem::file_size(out), 1000u);

    CCanvas& c = window->GetPaintManager().GetComposedCanvas();
    EXPECT_EQ(c.Width(), 800);
    EXPECT_EQ(c.Height(), 640);

    // Controls with text carry ink inside their rectangles.
    struct Case {
        const wchar_t* name;
        int minInk;
    } cases[] = {
        {L"Label_Title", 40}, {L"Button_OK", 30},  {L"Option_A", 30},  {L"Edit_Name", 30},
        {L"Combo_City", 20},  {L"Edit_Notes", 40}, {L"Row_1", 30},     {L"RichEdit_Info", 40},
        {L"Label_Page1", 20}, {L"Web_Ad", 30},     {L"Text_Long", 40}, {L"Label_Progress", 20},
    };
    for (const Case& k : cases) {
        CControlUI* ctl = driver.Find(k.name);
        ASSERT_NE(ctl, nullptr) << WideToUtf8(k.name);
        RECT r = ctl->GetPos();
        ARGB bg = driver.GetPixel((int)r.left + 1, (int)r.bottom - 2);
        EXPECT_GT(InkPixels(driver, r, bg), k.minInk) << WideToUtf8(k.name);
    }
    // The progress bar is filled to 60 % with its fore picture (green), the rest is grey.
    RECT bar = driver.Find(L"Progress_Load")->GetPos();
    int y = (int)(bar.top + bar.bottom) / 2;
    ARGB filled = driver.GetPixel((int)bar.left + (int)(bar.right - bar.left) * 3 / 10, y);
    ARGB empty = driver.GetPixel((int)bar.left + (int)(bar.right - bar.left) * 9 / 10, y);
    EXPECT_GT(Channel(filled, 8), Channel(filled, 16) + 40);
    EXPECT_EQ(Channel(empty, 8), 0xD8);
    // The selected option shows its selected picture (orange).
    RECT opt = driver.Find(L"Option_A")->GetPos();
    ARGB o = driver.GetPixel((int)opt.left + 3, (int)opt.top + 3);
    EXPECT_EQ(Channel(o, 16), 0xFF);
    EXPECT_EQ(Channel(o, 8), 0xC0);
    // The open drop box is drawn over the controls below the combo, with its rows' texts.
    auto* combo = dynamic_cast<CComboUI*>(driver.Find(L"Combo_City"));
    ASSERT_TRUE(driver.Click(L"Combo_City"));
    ASSERT_TRUE(combo->IsDropped());
    ASSERT_TRUE(driver.SavePng(out.substr(0, out.size() - 4) + "_dropped.png"));
    RECT row = combo->GetItemRectInDropBox(1);
    EXPECT_GT(InkPixels(driver, row, 0xFFFFFFFF), 20);
    EXPECT_EQ(driver.GetPixel((int)row.right - 3, (int)row.top + 3), 0xFFFFFFFFu);
    DestroyWindow(window->GetHWND());
    delete window;
}
