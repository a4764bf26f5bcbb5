#include "placement/PlacementProxy.h"

#include "commands/BuildAction.h"
#include "entities/GameEntityDefinition.h"
#include "entities/GameEntityProxy.h"
#include "nimbral/EntityManager.h"
#include "nimbral/GUIDManager.h"

#include <algorithm>

namespace TorvaneBase
{
GameEntityProxy* PlacementProxy::Create(GameEntityDefinition* pDefinition, const VisVector_cl& vPosition)
{
    Nimbral::GUIDManager& guids = Nimbral::GUIDManager::Instance();
    const uint32_t iNextBucket = guids.GetNextBucket();
    const auto counters = guids.GetNextInBuckets();
    Nimbral::EntityManager& entities = Nimbral::EntityManager::Instance();
    VisBaseEntity_cl* pEntity = entities.CreateEntity("GameEntityProxy", vPosition);
    GameEntityProxy* pProxy = nullptr;
    if (pEntity && pEntity->IsOfType(GameEntityProxy::GetClassTypeId()))
        pProxy = static_cast<GameEntityProxy*>(pEntity);
    else if (pEntity)
        entities.RemoveEntity(pEntity, 0);
    if (pProxy && !guids.MoveEntityToLocalBucket(pProxy))
    {
        entities.RemoveEntity(pProxy, 0);
        pProxy = nullptr;
    }
    guids.Restore(iNextBucket, counters);
    if (pProxy && pDefinition)
        pProxy->SetDefinition(pDefinition);
    return pProxy;
}

int64_t PlacementProxy::DrawCommandGUID(const std::vector<int64_t>& taken)
{
    // The draw space holds 32768 values and a command a few dozen: a handful of draws at most.
    for (int i = 0; i < BuildAction::GUID_DRAW_TRIES; ++i)
    {
        const int64_t iGUID = BuildAction::GenerateGUID();
        if (iGUID < 0)
            return -1;
        if (std::find(taken.begin(), taken.end(), iGUID) == taken.end())
            return iGUID;
    }
    return -1;
}

void PlacementProxy::Remove(GameEntityProxy* pProxy)
{
    if (pProxy)
        Nimbral::EntityManager::Instance().RemoveEntity(pProxy, 0);
}
} // namespace TorvaneBase
