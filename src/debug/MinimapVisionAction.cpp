#include "debug/MinimapVisionAction.h"

#include "environment/MiniMap.h"
#include "framework/GameFramework.h"
#include "framework/LibraryStartup.h"
#include "vision/VType.h"

namespace TorvaneBase
{
V_IMPLEMENT_DYNCREATE(MinimapVisionAction, VAction, &g_TorvaneModule)

namespace
{
VScriptActionRecord s_MinimapCommand(&g_TorvaneModule, MinimapVisionAction::GetClassTypeId(), "minimap",
                                     "minimap show [true/false]");
} // namespace

int MinimapVisionAction::Do(const VArgList& args)
{
    if (args.GetArgCount() < 1 || !args.IsArgument(1, "show"))
        return 0;
    const bool bShow = args.GetArgCount() >= 2 ? args.GetBool(2) : true;
    MiniMap* pMiniMap = GameFramework::Instance().GetMiniMap();
    // Without a minimap (no world, or the reduced mode) there is nothing to show.
    if (!pMiniMap || pMiniMap->IsActive() == bShow)
        return 1;
    pMiniMap->SetActive(bShow);
    return 1;
}
} // namespace TorvaneBase
