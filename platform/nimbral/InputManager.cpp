#include "nimbral/InputManager.h"

namespace Nimbral
{
InputManager& InputManager::Instance()
{
    static InputManager s_instance;
    return s_instance;
}

bool InputManager::Init(int iCount)
{
    if (iCount < 1 || iCount > MAX_INPUTS)
        return false;
    m_iCount = iCount;
    return true;
}

void InputManager::DeInit()
{
    m_iCount = 0;
}

void InputManager::Update(float fDeltaTime)
{
    (void)fDeltaTime;
    m_bPressed.fill(false);
    m_bReleased.fill(false);
}

void InputManager::SetState(int iID, bool bDown)
{
    if (!IsValid(iID) || m_bDown[iID] == bDown)
        return;
    m_bDown[iID] = bDown;
    if (bDown)
    {
        m_bPressed[iID] = true;
        m_bPressedOverGUI[iID] = m_bMouseOverGUI;
    }
    else
    {
        m_bReleased[iID] = true;
    }
}

void InputManager::SetAnalogState(int iID, float fValue)
{
    if (IsValid(iID))
        m_fAnalog[iID] = fValue;
}

bool InputManager::GetState(int iID, bool bConsume)
{
    if (!IsValid(iID) || !m_bInputEnabled)
        return false;
    const bool down = m_bDown[iID];
    if (bConsume)
        m_bDown[iID] = false;
    return down;
}

float InputManager::GetAnalogState(int iID) const
{
    return IsValid(iID) ? m_fAnalog[iID] : 0.0f;
}

bool InputManager::WasPressedThisFrame(int iID) const
{
    return IsValid(iID) && m_bPressed[iID];
}

bool InputManager::WasReleasedThisFrame(int iID) const
{
    return IsValid(iID) && m_bReleased[iID];
}

bool InputManager::WasPressedOverGUI(int iID) const
{
    return IsValid(iID) && m_bPressedOverGUI[iID];
}

void InputManager::Reset()
{
    *this = InputManager();
}
} // namespace Nimbral
