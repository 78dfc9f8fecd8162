// Building control trees from skin files: element classes, the callback, paths, failures, names.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "ToolkitTestSupport.h"

using namespace DuiLib;
using namespace toolkit_test;

namespace {

// Records every class name it is asked for and makes controls for exactly two of them, returning
// null for the rest.
class Factory : public IDialogBuilderCallback {
public:
    CControlUI* CreateCustomControl(const std::wstring& className) override {
        asked.push_back(className);
        // Exact, case-sensitive match: the skin's "buttongif" is not made.
        if (className == L"ButtonGif")
            return new CButtonGifUI();
        if (className == L"LoginWindow") {
            auto* page = new CContainerUI();
            page->SetName(L"made:LoginWindow");
            return page;
        }
        return nullptr;
    }
    std::vector<std::wstring> asked;
};

// Window, VerticalLayout, Label and Include are built in; the test expects the four other element
// names to reach the callback.
const char* kPageSkin = R"(<?xml version="1.0" encoding="utf-8"?>
<Window size="300,200">
  <VerticalLayout name="root">
    <Label name="Label_Version" text="版本"/>
    <ButtonGif name="gif"/>
    <LoginWindow><Label name="child_of_custom"/></LoginWindow>
    <buttongif name="lower"/>
    <Unknown name="unknown"><Button name="inside_unknown"/></Unknown>
    <Include source="part.xml"/>
  </VerticalLayout>
</Window>)";

const char* kPart =
    R"(<HorizontalLayout name="included"><Button name="Button_Included" text="包含"/></HorizontalLayout>)";

}  // namespace

TEST(ToolkitBuilder, UnknownClassesReachTheCallbackByExactName) {
    TempSkin skin;
    skin.Write("page.xml", kPageSkin);
    skin.Write("part.xml", kPart);
    Factory factory;
    CPaintManagerUI pm;
    CDialogBuilder builder;
    // Given a paint manager, the builder also reads window attributes such as size into it.
    CControlUI* root = builder.Create(L"page.xml", nullptr, &factory, &pm);
    ASSERT_NE(root, nullptr);
    pm.AttachDialog(root);
    // Names arrive as written, in document order, each once; built-in classes never do.
    EXPECT_EQ(factory.asked,
              (std::vector<std::wstring>{L"ButtonGif", L"LoginWindow", L"buttongif", L"Unknown"}));
    EXPECT_NE(dynamic_cast<CButtonGifUI*>(pm.FindControl(L"gif")), nullptr);
    EXPECT_NE(pm.FindControl(L"made:LoginWindow"), nullptr);
    // A custom container gets its skin children; an element nobody makes is left out with its children.
    EXPECT_NE(pm.FindControl(L"child_of_custom"), nullptr);
    EXPECT_EQ(pm.FindControl(L"lower"), nullptr);
    EXPECT_EQ(pm.FindControl(L"unknown"), nullptr);
    EXPECT_EQ(pm.FindControl(L"inside_unknown"), nullptr);
    // The included part is built into the same tree.
    EXPECT_NE(pm.FindControl(L"Button_Included"), nullptr);
    // 300 comes from the Window size attribute.
    EXPECT_EQ(pm.GetInitSize().cx, 300);
}

TEST(ToolkitBuilder, MissingOrBrokenSkinGivesNull) {
    TempSkin skin;
    // broken.xml never closes Label or Window.
    skin.Write("broken.xml", "<Window><VerticalLayout><Label name=\"a\"></VerticalLayout>");
    skin.Write("empty.xml", "<Window size=\"10,10\"></Window>");
    skin.Write("only_unknown.xml", "<Window><Nothing/></Window>");
    struct Case {
        const wchar_t* file;
    } cases[] = {{L"missing.xml"},      {L"broken.xml"}, {L"empty.xml"},
                 {L"only_unknown.xml"}, {L""},           {L"\\nowhere\\x.xml"}};
    // A fresh builder and paint manager per case; empty.xml and only_unknown.xml parse but hold no
    // control, which also gives null.
    for (const Case& c : cases) {
        CPaintManagerUI pm;
        CDialogBuilder builder;
        // With no callback, unknown elements cannot be made.
        EXPECT_EQ(builder.Create(c.file, nullptr, nullptr, &pm), nullptr) << WideToUtf8(c.file);
    }
}

