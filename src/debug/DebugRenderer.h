#pragma once
// The developer's debug drawing on the engine's render hook (quadtree, collision planes,
// tunnels, obstacles), switched by the overlay bits of its flag byte. The byte starts at 0, so
// nothing is drawn until a developer switches an overlay on. So far the handler and the tunnel
// overlay; the other drawings arrive with the objects they show.

#include "vision/VisCallback.h"

#include <cstdint>

namespace TorvaneBase
{
class GameEntity;

class DebugRenderer : public IVisCallbackHandler_cl
{
public:
    // Overlay bits.
    static constexpr uint8_t DRAW_OBSTACLES = 0x01;
    static constexpr uint8_t DRAW_COLLISION_PLANES = 0x02;
    static constexpr uint8_t DRAW_TUNNELS = 0x04;
    static constexpr uint8_t DRAW_QUADTREE = 0x08;
    static constexpr uint8_t DRAW_SCANNERS = 0x10;
    static constexpr uint8_t DRAW_CLUSTERS = 0x20;
    // The render-hook entry the overlays are drawn at.
    static constexpr int RENDER_HOOK_ENTRY = 0x8000;

    static DebugRenderer sm_instance;
    static DebugRenderer& Instance() { return sm_instance; }

    uint8_t GetFlags() const { return m_iFlags; }
    void SetFlags(uint8_t iFlags) { m_iFlags = iFlags; }

    void OnHandleCallback(IVisCallbackDataObject_cl* pData) override;

    // Each tunnel component of the entity draws itself.
    static void DrawTunnels(const GameEntity& entity);

private:
    uint8_t m_iFlags = 0;
};
} // namespace TorvaneBase
