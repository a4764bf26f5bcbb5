#pragma once
// The night shroud: at night the view is darkened except around light emitters and buildings
// whose script says they affect the shroud. Two top-down images cover the terrain at 8 pixels
// per grid cell: the light pass (soft circles, redrawn every night tick) and the building pass
// (soft rectangles, redrawn only when a script asks). Nothing is drawn here: each image keeps
// the quads it was given so tests and tools can read them back. ShroudPostProcess feeds the
// night-shroud shader its fade factor, the terrain rectangle and the two images every frame.

#include "vision/VisRenderer.h"
#include "vision/VisVector.h"

#include <cstdint>
#include <vector>

namespace TorvaneBase
{
class GameEntity;

// One quad of a shroud image: the unit quad over -1..1 mapped by two axes and a translation
// (z is always 0).
struct ShroudQuad_s
{
    VisVector_cl m_vAxisX;
    VisVector_cl m_vAxisY;
    float m_fX = 0.0f;
    float m_fY = 0.0f;
};

// One pass's render targets as kept state.
struct ShroudImage_s
{
    // The fade texture the quads were drawn with.
    const char* m_szTexture = "";
    std::vector<ShroudQuad_s> m_Quads;
    // How often the pass was rendered (each render clears the image first).
    uint32_t m_iRenderCount = 0;
};

// The render targets of the two passes, owned by the day manager and made per world.
struct NightShroudTargets
{
    static constexpr int PASS_LIGHTS = 0;
    static constexpr int PASS_BUILDINGS = 1;
    // The shroud resolves a cell into 8 x 8 pixels, enough for soft edges.
    static constexpr int PIXELS_PER_CELL = 8;
    static constexpr const char* CIRCLE_TEXTURE = "Textures/General/FadeOutCircle.png";
    static constexpr const char* SQUARE_TEXTURE = "Textures/General/FadeOutSquare.png";
    // Buildings keep the shroud off a margin around their footprint.
    static constexpr float BUILDING_SCALE = 1.5f;

    // Depth range of the top-down camera, which stands at height 1000 over the terrain's centre.
    static constexpr float NEAR_DEPTH = 100.0f;
    static constexpr float FAR_DEPTH = 50000.0f;
    static constexpr float CAMERA_HEIGHT = 1000.0f;

    explicit NightShroudTargets(int iGridDimension) : m_iSide(iGridDimension * PIXELS_PER_CELL) {}

    // Side of each (square) target in pixels.
    int m_iSide;
    ShroudImage_s m_Images[2];
    // The last render's camera position and orthographic projection over the terrain rectangle:
    // x scale, y scale (negative: rows run against world y), depth scale, depth offset.
    VisVector_cl m_vCamera;
    float m_Projection[4] = {0, 0, 0, 0};
};

// Renders one pass into its own target: cleared, then nothing more unless the local player has
// an occupation grid. A pass index other than 0 or 1 renders nothing.
void RenderNightShroud(NightShroudTargets& targets, int iPass);

// The buildings the building pass asks: members of "Building" whose script answers
// "AffectsShroud" with a non-zero integer, in the group's order.
void GetShroudBuildings(std::vector<GameEntity*>& buildings);

// The night-shroud post-process on the renderer node; what it sets each frame ("fShroudFade",
// "vTerrainSizeAndOffset") is kept for the last frame; the samplers are the day manager's two
// shroud images and the clouds texture.
class ShroudPostProcess : public VPostProcessingBaseComponent
{
    V_DECLARE_DYNCREATE(ShroudPostProcess)

public:
    // Drawn after the scene's own post-processes.
    static constexpr float PRIORITY = 10001850.0f;

    // For the type record: no node, not set up.
    ShroudPostProcess() = default;
    // On the node, set up at once.
    explicit ShroudPostProcess(VDeferredRenderingSystem* pNode);

    // The shroud's strength at a visual time of day: fades in from 0.85 to midnight and out
    // until 0.15; 0 by day.
    static float GetShroudFade(float fTimeOfDay);

    void SetUp();
    void TearDown();
    bool IsSetUp() const { return m_bSetUp; }
    // The per-frame step: the shader's inputs of this frame.
    void Apply();
    float GetShroudFadeValue() const { return m_fShroudFade; }
    // Terrain width, height, minimum x, minimum y.
    const float* GetTerrainSizeAndOffset() const { return m_TerrainSizeAndOffset; }
    uint32_t GetApplyCount() const { return m_iApplyCount; }

    // After the component base: int32 version (0), the active flag, the owner (the renderer
    // node) as an object reference. Read back, the process joins an owner that has none yet
    // and sets itself up; a record of another version or of an owner that is not a renderer
    // node fails the archive and leaves the process detached.
    void Serialize(VArchive& ar) override;
    static constexpr int32_t ARCHIVE_VERSION = 0;
    VDeferredRenderingSystem* GetNode() const { return m_pNode; }

private:
    float m_fShroudFade = 0.0f;
    float m_TerrainSizeAndOffset[4] = {0, 0, 0, 0};
    uint32_t m_iApplyCount = 0;
    VDeferredRenderingSystem* m_pNode = nullptr;
    bool m_bSetUp = false;
};
} // namespace TorvaneBase