TEST(ToolkitBuilder, PathsTakeEitherSeparatorAndALeadingOneMeansTheSkinFolder) {
    TempSkin skin;
    skin.Write("LoginPage/Login.xml", "<Label name=\"login\" text=\"登录\"/>");
    const wchar_t* paths[] = {L"LoginPage\\Login.xml", L"LoginPage/Login.xml", L"\\LoginPage\\Login.xml",
                              L"/LoginPage/Login.xml"};
    for (const wchar_t* p : paths) {
        CDialogBuilder builder;
        // Without a paint manager the caller owns the root; unique_ptr deletes it each round.
        std::unique_ptr<CControlUI> root(builder.Create(p));
        ASSERT_NE(root, nullptr) << WideToUtf8(p);
        EXPECT_EQ(root->GetText(), L"登录");
    }
    // An existing absolute path stands as it is.
    CDialogBuilder builder;
    // skin.Path() is absolute, so the joined path is used as it stands rather than under the skin
    // folder.
    std::unique_ptr<CControlUI> root(builder.Create(Utf8ToWide(skin.Path() + "/LoginPage/Login.xml")));
    EXPECT_NE(root, nullptr);
}

TEST(ToolkitBuilder, NamesAreFoundExactly) {
    TempSkin skin;
    skin.Write("names.xml", R"(<VerticalLayout name="page"><Edit name="Edit_UserName"/>
        <Container name="inner"><Button name="Button_Login"/></Container></VerticalLayout>)");
    CPaintManagerUI pm;
    CDialogBuilder builder;
    CControlUI* root = builder.Create(L"names.xml", nullptr, nullptr, &pm);
    ASSERT_NE(root, nullptr);
    pm.AttachDialog(root);
    struct Case {
        const wchar_t* name;
        bool found;
    } cases[] = {{L"Edit_UserName", true}, {L"edit_username", false},
                 {L"Edit_User", false},    {L"Edit_UserName ", false},
                 {L"Button_Login", true},  {L"", false},
                 {L"page", true}};
    // Lookups are exact: case, prefixes, trailing spaces and the empty name all miss.
    for (const Case& c : cases) {
        EXPECT_EQ(pm.FindControl(c.name) != nullptr, c.found) << WideToUtf8(c.name);
    }
    CControlUI* inner = pm.FindControl(L"inner");
    // FindSubControlByName searches only under the given control; Edit_UserName is inner's
    // sibling.
    EXPECT_EQ(pm.FindSubControlByName(inner, L"Button_Login"), pm.FindControl(L"Button_Login"));
    EXPECT_EQ(pm.FindSubControlByName(inner, L"Edit_UserName"), nullptr);
    auto* page = static_cast<CContainerUI*>(root);
    EXPECT_EQ(page->FindSubControl(L"Button_Login"), pm.FindControl(L"Button_Login"));
}

TEST(ToolkitBuilder, AttributesReachTheControls) {
    TempSkin skin;
    skin.Write("attrs.xml",
               R"(<Window size="200,100"><HorizontalLayout name="row" inset="1,2,3,4" childpadding="5">
        <Option name="opt" group="g" selected="true" text="选" textcolor="#FF112233" width="40" height="20"/>
        <Edit name="pwd" password="true" maxchar="8" readonly="true" visible="false"/>
        <Label name="lab" pos="1,2,31,12" float="true" enabled="false" font="18" align="center"/>
        <Progress name="pro" value="150"/>
        <TabLayout name="tab" selectedid="1"><Control name="t0"/><Control name="t1"/></TabLayout>
    </HorizontalLayout></Window>)");
    CPaintManagerUI pm;
    CDialogBuilder builder;
    CControlUI* root = builder.Create(L"attrs.xml", nullptr, nullptr, &pm);
    ASSERT_NE(root, nullptr);
    pm.AttachDialog(root);
    auto* opt = dynamic_cast<COptionUI*>(pm.FindControl(L"opt"));
    ASSERT_NE(opt, nullptr);
    EXPECT_TRUE(opt->IsSelected());
    EXPECT_EQ(opt->GetGroup(), L"g");
    EXPECT_EQ(opt->GetTextColor(), 0xFF112233u);
    EXPECT_EQ(opt->GetFixedWidth(), 40);
    auto* pwd = dynamic_cast<CEditUI*>(pm.FindControl(L"pwd"));
    ASSERT_NE(pwd, nullptr);
    EXPECT_TRUE(pwd->IsPasswordMode());
    EXPECT_TRUE(pwd->IsReadOnly());
    EXPECT_EQ(pwd->GetMaxChar(), 8u);
    EXPECT_FALSE(pwd->IsVisible());
    auto* lab = dynamic_cast<CLabelUI*>(pm.FindControl(L"lab"));
    ASSERT_NE(lab, nullptr);
    EXPECT_TRUE(lab->IsFloat());
    EXPECT_FALSE(lab->IsEnabled());
    EXPECT_EQ(lab->GetFont().size, 18);
    // 150 is clamped to the bar's maximum, 100 here.
    EXPECT_EQ(dynamic_cast<CProgressUI*>(pm.FindControl(L"pro"))->GetValue(), 100);
    EXPECT_EQ(dynamic_cast<CTabLayoutUI*>(pm.FindControl(L"tab"))->GetCurSel(), 1);
    // Positions are only real after layout.
    pm.UpdateLayout();
    RECT r = lab->GetPos();
    RECT rowPos = pm.FindControl(L"row")->GetPos();
    // A float control's pos is relative to its parent: 1,2,31,12 puts it 1 pixel in and 30 wide.
    EXPECT_EQ(r.left - rowPos.left, 1);
    EXPECT_EQ(r.right - r.left, 30);
}

