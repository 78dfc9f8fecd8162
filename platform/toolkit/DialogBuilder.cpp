/*
 * Turns an XML skin into a tree of toolkit controls. Create loads a file and CreateFromText parses
 * a string, and both hand the document to a private Impl. Impl's Build applies a root <Window>
 * element's settings to the paint manager, then walks the elements with Parse. Parse makes each
 * control (built-in class first, then the callback), applies the manager's class defaults and the
 * element's attributes, recurses into containers and adds the result to its parent. An <Include>
 * element loads another file and builds it in place through a child Impl, which shares the
 * outermost Impl's item budget so depth and total work stay bounded.
 */
#include "platform/toolkit/DialogBuilder.h"

#include <algorithm>
#include <vector>

#include <pugixml.hpp>

#include "platform/toolkit/ActiveXUI.h"
#include "platform/toolkit/ButtonUI.h"
#include "platform/toolkit/ComboUI.h"
#include "platform/toolkit/ContainerUI.h"
#include "platform/toolkit/EditUI.h"
#include "platform/toolkit/HorizontalLayoutUI.h"
#include "platform/toolkit/LabelUI.h"
#include "platform/toolkit/ListUI.h"
#include "platform/toolkit/OptionUI.h"
#include "platform/toolkit/PaintManagerUI.h"
#include "platform/toolkit/ProgressUI.h"
#include "platform/toolkit/RichEditUI.h"
#include "platform/toolkit/TabLayoutUI.h"
#include "platform/toolkit/VerticalLayoutUI.h"
#include "platform/win/CodePage.h"

namespace DuiLib {

namespace {

constexpr int kMaxIncludeDepth = 8;
// <Include count> multiplies at every level of includes: both the count and the whole work of one
// build (controls made plus files included) are bounded, so a small skin cannot make millions.
constexpr int kMaxIncludeCount = 100;
// Each control made and each repetition of an include spends one unit of this, counted once for
// the whole build.
constexpr int kMaxBuildItems = 20000;

std::wstring W(const char* utf8) {
    return Utf8ToWide(utf8 ? utf8 : "");
}

}  // namespace

// One Impl per build level. An included file gets its own Impl with depth one higher and root
// pointing at the outermost Impl, so every level draws from one budget.
struct CDialogBuilder::Impl {
    CDialogBuilder& self;
    IDialogBuilderCallback* callback;
    CPaintManagerUI* manager;
    int depth = 0;
    int budget = kMaxBuildItems;  // of the outermost build; included files use it through root
    Impl* root = this;

    // Returns false once the shared budget is used up; the caller then stops building.
    bool Spend() {
        if (root->budget <= 0)
            return false;
        --root->budget;
        return true;
    }

    // Builds the control elements below node. With a parent they are added to it (one it does not take
    // is deleted); without one, every control made at this level goes to tops, in order.
    void Parse(const pugi::xml_node& node, CControlUI* parent, std::vector<CControlUI*>& tops) {
        for (pugi::xml_node e = node.first_child(); e; e = e.next_sibling()) {
            if (e.type() != pugi::node_element)
                continue;
            std::wstring cls = W(e.name());
            // These elements carry window settings that ApplyWindow reads, so no control is made
            // for them wherever they appear.
            if (cls == L"Window" || cls == L"Font" || cls == L"Default" || cls == L"Image")
                continue;
            if (cls == L"Include") {
                Include(e, parent, tops);
                continue;
            }
            // Return rather than continue: once the budget is gone, no later sibling could be
            // built either.
            if (!Spend())
                return;
            // Built-in names are tried first, so a callback cannot replace a built-in class of the
            // same name.
            CControlUI* control = CDialogBuilder::CreateBuiltinControl(cls);
            if (!control && callback)
                control = callback->CreateCustomControl(cls);
            if (!control)
                continue;  // an unknown element and its children are left out
            if (manager)
                control->SetManager(manager, nullptr, false);
            // Class defaults go on before the element's own attributes, so an attribute written on
            // the element overrides a default of the same name: a default maxchar of 10 and
            // maxchar="20" on the element give 20.
            if (manager) {
                std::wstring defaults = manager->GetDefaultAttributeList(cls);
                if (!defaults.empty())
                    control->ApplyAttributeList(defaults);
            }
            for (pugi::xml_attribute a = e.first_attribute(); a; a = a.next_attribute()) {
                control->SetAttribute(W(a.name()), W(a.value()));
            }
            // Only a control answering IContainer gets children; under any other control they are
            // ignored and spend no budget. The nested level collects nothing into tops, since its
            // controls go into this container.
            if (e.first_child()) {
                auto* container = static_cast<IContainerUI*>(control->GetInterface(L"IContainer"));
                if (container) {
                    std::vector<CControlUI*> none;
                    Parse(e, control, none);
                }
            }
            if (parent) {
                auto* container = static_cast<IContainerUI*>(parent->GetInterface(L"IContainer"));
                // A parent that is not a container, or that refuses the control, leaves it
                // unowned, so it is deleted and kept out of tops. Without a parent, the caller
                // owns what tops collects.
                if (!container || !container->Add(control)) {
                    delete control;
                    continue;
                }
            }
            tops.push_back(control);
        }
    }

