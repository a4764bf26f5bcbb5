/*
 * Creates, tints and removes preview entities without disturbing the shared GUID counters, and
 * draws GUIDs for commands that carry several entities.
 */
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
    // Both values must be read before CreateEntity, which advances them. If the next id is 7, the
    // preview takes 7, moves to the local bucket, and the next game entity gets 7 again.
    const uint32_t iNextBucket = guids.GetNextBucket();
    const auto counters = guids.GetNextInBuckets();
    Nimbral::EntityManager& entities = Nimbral::EntityManager::Instance();
    VisBaseEntity_cl* pEntity = entities.CreateEntity("GameEntityProxy", vPosition);
    GameEntityProxy* pProxy = nullptr;
    if (pEntity && pEntity->IsOfType(GameEntityProxy::GetClassTypeId()))
        pProxy = static_cast<GameEntityProxy*>(pEntity);
    else if (pEntity)
        entities.RemoveEntity(pEntity, 0);
    // A preview that cannot leave the shared bucket is removed, since its id is about to be handed
    // out again.
    if (pProxy && !guids.MoveEntityToLocalBucket(pProxy))
    {
        entities.RemoveEntity(pProxy, 0);
        pProxy = nullptr;
    }
    // Runs on the failure paths too, because a failed attempt may already have used up an id.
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
        // With 5 and 9 taken, a draw of 9 is thrown away and the loop draws again.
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

void PlacementProxy::Release(VSmartPtr<GameEntityProxy>& spProxy)
{
    if (!spProxy)
        return;
    // The raw pointer is copied first because clearing the smart pointer would lose the entity
    // still to be removed.
    GameEntityProxy* pProxy = spProxy;
    spProxy = nullptr;
    Remove(pProxy);
}

void PlacementProxy::ShowRefused(GameEntityProxy* pProxy, bool bRefused)
{
    static const VColorRef REFUSED_COLOUR(255, 0, 0, 255);
    constexpr float FADE_IN = 0.2f;
    constexpr float FADE_OUT = 0.3f;
    pProxy->SetHighlighted(bRefused, REFUSED_COLOUR, FADE_IN, FADE_OUT);
}
} // namespace TorvaneBase