// Picture names can come from a server, so they never reach a file outside the skin folder.
TEST(ToolkitBuilder, PictureNamesStayInsideTheSkinFolder) {
    TempSkin skin;
    // One pixel in BGRA order: opaque red.
    const std::uint8_t red[4] = {0, 0, 0xFF, 0xFF};
    std::filesystem::create_directories(skin.Path() + "/pics");
    ASSERT_TRUE(SavePng(skin.Path() + "/pics/in.png", red, 1, 1, 4));
    // A sibling of the skin folder, reachable by ".." from inside it.
    const std::string outside = skin.Path() + "_outside.png";
    ASSERT_TRUE(SavePng(outside, red, 1, 1, 4));
    struct Case {
        std::wstring name;
        bool loads;
    } cases[] = {
        {L"pics/in.png", true},
        {L"\\pics\\in.png", true},
        {L"/pics/in.png", true},
        {L"pics\\..\\pics\\in.png", false},
        {L"..\\" + Utf8ToWide(std::filesystem::path(outside).filename().string()), false},
        {Utf8ToWide(outside), false},
        {L"C:\\pics\\in.png", false},
        {L"pics/in.png\n", false},
        {L"", false},
    };
    // A leading separator of either kind means the skin folder; any "..", even one that comes back
    // inside, absolute paths, drive letters, control characters and the empty name are refused.
    for (const Case& c : cases) {
        EXPECT_EQ(CRenderEngine::LoadImage(c.name) != nullptr, c.loads) << WideToUtf8(c.name);
    }
    std::filesystem::remove(outside);
}

namespace {

// A control that counts the live ones, made by the callback for the element class "Counted".
class CountedUI : public CControlUI {
public:
    // live counts constructions minus destructions, so both leaks and double frees show.
    CountedUI() { ++live; }
    ~CountedUI() override { --live; }
    static inline int live = 0;
};

// Makes CountedUI for the exact class "Counted" only.
class CountingFactory : public IDialogBuilderCallback {
public:
    CControlUI* CreateCustomControl(const std::wstring& className) override {
        return className == L"Counted" ? new CountedUI() : nullptr;
    }
};

// Counts CountedUI nodes by walking containers recursively; null counts 0.
int CountIn(CControlUI* c) {
    if (!c)
        return 0;
    int n = dynamic_cast<CountedUI*>(c) ? 1 : 0;
    if (auto* container = dynamic_cast<CContainerUI*>(c)) {
        for (int i = 0; i < container->GetCount(); ++i)
            n += CountIn(container->GetItemAt(i));
    }
    return n;
}

}  // namespace

// Without a parent every top-level control is kept in the returned tree, and deleting it frees them all.
TEST(ToolkitBuilder, EveryTopLevelControlIsKept) {
    TempSkin skin;
    skin.Write("one.xml", "<Counted/>");
    // One root, a container, two top-level siblings, a Window holding several, an Include repeated
    // by count, and an Include beside a control.
    struct Case {
        const char* skin;
        int controls;
    } cases[] = {
        {"<Counted/>", 1},
        {"<Container><Counted/><Counted/></Container>", 2},
        {"<Counted/><Counted/>", 2},
        {"<Window size=\"10,10\"><Counted/><Counted/><Counted/></Window>", 3},
        {"<Include source=\"one.xml\" count=\"2\"/>", 2},
        {"<Window><Include source=\"one.xml\"/><Counted/></Window>", 2},
    };
    CountingFactory factory;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.skin);
        skin.Write("skin.xml", c.skin);
        // The counter is static, so it is reset per case.
        CountedUI::live = 0;
        CDialogBuilder builder;
        // With no parent and no paint manager, several top-level controls must still end up under
        // the one returned root.
        CControlUI* root = builder.Create(L"skin.xml", nullptr, &factory);
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(CountIn(root), c.controls);
        // Every control made is inside the tree, none outside it.
        EXPECT_EQ(CountedUI::live, c.controls);
        delete root;
        // Deleting the root frees them all.
        EXPECT_EQ(CountedUI::live, 0);
    }
}

