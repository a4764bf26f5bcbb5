/*
 * Resolves the GUID a cell holds to a live entity, and supplies the layer's name, debug colour and
 * archive record. GetEntity reads the cell through Get and searches the entity manager on every
 * call with a positive GUID, so no entity pointer is kept here between calls.
 */
#include "grid/EntityLayer.h"

#include "entities/GameEntity.h"
#include "framework/LibraryStartup.h"
#include "nimbral/EntityManager.h"
#include "vision/VArchive.h"
#include "vision/VisError.h"

#include <cinttypes>

namespace TorvaneBase
{
V_IMPLEMENT_DYNCREATE(EntityLayer, Layer, &g_TorvaneModule)

EntityLayer::EntityLayer() = default;

EntityLayer::~EntityLayer() = default;

const char* EntityLayer::GetName() const
{
    return "Entity";
}

VColorRef EntityLayer::GetDebugColor(int64_t iValue) const
{
    return iValue != 0 ? VColorRef(100, 100, 100, 255) : VColorRef(0, 0, 0, 255);
}

GameEntity* EntityLayer::GetEntity(const Location& cell) const
{
    const int64_t iGUID = Get(cell);
    if (iGUID <= 0)
        return nullptr;
    VisBaseEntity_cl* pObject =
        Nimbral::EntityManager::Instance().SearchEntityByGUID(static_cast<uint64_t>(iGUID));
    // The type test guards the static_cast: a GUID that finds an object of another type ends in
    // the warning below, just as an unknown GUID does.
    if (pObject && pObject->IsOfType(GameEntity::GetClassTypeId()))
        return static_cast<GameEntity*>(pObject);
    Vision::Error.Warning("EntityLayer::GetEntity : GUID %" PRId64
                          " found at Location(%d, %d) yet Entity is NULL!",
                          iGUID, cell.x, cell.y);
    return nullptr;
}

void EntityLayer::Serialize(VArchive& ar)
{
    LayerTemplate::Serialize(ar);
    SerializeClassVersion(ar, CLASS_ARCHIVE_VERSION);
}
} // namespace TorvaneBase
