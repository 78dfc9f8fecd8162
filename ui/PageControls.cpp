/*
 * Builds the SMS retry text from a second count and makes fixed-height combo box items, which the
 * caller then holds.
 */
#include "ui/PageControls.h"

namespace {

constexpr int kComboItemHeight = 35;

}  // namespace

std::wstring RetryText(int seconds) {
    return std::to_wstring(seconds) + L" 秒后重试";
}

DuiLib::CListLabelElementUI* NewComboItem(const std::wstring& text, UINT_PTR tag) {
    auto* item = new DuiLib::CListLabelElementUI;
    item->SetTag(tag);
    item->SetFixedHeight(kComboItemHeight);
    item->SetText(text);
    return item;
}
