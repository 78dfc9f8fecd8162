#include "platform/toolkit/DialogBuilder.h"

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

std::wstring W(const char* utf8) {
    return Utf8ToWide(utf8 ? utf8 : "");
}

}  // namespace

struct CDialogBuilder::Impl {
    CDialogBuilder& self;
    IDialogBuilderCallback* callback;
    CPaintManagerUI* manager;

    // Builds the control elements below node into parent; returns the first control made.
    CControlUI* Parse(const pugi::xml_node& node, CControlUI* parent) {
        CControlUI* first = nullptr;
        for (pugi::xml_node e = node.first_child(); e; e = e.next_sibling()) {
            if (e.type() != pugi::node_element)
                continue;
            std::wstring cls = W(e.name());
            if (cls == L"Window" || cls == L"Font" || cls == L"Default" || cls == L"Image")
                continue;
            if (cls == L"Include") {
                CControlUI* inc = Include(e, parent);
                if (!first)
                    first = inc;
                continue;
            }
            CControlUI* control = CDialogBuilder::CreateBuiltinControl(cls);
            if (!control && callback)
                control = callback->CreateCustomControl(cls);
            if (!control)
                continue;  // an unknown element and its children are left out
            if (manager)
                control->SetManager(manager, nullptr, false);
            if (manager) {
                std::wstring defaults = manager->GetDefaultAttributeList(cls);
                if (!defaults.empty())
                    control->ApplyAttributeList(defaults);
            }
            for (pugi::xml_attribute a = e.first_attribute(); a; a = a.next_attribute()) {
                control->SetAttribute(W(a.name()), W(a.value()));
            }
            if (e.first_child()) {
                auto* container = static_cast<IContainerUI*>(control->GetInterface(L"IContainer"));
                if (container)
                    Parse(e, control);
            }
            if (parent) {
                auto* container = static_cast<IContainerUI*>(parent->GetInterface(L"IContainer"));
                if (!container || !container->Add(control)) {
                    delete control;
                    continue;
                }
            }
            if (!first)
                first = control;
        }
        return first;
    }

    CControlUI* Include(const pugi::xml_node& e, CControlUI* parent) {
        std::wstring source = W(e.attribute("source").value());
        if (source.empty() || self.m_nIncludeDepth >= kMaxIncludeDepth)
            return nullptr;
        int count = e.attribute("count").as_int(1);
        CControlUI* first = nullptr;
        for (int i = 0; i < count; ++i) {
            CDialogBuilder sub;
            sub.m_nIncludeDepth = self.m_nIncludeDepth + 1;
            CControlUI* c = sub.Create(source, nullptr, callback, manager, parent);
            if (!first)
                first = c;
        }
        return first;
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
            } else if (n == "Default") {
                manager->AddDefaultAttributeList(W(e.attribute("name").value()),
                                                 W(e.attribute("value").value()));
            }
        }
    }

    CControlUI* Build(const pugi::xml_document& doc, CControlUI* parent) {
        pugi::xml_node root = doc.document_element();
        if (!root)
            return nullptr;
        if (std::string(root.name()) == "Window") {
            ApplyWindow(root);
            return Parse(root, parent);
        }
        return Parse(doc, parent);
    }
};

CDialogBuilder::CDialogBuilder() = default;
CDialogBuilder::~CDialogBuilder() = default;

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
    CControlUI* root = impl.Build(doc, pParent);
    if (!root)
        m_sError = L"no control in " + xml;
    return root;
}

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