// A skin that includes itself, or asks for huge counts, makes a bounded number of controls.
TEST(ToolkitBuilder, IncludeCountsAndTheWholeBuildAreBounded) {
    TempSkin skin;
    // self.xml includes itself six times at every level, which would never end unbounded; many.xml
    // asks for two billion copies.
    skin.Write("self.xml", R"(<Container><Counted/><Include source="self.xml" count="6"/></Container>)");
    skin.Write("many.xml", R"(<Container><Include source="one.xml" count="2000000000"/></Container>)");
    skin.Write("one.xml", "<Counted/>");
    CountingFactory factory;
    for (const wchar_t* name : {L"self.xml", L"many.xml"}) {
        SCOPED_TRACE(WideToUtf8(name));
        CountedUI::live = 0;
        CDialogBuilder builder;
        CControlUI* root = builder.Create(name, nullptr, &factory);
        ASSERT_NE(root, nullptr);
        EXPECT_GT(CountedUI::live, 0);
        // The build may stop early but must return a root holding between 1 and 20000 counted
        // controls.
        EXPECT_LE(CountedUI::live, 20000);
        delete root;
        EXPECT_EQ(CountedUI::live, 0);
    }
}

// Over-long numbers in attributes are clamped when read, and the layout's sums stay in range.
TEST(ToolkitBuilder, AttributeNumbersAreClampedAndLayoutSumsDoNotOverflow) {
    TempSkin skin;
    skin.Write("big.xml", R"(<VerticalLayout name="root" childpadding="2147483647" padding="0,0,0,0">
        <Control name="a" pos="-9223372036854775808,0,9223372036854775807,99999999999" height="30"/>
        <Control name="b" padding="0,2147483647,0,2147483647" height="99999999999"/>
        <Control name="c" height="30"/>
        <Progress name="p" min="-2147483648" max="2147483647" value="99999999999"/></VerticalLayout>)");
    CPaintManagerUI pm;
    CDialogBuilder builder;
    CControlUI* root = builder.Create(L"big.xml", nullptr, nullptr, &pm);
    ASSERT_NE(root, nullptr);
    pm.AttachDialog(root);
    auto* a = pm.FindControl(L"a");
    auto* b = pm.FindControl(L"b");
    auto* c = pm.FindControl(L"c");
    auto* p = dynamic_cast<CProgressUI*>(pm.FindControl(L"p"));
    ASSERT_TRUE(a && b && c && p);
    // Coordinates clamp to ±1000000, so the pos from about -9.2e18 to 9.2e18 becomes
    // -1000000..1000000, width 2000000.
    EXPECT_EQ(a->GetFixedWidth(), 2000000);
    // 99999999999 and 2147483647 both become 1000000.
    EXPECT_EQ(b->GetFixedHeight(), 1000000);
    EXPECT_EQ(b->GetPadding().top, 1000000);
    // Progress limits and value clamp to the same ±1000000.
    EXPECT_EQ(p->GetMinValue(), -1000000);
    EXPECT_EQ(p->GetMaxValue(), 1000000);
    EXPECT_EQ(p->GetValue(), 1000000);
    // Layout in a 300-high area adds heights, paddings and childpadding far beyond it.
    root->SetPos(RECT{0, 0, 200, 300}, false);
    // Each child lies below the one before it: no position wrapped round.
    EXPECT_GE(b->GetPos().top, a->GetPos().bottom);
    EXPECT_GE(c->GetPos().top, b->GetPos().bottom);
    EXPECT_GE(p->GetPos().top, c->GetPos().bottom);
}

