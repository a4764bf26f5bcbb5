#include "input/InputUtils.h"

#include "input/trInputDefinitions.h"
#include "nimbral/Framework.h"
#include "nimbral/InputManager.h"

namespace TorvaneBase
{
VSmartPtr<MouseDialog> InputUtils::s_spMouseDialog;
bool InputUtils::s_bScriptedInputModeUpdate = false;
bool InputUtils::s_bMouseVisible = false;
bool InputUtils::s_bMouseViewScroll = true;

bool InputUtils::Init()
{
    if (!Nimbral::InputManager::Instance().Init(INP_TR_MAX))
        return false;
    const Nimbral::Framework* pFramework = Nimbral::Framework::GetInstance();
    if (!(pFramework && pFramework->IsReducedMode()))
        s_spMouseDialog = new MouseDialog();
    return true;
}

void InputUtils::DeInit()
{
    s_spMouseDialog = nullptr;
    Nimbral::InputManager::Instance().DeInit();
}

HCURSOR InputUtils::GetSystemCursor()
{
    return s_spMouseDialog ? s_spMouseDialog->GetCurrentSystemCursor() : nullptr;
}

void InputUtils::Reset()
{
    s_spMouseDialog = nullptr;
    s_bScriptedInputModeUpdate = false;
    s_bMouseVisible = false;
    s_bMouseViewScroll = true;
}
} // namespace TorvaneBase