    void Include(const pugi::xml_node& e, CControlUI* parent, std::vector<CControlUI*>& tops) {
        std::wstring source = W(e.attribute("source").value());
        // A missing source or reaching kMaxIncludeDepth stops quietly, so a file that includes
        // itself ends after a bounded number of levels.
        if (source.empty() || depth >= kMaxIncludeDepth)
            return;
        // count defaults to 1 and is clamped: count="500" builds 100 copies, and count="-2" builds
        // none.
        const int count = std::clamp(e.attribute("count").as_int(1), 0, kMaxIncludeCount);
        if (count == 0)
            return;
        pugi::xml_document doc;
        if (!doc.load_file(CPaintManagerUI::ResolvePath(source).c_str()))
            return;
        for (int i = 0; i < count && Spend(); ++i) {
            // Each copy gets a fresh Impl whose root is the outermost one, so all copies share its
            // budget. An included file whose root is <Window> also applies its settings to the
            // manager.
            Impl sub{self, callback, manager};
            sub.depth = depth + 1;
            sub.root = root;
            sub.Build(doc, parent, tops);
        }
    }

    void ApplyWindow(const pugi::xml_node& w) {
        if (!manager)
            return;
        for (pugi::xml_attribute a = w.first_attribute(); a; a = a.next_attribute()) {
            std::wstring name = W(a.name()), value = W(a.value());
            if (name == L"size") {
                SIZE s = ParseSize(value);
                manager->SetInitSize((int)s.cx, (int)s.cy);
            } else if (name == L"caption") {
                RECT rc = ParseRect(value);
                manager->SetCaptionRect(rc);
            } else if (name == L"defaultfontcolor") {
                manager->SetDefaultFontColor(ParseColor(value));
            } else if (name == L"disabledfontcolor") {
                manager->SetDefaultDisabledColor(ParseColor(value));
            }
        }
        bool fontSet = false;
        for (pugi::xml_node e = w.first_child(); e; e = e.next_sibling()) {
            std::string n = e.name();
            if (n == "Font") {
                // The first <Font> sets the default font; a later one replaces it only with
                // default="true". For example, <Font size="12"/><Font size="16" default="true"/>
                // leaves size 16.
                if (fontSet && !e.attribute("default").as_bool(false))
                    continue;
                FontSpec f;
                f.size = e.attribute("size").as_int(14);
                if (f.size <= 0)
                    f.size = 14;
                f.bold = e.attribute("bold").as_bool(false);
                f.underline = e.attribute("underline").as_bool(false);
                manager->SetDefaultFont(f);
                fontSet = true;
            } else if (n == "Image") {
                if (pugi::xml_attribute corner = e.attribute("corner"))
                    manager->SetImageCorner(W(e.attribute("name").value()), ParseRect(W(corner.value())));
            } else if (n == "Default") {
                manager->AddDefaultAttributeList(W(e.attribute("name").value()),
                                                 W(e.attribute("value").value()));
            }
        }
    }

    // ApplyWindow runs before Parse so that fonts and class defaults are in the manager before any
    // control reads them. A document with no element builds nothing.
    void Build(const pugi::xml_document& doc, CControlUI* parent, std::vector<CControlUI*>& tops) {
        pugi::xml_node top = doc.document_element();
        if (!top)
            return;
        if (std::string(top.name()) == "Window") {
            ApplyWindow(top);
            Parse(top, parent, tops);
            return;
        }
        Parse(doc, parent, tops);
    }

