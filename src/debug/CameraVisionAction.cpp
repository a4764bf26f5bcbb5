/*
 * Registers the word "camera" with the console through a static record made as the library loads;
 * the action behind it ignores its arguments.
 */
#include "debug/CameraVisionAction.h"

#include "framework/LibraryStartup.h"
#include "vision/VType.h"

namespace TorvaneBase
{
V_IMPLEMENT_DYNCREATE(CameraVisionAction, VAction, &g_TorvaneModule)

namespace
{
VScriptActionRecord s_CameraCommand(&g_TorvaneModule, CameraVisionAction::GetClassTypeId(), "camera",
                                    "camera");
} // namespace

int CameraVisionAction::Do(const VArgList& args)
{
    (void)args;
    return 0;
}
} // namespace TorvaneBase
