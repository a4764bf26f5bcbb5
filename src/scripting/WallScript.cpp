// The Wall class table: the interface asks a wall piece which of its faces the player looks at
// (to hang a ladder or a banner on that side), where its mesh's centre is, what shape it has and
// whether it can be walked on, and the siege scripts break it. Every GameEntity method answers on
// a piece too, through the parent table.

#include "entities/MathUtils.h"
#include "entities/WallDefinition.h"
#include "scripting/ScriptArgs.h"
#include "scripting/ScriptEntries.h"
#include "vision/VisRenderer.h"
#include "walls/Wall.h"

namespace TorvaneBase
{
namespace
{
constexpr const char* WALL_MESSAGE = "Expected native object of type Wall*";
constexpr float DEGREES_TO_RADIANS = 2.0f * 3.14159265358979f / 360.0f;

Wall* Self(lua_State* L)
{
    return Script::CheckObject<Wall>(L, 1, WALL_MESSAGE);
}

// 1 when the camera stands on the piece's first side (or in its plane), 2 on the other. The
// current render context is the renderer node's view; without one the camera counts as standing
// at the origin.
int GetAttachmentSide(lua_State* L)
{
    Wall* pWall = Self(L);
    const VDeferredRenderingSystem* pNode = Vision::Renderer.GetRendererNode(0);
    const VisRenderContext_cl* pContext = pNode ? pNode->GetReferenceContext() : nullptr;
    const VisVector_cl vCamera = pContext ? pContext->m_CameraWorldMatrix.GetTranslation() : VisVector_cl();
    const VisVector_cl d = pWall->GetPosition() - vCamera;
    const float a = pWall->GetOrientation().x * DEGREES_TO_RADIANS;
    const float fSide = FastSin(a) * d.x - FastCos(a) * d.y;
    Script::PushInt(L, fSide <= 0.0f ? 1 : 2);
    return 1;
}

int Break(lua_State* L)
{
    Wall* pWall = Self(L);
    const VisVector_cl vPoint = Script::CheckVector(L, 2);
    const float fForce = Script::CheckFloat(L, 3);
    const float fRadius = Script::CheckFloat(L, 4);
    pWall->Break(vPoint, fForce, fRadius);
    return 0;
}

int GetMeshCentre(lua_State* L)
{
    Wall* pWall = Self(L);
    VisVector_cl vCentre;
    pWall->GetMeshCentre(vCentre);
    LUA_CreateVector3(L, vCentre);
    return 1;
}

int GetWallType(lua_State* L)
{
    Script::PushInt(L, Self(L)->GetWallType());
    return 1;
}

int IsWalkable(lua_State* L)
{
    const auto* pDefinition = dynamic_cast<const WallDefinition*>(Self(L)->GetDefinition());
    lua_pushboolean(L, pDefinition && pDefinition->IsWalkable());
    return 1;
}
} // namespace

const luaL_Reg Wall_Entries[] = {
    {"GetAttachmentSide", &GetAttachmentSide},
    {"Break", &Break},
    {"GetMeshCentre", &GetMeshCentre},
    {"GetWallType", &GetWallType},
    {"IsWalkable", &IsWalkable},
    {nullptr, nullptr},
};
} // namespace TorvaneBase
