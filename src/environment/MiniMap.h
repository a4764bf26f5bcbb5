#pragma once
// The map widget: a top-down image of the terrain made once per world, and an image of every
// player's units redrawn once per refresh interval (not every frame: the redraw reads every
// player's occupation grid). The framework owns the one instance.

#include "vision/VisCallback.h"

#include <cstdint>

namespace TorvaneBase
{
class MiniMap : public IVisCallbackHandler_cl
{
public:
    explicit MiniMap(float fRefreshInterval);
    ~MiniMap() override;

    // Makes the textures and render objects for the current map size. False while there is no
    // terrain to draw.
    bool Generate();
    // Releases textures, render context and keep list; the map is no longer generated.
    void DeInit();

    bool IsGenerated() const { return m_bGenerated; }
    // Set by the owner after a successful Generate.
    void SetGenerated(bool bGenerated) { m_bGenerated = bGenerated; }

    bool IsActive() const { return m_bActive; }
    // Shows or hides the widget. Showing joins the render hook and arms the refresh timer so
    // that the next Update redraws the units; hiding leaves the render hook.
    void SetActive(bool bActive);

    // Per frame with the engine timer's frame time, while generated and shown: adds it to the
    // refresh timer; once that reaches the interval, takes the interval off (as often as it
    // fits) and redraws the units.
    void Update(float fDeltaTime);
    // Redraws the units image.
    void UpdateUnits();
    // Redraws the terrain image; nothing before the map has been generated.
    void RenderBaseMap()
    {
        if (m_bGenerated)
            ++m_iBaseRevision;
    }
    uint32_t GetBaseRevision() const { return m_iBaseRevision; }

    float GetRefreshInterval() const { return m_fRefreshInterval; }
    float GetRefreshTimer() const { return m_fRefreshTimer; }
    // Bumped by every redraw of the units image.
    uint32_t GetUnitsRevision() const { return m_iUnitsRevision; }

    void OnHandleCallback(IVisCallbackDataObject_cl* pData) override { (void)pData; }

private:
    float m_fRefreshInterval;
    float m_fRefreshTimer = 0.0f;
    uint32_t m_iUnitsRevision = 0;
    uint32_t m_iBaseRevision = 0;
    bool m_bGenerated = false;
    bool m_bActive = false;
};
} // namespace TorvaneBase