// A skin's window size or root size cannot make a canvas larger than the cap.
TEST(ToolkitBuilder, CanvasSizeFromTheSkinIsCapped) {
    TempSkin skin;
    struct Case {
        const char* skin;
    } cases[] = {
        {R"(<Window size="100000,100000"><Container/></Window>)"},
        {R"(<Container width="2000000000" height="2000000000"/>)"},
    };
    // A Window size and a root size both far beyond the cap.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.skin);
        skin.Write("huge.xml", c.skin);
        CPaintManagerUI pm;
        CDialogBuilder builder;
        CControlUI* root = builder.Create(L"huge.xml", nullptr, nullptr, &pm);
        ASSERT_NE(root, nullptr);
        pm.AttachDialog(root);
        // The client size lands in 1..kMaxSide, not zero.
        SIZE size = pm.GetClientSize();
        EXPECT_GT(size.cx, 0);
        EXPECT_LE(size.cx, CCanvas::kMaxSide);
        EXPECT_LE(size.cy, CCanvas::kMaxSide);
        // Painting creates the canvas, which must respect the cap too.
        CHeadlessDriver(pm).PaintNow();
        EXPECT_LE(pm.GetCanvas().Width(), CCanvas::kMaxSide);
        EXPECT_LE(pm.GetCanvas().Height(), CCanvas::kMaxSide);
    }
}

// A skin declares a picture's corners once (<Image name corner>): the picture is then drawn in nine
// parts wherever it is used by its bare name, also when the program sets that name later; other
// pictures are stretched whole unless their image text gives corners.
TEST(ToolkitBuilder, PictureCornersDeclaredByTheSkinApplyToNamesSetLater) {
    TempSkin skin;
    // 8x8: red 2-pixel corners, white inside.
    std::vector<std::uint8_t> card(8 * 8 * 4, 0xFF);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            // The 2x2 square at each corner loses blue and green, leaving opaque red.
            if ((x < 2 || x >= 6) && (y < 2 || y >= 6)) {
                std::uint8_t* p = &card[(y * 8 + x) * 4];
                p[0] = 0;
                p[1] = 0;
            }
        }
    }
    std::filesystem::create_directories(skin.Path() + "/pics");
    ASSERT_TRUE(SavePng(skin.Path() + "/pics/card.png", card.data(), 8, 8, 32));
    ASSERT_TRUE(SavePng(skin.Path() + "/pics/plain.png", card.data(), 8, 8, 32));
    // The Image element declares corners for the bare name pics\card.png once, apart from any
    // control.
    skin.Write("corners.xml", R"(<?xml version="1.0" encoding="utf-8"?>
<Window size="200,120">
  <Image name="pics\card.png" corner="2,2,2,2"/>
  <VerticalLayout name="root">
    <Button name="Set" width="80" height="40"/>
    <Button name="Own" width="80" height="40" normalimage="file='pics\plain.png' corner='4,4,4,4'"/>
    <Button name="Plain" width="80" height="40"/>
  </VerticalLayout>
</Window>)");
    // Made with new and deleted after DestroyWindow; the driver's block ends before either.
    auto* window = new SkinWindow(L"", L"corners.xml");
    ASSERT_TRUE(window->Create(nullptr, L"", WS_POPUP | WS_VISIBLE, 0));
    {
        CHeadlessDriver driver(*window);
        // Separators differ from the declaration (leading backslash, forward slash), yet its
        // corners must still apply.
        driver.FindAs<CButtonUI>(L"Set")->SetNormalImage(L"\\pics/card.png");
        driver.FindAs<CButtonUI>(L"Plain")->SetNormalImage(L"\\pics\\plain.png");
        driver.Layout();
        driver.PaintNow();
        auto red = [&](const wchar_t* name, int dx, int dy) {
            const RECT r = driver.Find(name)->GetPos();
            // Compares RGB only, ignoring alpha.
            return (driver.GetPixel(int(r.left) + dx, int(r.top) + dy) & 0xFFFFFF) == 0xFF0000;
        };
        EXPECT_TRUE(red(L"Set", 1, 1));
        // Stretched whole, 8 pixels over 80x40 scale by 10 and 5, making the 2-pixel corner 20x10;
        // drawn in nine parts it stays 2x2, so (3,1) is already white.
        EXPECT_FALSE(red(L"Set", 3, 1));  // the corner is not stretched to 20 x 10 pixels
        EXPECT_FALSE(red(L"Set", 1, 3));
        // The bottom-right corner of the 80x40 button.
        EXPECT_TRUE(red(L"Set", 78, 38));
        // Its own corners: 4 pixels, of which the inner two are white.
        EXPECT_TRUE(red(L"Own", 1, 1));
        // The 4-pixel corner shows source pixel (3,3), which is white.
        EXPECT_FALSE(red(L"Own", 3, 3));
        EXPECT_TRUE(red(L"Own", 78, 38));
        // (15,8) lies inside the 20x10 stretched corner.
        EXPECT_TRUE(red(L"Plain", 15, 8));  // no corners: stretched whole
    }
    DestroyWindow(window->GetHWND());
    delete window;
}
