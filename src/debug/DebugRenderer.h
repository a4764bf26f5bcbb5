#pragma once
// The developer's debug drawing on the engine's render hook: one overlay per bit of a flag byte
// that starts at 0, so nothing is drawn until a developer switches an overlay on. Drawn so far:
// the path finder's obstacles with every entity's perimeter nodes; the collision planes,
// tunnels, scanners and clusters of the entities in the world; the entity quadtree with the
// selection's nodes and a probe under the mouse. How the bits are set is the developer's:
// no operation of the game changes them.

#include "vision/VisCallback.h"

#include <cstdint>

namespace TorvaneBase
{
class GameEntity;

class DebugRenderer : public IVisCallbackHandler_cl
{
public:
    static DebugRenderer sm_instance;
    static DebugRenderer& Instance() { return sm_instance; }

    // The overlays, one bit each.
    static constexpr uint8_t DRAW_OBSTACLES = 0x01; // path-finding obstacles, then perimeter nodes
    static constexpr uint8_t DRAW_COLLISION_PLANES = 0x02;
    static constexpr uint8_t DRAW_TUNNELS = 0x04;
    static constexpr uint8_t DRAW_QUADTREE = 0x08;
    static constexpr uint8_t DRAW_SCANNERS = 0x10;
    static constexpr uint8_t DRAW_CLUSTERS = 0x20;
    // Not drawn here: portals announce each unit they move on the screen.
    static constexpr uint8_t DRAW_PORTALS = 0x40;
    // The render-hook stage the overlays are drawn at: after the scene, over everything.
    static constexpr int RENDER_HOOK_ENTRY = 0x8000;

    uint8_t GetFlags() const { return m_iFlags; }
    void SetFlags(uint8_t iFlags) { m_iFlags = iFlags; }

    void OnHandleCallback(IVisCallbackDataObject_cl* pData) override;

    // Each tunnel component of the entity draws itself.
    static void DrawTunnels(const GameEntity& entity);
    // The collision-plane boxes of the entity's definition attachments, placed by its world
    // matrix, as see-through quads.
    static void DrawCollisionPlanes(const GameEntity& entity);
    // The whole quadtree in white, the selection's nodes in blue, and a cube on the ground under
    // the mouse with the nodes of the entities within its size in red.
    static void DrawQuadTree();

private:
    void DrawEntityOverlays();
    void DrawPerimeterNodes();

    uint8_t m_iFlags = 0;
};
} // namespace TorvaneBase
