#pragma once
// A 2-D overlay drawn over the scene: a texture placed at a screen position and size, with its
// draw order, transparency, rotation and visibility. Nothing is drawn headless; the state is
// kept so that tests can read it back. Reference counted.

#include "vision/VRefCounter.h"
#include "vision/VTextureObject.h"

#include <cstdint>

class VisScreenMask_cl : public VRefCounter
{
public:
    // Position x, y, width, height and the colour depth, as the engine takes them.
    VisScreenMask_cl(int iX, int iY, int iWidth, int iHeight, int iDepth)
        : m_fX(static_cast<float>(iX)), m_fY(static_cast<float>(iY)), m_iWidth(iWidth), m_iHeight(iHeight),
          m_iDepth(iDepth)
    {
    }

    // The size and depth it was made with, kept so that tests can read them back.
    void GetSize(int& iWidth, int& iHeight, int& iDepth) const
    {
        iWidth = m_iWidth;
        iHeight = m_iHeight;
        iDepth = m_iDepth;
    }

    void SetTextureObject(VTextureObject* pTexture) { m_pTexture = pTexture; }
    VTextureObject* GetTextureObject() const { return m_pTexture; }
    void SetFiltering(bool bOn) { m_bFiltering = bOn; }
    bool GetFiltering() const { return m_bFiltering; }
    void SetTargetSize(float fWidth, float fHeight)
    {
        m_fTargetWidth = fWidth;
        m_fTargetHeight = fHeight;
    }
    float GetTargetWidth() const { return m_fTargetWidth; }
    float GetTargetHeight() const { return m_fTargetHeight; }
    void SetPos(float fX, float fY)
    {
        m_fX = fX;
        m_fY = fY;
    }
    void GetPos(float& fX, float& fY) const
    {
        fX = m_fX;
        fY = m_fY;
    }
    void SetOrder(int iOrder) { m_iOrder = iOrder; }
    int GetOrder() const { return m_iOrder; }
    void SetTransparency(int iType) { m_iTransparency = iType; }
    int GetTransparency() const { return m_iTransparency; }
    void SetVisibleBitmask(uint32_t iMask) { m_iVisibleMask = iMask; }
    uint32_t GetVisibleBitmask() const { return m_iVisibleMask; }
    bool IsVisible() const { return m_iVisibleMask != 0; }
    void SetRotationAngle(float fDegrees) { m_fRotation = fDegrees; }
    float GetRotationAngle() const { return m_fRotation; }
    void SetRotationCenter(float fX, float fY)
    {
        m_fRotationX = fX;
        m_fRotationY = fY;
    }
    // Flag bits of the mask's drawing (bit 4: draw with the scene's depth test).
    void SetFlags(uint32_t iFlags) { m_iFlags = iFlags; }
    uint32_t GetFlags() const { return m_iFlags; }

private:
    float m_fX, m_fY;
    int m_iWidth, m_iHeight, m_iDepth;
    VSmartPtr<VTextureObject> m_pTexture;
    bool m_bFiltering = false;
    float m_fTargetWidth = 0.0f, m_fTargetHeight = 0.0f;
    int m_iOrder = 0;
    int m_iTransparency = 0;
    uint32_t m_iVisibleMask = 0xFFFFFFFFu;
    float m_fRotation = 0.0f, m_fRotationX = 0.0f, m_fRotationY = 0.0f;
    uint32_t m_iFlags = 0x10u;
};
