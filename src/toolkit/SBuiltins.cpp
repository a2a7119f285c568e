/*
 * Fills the application's window-class and skin-class tables with the built-in kinds, each a
 * factory for one class plus an optional base kind that WindowClassChain and SkinClassChain
 * follow. Several kinds share one class and differ only in name and chain.
 */
#include "toolkit/SActiveX.h"
#include "toolkit/SApplication.h"
#include "toolkit/SButton.h"
#include "toolkit/SEdit.h"
#include "toolkit/SSkin.h"
#include "toolkit/SSliderBar.h"
#include "toolkit/SSplitWnd.h"
#include "toolkit/SStatic.h"
#include "toolkit/STabCtrl.h"
#include "toolkit/STreeCtrl.h"
#include "toolkit/SWindow.h"

namespace toolkit {

// The element and skin kinds every form may use. The chrome tab strip, the
// tray element and the program's own kinds are registered by the program.
void SApplication::RegisterBuiltins()
{
    RegisterWindowClass<SWindow>(QStringLiteral("window"));
    // root builds the same SWindow as window; it is a separate name whose chain is root then
    // window. Each base here is registered before any kind that names it.
    RegisterWindowClass<SWindow>(QStringLiteral("root"), QStringLiteral("window"));
    RegisterWindowClass<STabPage>(QStringLiteral("page"), QStringLiteral("window"));
    RegisterWindowClass<SSplitPane>(QStringLiteral("pane"), QStringLiteral("window"));
    RegisterWindowClass<SCaption>(QStringLiteral("caption"), QStringLiteral("window"));
    RegisterWindowClass<SStatic>(QStringLiteral("text"));
    // static is another name for text: the same SStatic, with text as its base.
    RegisterWindowClass<SStatic>(QStringLiteral("static"), QStringLiteral("text"));
    RegisterWindowClass<SLink>(QStringLiteral("link"), QStringLiteral("text"));
    RegisterWindowClass<SImageWnd>(QStringLiteral("img"));
    RegisterWindowClass<SIconWnd>(QStringLiteral("icon"));
    RegisterWindowClass<SButton>(QStringLiteral("button"));
    RegisterWindowClass<SImageButton>(QStringLiteral("imgbtn"), QStringLiteral("button"));
    RegisterWindowClass<SToggle>(QStringLiteral("toggle"), QStringLiteral("button"));
    RegisterWindowClass<SCheckBox>(QStringLiteral("check"), QStringLiteral("button"));
    RegisterWindowClass<SRadioBox>(QStringLiteral("radio"), QStringLiteral("button"));
    RegisterWindowClass<SEdit>(QStringLiteral("edit"));
    RegisterWindowClass<SComboBox>(QStringLiteral("combobox"));
    RegisterWindowClass<STabCtrl>(QStringLiteral("tabctrl"));
    RegisterWindowClass<STreeCtrl>(QStringLiteral("treectrl"));
    RegisterWindowClass<SSplitWnd>(QStringLiteral("splitcol"));
    RegisterWindowClass<SSplitRow>(QStringLiteral("splitrow"), QStringLiteral("splitcol"));
    RegisterWindowClass<SSliderBar>(QStringLiteral("sliderbar"));
    RegisterWindowClass<SActiveX>(QStringLiteral("activex"));

    // Skin kinds live in their own table, so the skin kind button does not clash with the window
    // kind button.
    RegisterSkinClass<SSkinImgList>(QStringLiteral("imglist"));
    RegisterSkinClass<SSkinImgFrame>(QStringLiteral("imgframe"), QStringLiteral("imglist"));
    RegisterSkinClass<SSkinImgCenter>(QStringLiteral("imgcenter"), QStringLiteral("imglist"));
    RegisterSkinClass<SSkinButton>(QStringLiteral("button"));
    RegisterSkinClass<SSkinScrollbar>(QStringLiteral("scrollbar"), QStringLiteral("imglist"));
}

} // namespace toolkit
