// Every public header of the toolkit.
//
// A window: derive from WindowImplBase, give GetWndClassName, GetSkinDirectory (below the instance
// path, e.g. "skin\\resource\\"), GetLayoutFile, and override Notify / MessageHandler /
// CreateCustomControl as needed; Create(parent, name, style, exStyle, x, y, cx, cy) builds the tree
// from the layout file and sends "windowinit"; ShowModal runs until the window is destroyed.
// Controls are found by exact name with CPaintManagerUI::FindControl or FindSubControlByName.
// Tests drive windows with CHeadlessDriver (HeadlessDriver.h).
#pragma once

#include "platform/toolkit/ActiveXUI.h"
#include "platform/toolkit/ButtonGifUI.h"
#include "platform/toolkit/ButtonUI.h"
#include "platform/toolkit/Canvas.h"
#include "platform/toolkit/ComboUI.h"
#include "platform/toolkit/ContainerUI.h"
#include "platform/toolkit/ControlUI.h"
#include "platform/toolkit/DialogBuilder.h"
#include "platform/toolkit/EditUI.h"
#include "platform/toolkit/Gdi.h"
#include "platform/toolkit/HorizontalLayoutUI.h"
#include "platform/toolkit/LabelUI.h"
#include "platform/toolkit/ListUI.h"
#include "platform/toolkit/OptionUI.h"
#include "platform/toolkit/PaintManagerUI.h"
#include "platform/toolkit/ProgressUI.h"
#include "platform/toolkit/RenderEngine.h"
#include "platform/toolkit/RichEditUI.h"
#include "platform/toolkit/TabLayoutUI.h"
#include "platform/toolkit/ToolkitMessageBox.h"
#include "platform/toolkit/ToolkitTypes.h"
#include "platform/toolkit/VerticalLayoutUI.h"
#include "platform/toolkit/WindowImplBase.h"
#include "platform/toolkit/WindowWnd.h"
