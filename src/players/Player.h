#pragma once
// A participant of a game: its 1-based ID, name, colour and camera. Teams, estates and the
// camera's steering arrive with the players' own issue.

#include "nimbral/Camera.h"
#include "vision/VColor.h"
#include "vision/VString.h"
#include "vision/VisTypedEngineObject.h"

#include <cstdint>

namespace TorvaneBase
{
class Player : public VisTypedEngineObject_cl
{
    V_DECLARE_DYNCREATE(Player)

public:
    Player() = default;

    uint32_t GetID() const { return m_iID; }
    void SetID(uint32_t iID) { m_iID = iID; }
    VString GetName() const { return m_sName; }
    void SetName(const VString& sName) { m_sName = sName; }
    VColorRef GetColor() const { return m_Color; }
    void SetColor(VColorRef color) { m_Color = color; }

    Nimbral::Camera* GetCamera() const { return m_spCamera; }
    void SetCamera(Nimbral::Camera* pCamera) { m_spCamera = pCamera; }
    Nimbral::ScrollingCamController* GetCameraController() const { return m_spCameraController; }
    void SetCameraController(Nimbral::ScrollingCamController* pController) { m_spCameraController = pController; }

    // Once per game-update tick: the estates' work (no estates yet).
    void UpdateEstates() {}

    // Once per frame while the player's camera is the main camera: steers it (the player's
    // camera controller moves with its own update).
    virtual void UpdateCamera() {}

private:
    uint32_t m_iID = 0;
    VString m_sName;
    VColorRef m_Color;
    VSmartPtr<Nimbral::ScrollingCamController> m_spCameraController;
    VSmartPtr<Nimbral::Camera> m_spCamera;
};
} // namespace TorvaneBase