    // The first control made (with a parent); without a parent the one top-level control, or a plain
    // container holding them all when the skin has several (none is lost).
    CControlUI* Build(const pugi::xml_document& doc, CControlUI* parent) {
        std::vector<CControlUI*> tops;
        Build(doc, parent, tops);
        if (tops.empty())
            return nullptr;
        if (parent || tops.size() == 1)
            return tops.front();
        // Several top-level controls are wrapped in a plain container, attached to the manager
        // when there is one, so the caller gets a single root owning them all.
        auto* holder = new CContainerUI();
        if (manager)
            holder->SetManager(manager, nullptr, false);
        for (CControlUI* c : tops)
            holder->Add(c);
        return holder;
    }
};

CDialogBuilder::CDialogBuilder() = default;
CDialogBuilder::~CDialogBuilder() = default;

// The type argument is not read. The stored error is cleared first, so after a success
// GetLastErrorMessage returns an empty string.
CControlUI* CDialogBuilder::Create(const std::wstring& xml, const wchar_t* /*type*/,
                                   IDialogBuilderCallback* pCallback, CPaintManagerUI* pManager,
                                   CControlUI* pParent) {
    m_sError.clear();
    if (xml.empty()) {
        m_sError = L"no skin file";
        return nullptr;
    }
    std::string path = CPaintManagerUI::ResolvePath(xml);
    pugi::xml_document doc;
    pugi::xml_parse_result result = doc.load_file(path.c_str());
    if (!result) {
        m_sError = Utf8ToWide(path + ": " + result.description());
        return nullptr;
    }
    Impl impl{*this, pCallback, pManager};
    impl.depth = m_nIncludeDepth;
    CControlUI* root = impl.Build(doc, pParent);
    // A file that parses but yields no control, such as a <Window> holding only fonts, returns
    // null with this message.
    if (!root)
        m_sError = L"no control in " + xml;
    return root;
}

// The wide text is converted to UTF-8 for pugixml. An empty result returns null without setting a
// message, and <Include> sources are still resolved as skin paths.
CControlUI* CDialogBuilder::CreateFromText(const std::wstring& xmlText, IDialogBuilderCallback* pCallback,
                                           CPaintManagerUI* pManager, CControlUI* pParent) {
    m_sError.clear();
    pugi::xml_document doc;
    std::string text = WideToUtf8(xmlText);
    pugi::xml_parse_result result = doc.load_buffer(text.data(), text.size());
    if (!result) {
        m_sError = Utf8ToWide(result.description());
        return nullptr;
    }
    Impl impl{*this, pCallback, pManager};
    return impl.Build(doc, pParent);
}

// Matches exact, case-sensitive class names. Any other name returns null so that Parse can ask the
// callback; the caller owns the new control.
CControlUI* CDialogBuilder::CreateBuiltinControl(const std::wstring& cls) {
    if (cls == L"Control")
        return new CControlUI();
    if (cls == L"Container")
        return new CContainerUI();
    if (cls == L"VerticalLayout")
        return new CVerticalLayoutUI();
    if (cls == L"HorizontalLayout")
        return new CHorizontalLayoutUI();
    if (cls == L"TabLayout")
        return new CTabLayoutUI();
    if (cls == L"Label")
        return new CLabelUI();
    if (cls == L"Text")
        return new CTextUI();
    if (cls == L"Button")
        return new CButtonUI();
    if (cls == L"Option")
        return new COptionUI();
    if (cls == L"CheckBox")
        return new CCheckBoxUI();
    if (cls == L"Edit")
        return new CEditUI();
    if (cls == L"Combo")
        return new CComboUI();
    if (cls == L"List")
        return new CListUI();
    if (cls == L"ListLabelElement")
        return new CListLabelElementUI();
    if (cls == L"ListContainerElement")
        return new CListContainerElementUI();
    if (cls == L"Progress")
        return new CProgressUI();
    if (cls == L"RichEdit")
        return new CRichEditUI();
    if (cls == L"ActiveX")
        return new CActiveXUI();
    if (cls == L"WebBrowser")
        return new CWebBrowserUI();
    return nullptr;
}

}  // namespace DuiLib
