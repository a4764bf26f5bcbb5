/*
 * Keeps the state of each input id in fixed arrays and derives edges, drags and double clicks from
 * the changes fed to it. Update opens a frame: it clears the edges, then replays the queued input
 * through SetState and SetAnalogState. A press is stored with its place and time, cursor moves
 * widen the drag measure of held presses, and the mouse queries read those records. Edges last
 * until the next Update, so input fed directly counts for the frame already open.
 */
#include "nimbral/InputManager.h"

#include <algorithm>

namespace Nimbral
{
float InputManager::sm_fMouseDeadzoneEpsilon = 5.0f;
float InputManager::sm_fMouseDoubleClickTimeoutSecs = 0.5f;

InputManager& InputManager::Instance()
{
    static InputManager s_instance;
    return s_instance;
}

bool InputManager::Init(int iCount)
{
    // The count limits which inputs MapControl accepts; states are kept for ids 0 to 255 whatever
    // it is.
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
    // Time never runs backwards, which the double-click intervals rely on.
    if (fDeltaTime > 0.0f)
        m_fTime += fDeltaTime;
    m_bPressed.fill(false);
    m_bReleased.fill(false);
    m_bMouseChanged = false;
    std::vector<Queued_s> queued;
    // The swap empties the queue, so an entry is applied once. Order matters: a position queued
    // before a button is where that press begins.
    queued.swap(m_Queued);
    for (const Queued_s& q : queued)
    {
        if (q.m_bAnalog)
            SetAnalogState(q.m_iID, q.m_fValue);
        else
            SetState(q.m_iID, q.m_fValue != 0.0f);
    }
}

void InputManager::SetState(int iID, bool bDown)
{
    // A repeated state is no edge: a key reported down in every frame gives one press.
    if (!IsValid(iID) || m_bDown[iID] == bDown)
        return;
    m_bDown[iID] = bDown;
    if (iID >= INPUT_MOUSE_LEFT && iID <= INPUT_MOUSE_RIGHT)
        m_bMouseChanged = true;
    if (bDown)
    {
        m_bPressed[iID] = true;
        m_bPressedOverGUI[iID] = m_bMouseOverGUI;
        const MousePress_s& before = m_Press[iID];
        MousePress_s press;
        press.m_fX = GetMouseX();
        press.m_fY = GetMouseY();
        press.m_fTime = m_fTime;
        press.m_bValid = true;
        const float dx = press.m_fX - before.m_fX;
        const float dy = press.m_fY - before.m_fY;
        // A press that completed a double click cannot open another. With the default limits,
        // presses at 1.0, 1.3 and 1.6 seconds on one spot give single, double, single. An offset
        // of 3 and 4 pixels still counts, as 9 + 16 equals 5 * 5.
        press.m_bDoubleClick = before.m_bValid && !before.m_bDoubleClick &&
                               press.m_fTime - before.m_fTime <= sm_fMouseDoubleClickTimeoutSecs &&
                               dx * dx + dy * dy <= sm_fMouseDeadzoneEpsilon * sm_fMouseDeadzoneEpsilon;
        // before refers into m_Press, so it has to be copied out before that entry is overwritten.
        m_PreviousPress[iID] = before;
        m_Press[iID] = press;
    }
    else
    {
        m_bReleased[iID] = true;
    }
}

void InputManager::SetAnalogState(int iID, float fValue)
{
    if (!IsValid(iID))
        return;
    if (iID >= INPUT_MOUSE_DELTA_X && iID <= INPUT_MOUSE_Y && m_fAnalog[iID] != fValue)
        m_bMouseChanged = true;
    m_fAnalog[iID] = fValue;
    if (iID == INPUT_MOUSE_X || iID == INPUT_MOUSE_Y)
        TrackDrags();
}

void InputManager::TrackDrags()
{
    const float x = GetMouseX();
    const float y = GetMouseY();
    for (int i = 0; i < MAX_INPUTS; ++i)
    {
        MousePress_s& press = m_Press[static_cast<size_t>(i)];
        if (!m_bDown[static_cast<size_t>(i)] || !press.m_bValid)
            continue;
        const float dx = x - press.m_fX;
        const float dy = y - press.m_fY;
        // Keeping the maximum latches the drag. A press at (100,100) moved to (106,100) and back
        // still holds 36, more than the 25 of a 5 pixel dead zone.
        press.m_fMaxDistanceSquared = std::max(press.m_fMaxDistanceSquared, dx * dx + dy * dy);
    }
}

bool InputManager::GetMouseInputPress(int iID, bool bRequireFocus) const
{
    return HasFocus(bRequireFocus) && WasPressedThisFrame(iID);
}

bool InputManager::GetMouseInputRelease(int iID, bool bRequireFocus) const
{
    return HasFocus(bRequireFocus) && WasReleasedThisFrame(iID);
}

bool InputManager::GetMouseInputIsPressed(int iID, bool bRequireFocus) const
{
    return HasFocus(bRequireFocus) && IsValid(iID) && m_bDown[static_cast<size_t>(iID)];
}

bool InputManager::GetMouseInputDragging(int iID, bool bRequireFocus, float fEpsilon) const
{
    if (!HasFocus(bRequireFocus) || !IsValid(iID))
        return false;
    const size_t i = static_cast<size_t>(iID);
    // m_bReleased keeps the answer alive through the frame of the release; after that the stored
    // press is ignored.
    if (!m_bDown[i] && !m_bReleased[i])
        return false;
    const MousePress_s& press = m_Press[i];
    return press.m_bValid && press.m_fMaxDistanceSquared > fEpsilon * fEpsilon;
}

bool InputManager::GetMouseInputDoubleClicked(int iID, bool bRequireFocus, float fTimeout,
                                              float fEpsilon) const
{
    if (!HasFocus(bRequireFocus) || !IsValid(iID))
        return false;
    const size_t i = static_cast<size_t>(iID);
    if (!m_bDown[i] && !m_bReleased[i])
        return false;
    const MousePress_s& press = m_Press[i];
    const MousePress_s& before = m_PreviousPress[i];
    // SetState has already applied the static limits, so the arguments can only narrow them:
    // presses 0.7 seconds apart stay single under the default 0.5 even with an fTimeout of 1.
    if (!press.m_bValid || !press.m_bDoubleClick || !before.m_bValid)
        return false;
    const float dx = press.m_fX - before.m_fX;
    const float dy = press.m_fY - before.m_fY;
    return press.m_fTime - before.m_fTime <= fTimeout && dx * dx + dy * dy <= fEpsilon * fEpsilon;
}

void InputManager::GetMouseDragPositions(int iID, float& fStartX, float& fStartY, float& fCurrentX,
                                         float& fCurrentY) const
{
    fCurrentX = GetMouseX();
    fCurrentY = GetMouseY();
    // Without a recorded press the start equals the current position, a drag of zero length.
    fStartX = fCurrentX;
    fStartY = fCurrentY;
    if (IsValid(iID) && m_Press[static_cast<size_t>(iID)].m_bValid)
    {
        fStartX = m_Press[static_cast<size_t>(iID)].m_fX;
        fStartY = m_Press[static_cast<size_t>(iID)].m_fY;
    }
}

bool InputManager::GetState(int iID, bool bConsume)
{
    // While input is disabled nothing is consumed either, so the stored state survives until it is
    // enabled again.
    if (!IsValid(iID) || !m_bInputEnabled)
        return false;
    const bool down = m_bDown[iID];
    // Consuming records no release edge, and a later SetState with true counts as a new press.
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

bool InputManager::MapControl(int iInput, int iDevice, int iControl, int iDeviceIndex, float fThreshold,
                              int iSlot)
{
    // Before Init the count is 0, so every mapping is refused.
    if (iInput < 0 || iInput >= m_iCount || iDevice < 0 || iControl < 0)
        return false;
    m_Bindings[{iInput, iSlot}] = Binding_s{iDevice, iControl, iDeviceIndex, fThreshold};
    return true;
}

bool InputManager::MapKey(int iInput, int iKeyCode, int iSlot, float fThreshold, int iFlags)
{
    (void)iFlags;
    // Device 0 is DEVICE_KEYBOARD_PC of InputEnumDict.
    return MapControl(iInput, 0, iKeyCode, 0, fThreshold, iSlot);
}

const InputManager::Binding_s* InputManager::GetBinding(int iInput, int iSlot) const
{
    auto it = m_Bindings.find({iInput, iSlot});
    // Map entries do not move, so the pointer stays valid while other bindings are added, until
    // Reset.
    return it == m_Bindings.end() ? nullptr : &it->second;
}

void InputManager::SetInputType(int iInput, int iType, bool bFlag)
{
    (void)bFlag;
    if (IsValid(iInput))
        m_InputTypes[iInput] = iType;
}

int InputManager::GetInputType(int iInput) const
{
    auto it = m_InputTypes.find(iInput);
    return it == m_InputTypes.end() ? 0 : it->second;
}

// Every member returns to its default, including bindings, queue and focus, so Init is needed
// before mapping again. The two static limits keep their values.
void InputManager::Reset()
{
    *this = InputManager();
}
} // namespace Nimbral
