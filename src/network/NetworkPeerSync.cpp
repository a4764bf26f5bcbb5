/*
 * Hashes the simulation state and compares the result, frame by frame, with the hashes that peers
 * send. GetSyncEntities picks a range of entities, ComputeEntityHash chains their records into one
 * number, and GetLocalHash caches it under the local user's ID in m_Hashes, the same table that
 * holds every received hash. HandleHashMessage stores a hash, compares it and passes a difference
 * to ReportMismatch, which remembers the first one and queues a text for the render hook to draw.
 * Search replies that match also count down m_Waiting, and when no peer owes any more the owner's
 * EndFrameSync is called.
 */
#include "network/NetworkPeerSync.h"

#include "entities/GameEntity.h"
#include "entities/GameEntityDefinition.h"
#include "entities/GameEntityManager.h"
#include "entities/GameEntityTest.h"
#include "network/NetworkPeer.h"
#include "network/SyncLog.h"
#include "nimbral/Hash.h"
#include "nimbral/LocaleManager.h"
#include "nimbral/LockstepTransformComponent.h"
#include "nimbral/SimulationManager.h"
#include "vision/VisError.h"
#include "vision/VisionEngine.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace TorvaneBase
{
namespace
{
int32_t CurrentTick()
{
    return static_cast<int32_t>(Nimbral::SimulationManager::Instance().GetCurrentTick());
}

// Shifting out the low byte first fixes the byte order whatever the host's own is, so equal values
// give equal bytes to hash on every machine.
void PutU32(std::vector<uint8_t>& bytes, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The value divided by 5 in single precision, truncated toward zero, times 5.
float Coarse(float f)
{
    // 12 gives 2.4, then 2, then 10, and -7 gives -5. Everything strictly between -5 and 5 becomes
    // 0, and the trip through an integer also turns a negative zero into a plain one, which
    // matters because the bits are hashed. f / 5 has to fit an int32_t.
    return static_cast<float>(static_cast<int32_t>(std::trunc(f / 5.0f))) * 5.0f;
}

uint32_t Half(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8;
}
} // namespace

int32_t SuperFastHash(const uint8_t* pData, int32_t iLength, int32_t iSeed)
{
    // No bytes yields 0 and not the seed, so an empty record would restart a chain of hashes.
    // BuildRecord avoids that, as its records have at least 28 bytes.
    if (!pData || iLength <= 0)
        return 0;
    uint32_t h = static_cast<uint32_t>(iSeed);
    const int32_t iRem = iLength & 3;
    // Each round consumes four bytes as two 16-bit halves. A 32-byte record takes eight rounds and
    // a 28-byte one seven, with nothing left for the switch below. The arithmetic is unsigned so
    // that overflow wraps instead of being undefined.
    for (int32_t n = iLength >> 2; n > 0; --n, pData += 4)
    {
        h += Half(pData);
        const uint32_t tmp = (Half(pData + 2) << 11) ^ h;
        h = (h << 16) ^ tmp;
        h += h >> 11;
    }
    switch (iRem)
    {
    case 3:
        h += Half(pData);
        h ^= h << 16;
        // The odd byte is sign-extended on purpose through int8_t: 0xFF enters as 0xFFFFFFFF. A
        // plain char would give a different hash on platforms where char is unsigned.
        h ^= static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(pData[2]))) << 18;
        h += h >> 11;
        break;
    case 2:
        h += Half(pData);
        h ^= h << 11;
        h += h >> 17;
        break;
    case 1:
        h += static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(pData[0])));
        h ^= h << 10;
        h += h >> 1;
        break;
    default:
        break;
    }
    // The closing shifts spread the last bytes read over the whole word; without them a change at
    // the end of a record would reach few bits of the result.
    h ^= h << 3;
    h += h >> 5;
    h ^= h << 4;
    h += h >> 17;
    h ^= h << 25;
    h += h >> 6;
    return static_cast<int32_t>(h);
}

NetworkPeerSync::NetworkPeerSync(NetworkPeer* pOwner) : m_pOwner(pOwner)
{
    // The global hook is given this object's address, so the destructor has to take it out again
    // before the object goes away.
    Vision::Callbacks.OnRenderHook.RegisterCallback(this);
}

NetworkPeerSync::~NetworkPeerSync()
{
    Vision::Callbacks.OnRenderHook.DeregisterCallback(this);
}

std::vector<GameEntity*> NetworkPeerSync::GetSyncEntities(int32_t iStart, int32_t iEnd)
{
    std::vector<GameEntity*> list;
    GameEntityTest test;
    // Actors are fetched before buildings and the order counts twice: range indices refer to
    // positions in this joined list, and the chained hash depends on it. Swapping the calls would
    // make this machine disagree with its peers.
    GameEntityManager::sm_singleton.GetEntities(list, "Actor", test, GameEntityManager::ALL);
    GameEntityManager::sm_singleton.GetEntities(list, "Building", test, GameEntityManager::ALL);
    // The pair -1, -1 asks for the whole list. The two rejected ranges below also hand back the
    // whole list, after a warning.
    if (iStart == -1 && iEnd == -1)
        return list;
    if (iEnd < iStart)
    {
        Vision::Error.Warning(
            "NetworkPeerSync::GetSyncEntities : End index is less than start index! (%d, %d)", iStart, iEnd);
        return list;
    }
    // Widened to 64 bits so that subtracting two arbitrary int32_t indices cannot overflow.
    const int64_t iSize = static_cast<int64_t>(list.size());
    if (iStart < 0 || iEnd > iSize || static_cast<int64_t>(iEnd) - iStart > iSize)
    {
        Vision::Error.Warning("NetworkPeerSync::GetSyncEntities : Number of objects is greater than number "
                              "of actors in the scene! (%d, %d)",
                              iStart, iEnd);
        return list;
    }
    // The end is exclusive: with three entities, 1 and 3 select the second and third, while 2 and
    // 2 select none.
    return std::vector<GameEntity*>(list.begin() + iStart, list.begin() + iEnd);
}

std::vector<uint8_t> NetworkPeerSync::BuildRecord(const GameEntity* pEntity)
{
    std::vector<uint8_t> record;
    record.reserve(32);
    const Nimbral::LockstepTransformComponent* pLockstep = pEntity->GetLockstep();
    // ComputeEntityHash has already skipped entities without a lockstep transform, so the default
    // vectors serve only those who call this directly.
    const VisVector_cl position = pLockstep ? pLockstep->GetPosition() : VisVector_cl();
    const VisVector_cl orientation = pLockstep ? pLockstep->GetOrientation() : VisVector_cl();
    for (float f : {Coarse(position.x), Coarse(position.y), Coarse(position.z), Coarse(orientation.x)})
        PutU32(record, std::bit_cast<uint32_t>(f));
    // Health goes in as its raw bits, so even the smallest difference between two machines changes
    // the hash.
    PutU32(record, std::bit_cast<uint32_t>(pEntity->GetHealth()));
    // Without a definition the field is left out and not written as zero, which makes the record
    // 28 bytes instead of 32.
    if (const GameEntityDefinition* pDefinition = pEntity->GetDefinition())
        PutU32(record, Nimbral::Hash(pDefinition->GetName()));
    PutU32(record, static_cast<uint32_t>(pEntity->GetAnimationStartTick()));
    PutU32(record, static_cast<uint32_t>(pEntity->GetAnimationTickLength()));
    return record;
}

int32_t NetworkPeerSync::ComputeEntityHash(const std::vector<GameEntity*>& entities)
{
    // The result for one entity seeds the next, so the hash covers order as well as content. An
    // empty list, or one where every entity is skipped, gives 0.
    int32_t h = 0;
    for (const GameEntity* pEntity : entities)
    {
        // Zero health counts as dead only when the maximum is above zero; an entity that has no
        // health at all is still hashed.
        if (!pEntity || (pEntity->GetHealth() <= 0.0f && pEntity->GetMaxHealth() > 0.0f) ||
            !pEntity->IsInWorld() || !pEntity->GetLockstep() || !pEntity->GetLockstep()->IsEnabled())
            continue;
        const std::vector<uint8_t> record = BuildRecord(pEntity);
        h = SuperFastHash(record.data(), static_cast<int32_t>(record.size()), h);
    }
    return h;
}

bool NetworkPeerSync::InCacheWindow(int32_t iFrame) const
{
    // The frame may come from a peer and hold any value, so the distance is taken in 64 bits. At
    // tick 500, frames 400 to 600 inclusive are accepted.
    const int64_t iDistance = static_cast<int64_t>(iFrame) - CurrentTick();
    return iDistance >= -CACHE_TICKS && iDistance <= CACHE_TICKS;
}

int32_t NetworkPeerSync::GetLocalHash(int32_t iStart, int32_t iEnd, int32_t iFrame)
{
    std::map<Key_s, int32_t>& cache = m_Hashes[m_pOwner->GetLocalSteamID()];
    const Key_s key{iFrame, iStart, iEnd};
    // The cache is asked before the tick is checked: a hash taken while its frame was current can
    // still be returned later, when the world has moved on.
    if (const auto it = cache.find(key); it != cache.end())
        return it->second;
    if (iFrame != CurrentTick())
    {
        if (SyncLog::IsTraceActive())
            SyncLog::Instance().LogGlobal(
                "NetworkPeerSync::GetLocalHash : We must be on the same frame to get this hash!");
        Vision::Error.Warning("NetworkPeerSync::GetLocalHash : We must be on the same frame to get this "
                              "hash! Current frame: %d, hash frame: %d",
                              CurrentTick(), iFrame);
        Vision::Error.Warning("Trying to get hash between %d and %d", iStart, iEnd);
        Vision::Error.Warning("We have the following hashes stored for this frame:");
        for (const auto& [k, iHash] : cache)
            if (std::get<0>(k) == iFrame)
                Vision::Error.Warning("%d to %d: %d", std::get<1>(k), std::get<2>(k), iHash);
    }
    const int32_t iHash = ComputeEntityHash(GetSyncEntities(iStart, iEnd));
    if (InCacheWindow(iFrame))
        cache[key] = iHash;
    return iHash;
}

bool NetworkPeerSync::HasLocalHashesForFrame(int32_t iFrame) const
{
    const auto it = m_Hashes.find(m_pOwner->GetLocalSteamID());
    if (it == m_Hashes.end())
        return false;
    // Keys sort by frame first, so the smallest possible start and end lead to the first entry of
    // that frame or, if it has none, to a later frame. With entries for 40 and 42, asking for 41
    // lands on 42, and the comparison below answers false.
    const auto at = it->second.lower_bound(Key_s{iFrame, INT32_MIN, INT32_MIN});
    return at != it->second.end() && std::get<0>(at->first) == iFrame;
}

bool NetworkPeerSync::HasHashFrom(uint64_t iSteamID, int32_t iFrame) const
{
    const auto it = m_Hashes.find(iSteamID);
    if (it == m_Hashes.end())
        return false;
    const auto at = it->second.lower_bound(Key_s{iFrame, INT32_MIN, INT32_MIN});
    return at != it->second.end() && std::get<0>(at->first) == iFrame;
}

void NetworkPeerSync::ReportMismatch(int32_t iFrame, uint64_t iOther)
{
    // Only the low 32 bits of each Steam ID are printed, to fit %d.
    Vision::Error.Warning("Hash mismatch between %d and %d, on frame %d!",
                          static_cast<int>(static_cast<uint32_t>(iOther)),
                          static_cast<int>(static_cast<uint32_t>(m_pOwner->GetLocalSteamID())), iFrame);
    if (SyncLog::IsTraceActive())
        SyncLog::Instance().LogGlobal("Hash mismatch detected!");
    // A negative frame means none recorded yet. Later mismatches leave the first one in place, as
    // it lies closest to where the states parted.
    if (m_iDesyncFrame < 0)
    {
        m_iDesyncFrame = iFrame;
        m_iDesyncPeer = iOther;
    }
    // The old text is replaced, not added to, so repeated mismatches show one warning whose
    // display time starts again.
    m_Messages.clear();
    m_Messages.push_back(
        Message_s{Nimbral::LocaleManager::Instance().ResolveStringUTF8("X_MULTIPLAYERSETUPSCREEN036"),
                  Vision::Timer.GetTime()});
}

void NetworkPeerSync::HandleHashMessage(int32_t iFrame, int32_t iStart, int32_t iEnd, int32_t iHash,
                                        bool bSearch, uint64_t iSender)
{
    if (!InCacheWindow(iFrame))
    {
        Vision::Error.Warning(
            "NetworkPeerSync : A hash for frame %d, more than %d ticks from the current %d, is not kept",
            iFrame, CACHE_TICKS, CurrentTick());
        return;
    }
    // A repeated message for the same frame and range overwrites the earlier value.
    m_Hashes[iSender][Key_s{iFrame, iStart, iEnd}] = iHash;
    if (bSearch)
    {
        Vision::Error.Warning("Received binary search client sync msg %d", iFrame);
        Vision::Error.Warning("Current frame: %d", CurrentTick());
    }
    const uint64_t iMe = m_pOwner->GetLocalSteamID();
    if (!bSearch)
    {
        // Turn-frame hashes are compared whichever side hashed the frame first: this machine's
        // own hash (sent to itself) against every hash of that frame already received, and a
        // received one against this machine's own. A different entity count is a mismatch too.
        const auto differs = [&](const std::map<Key_s, int32_t>& cache, int32_t iValue, int32_t iCount)
        {
            // The end index is left open in the lookup so that a differing count is found too.
            // With {80, 0, 12} stored here and {80, 0, 11} received, the ends differ and that
            // alone is a mismatch. If the other side has no entry yet, nothing is reported until
            // its hash arrives.
            const auto at = cache.lower_bound(Key_s{iFrame, iStart, INT32_MIN});
            return at != cache.end() && std::get<0>(at->first) == iFrame &&
                   std::get<1>(at->first) == iStart &&
                   (std::get<2>(at->first) != iCount || at->second != iValue);
        };
        if (iSender == iMe)
        {
            for (const auto& [id, cache] : m_Hashes)
                if (id != iMe && differs(cache, iHash, iEnd))
                    ReportMismatch(iFrame, id);
        }
        else if (const auto mine = m_Hashes.find(iMe);
                 mine != m_Hashes.end() && differs(mine->second, iHash, iEnd))
            ReportMismatch(iFrame, iSender);
        return;
    }
    if (HasLocalHashesForFrame(iFrame))
    {
        const int32_t iLocal = GetLocalHash(iStart, iEnd, iFrame);
        // A differing reply ends the handling here, before the sender's count is touched.
        if (iLocal != iHash)
        {
            ReportMismatch(iFrame, iSender);
            return;
        }
    }
    // Only replies this machine asked for are counted.
    const auto it = m_Waiting.find(iSender);
    if (it == m_Waiting.end() || it->second <= 0)
        return;
    // The post-decrement keeps the old count for the log: a count of 3 is reported as 3, now 2.
    const int32_t iOld = it->second--;
    Vision::Error.Warning("Was waiting on %d hashes from user %d, now waiting on %d", iOld,
                          static_cast<int>(static_cast<uint32_t>(iSender)), it->second);
    if (!IsWaitingForHashes())
    {
        Vision::Error.Warning("Not waiting on any hash msgs, can progress");
        m_pOwner->EndFrameSync();
    }
}

bool NetworkPeerSync::IsWaitingForHashes() const
{
    const uint64_t iMe = m_pOwner->GetLocalSteamID();
    for (const auto& [id, iCount] : m_Waiting)
        if (id != iMe && iCount > 0)
            return true;
    return false;
}

void NetworkPeerSync::PruneHashes()
{
    const int32_t iTick = CurrentTick();
    // Before this tick the oldest frame to keep would be negative, so there is nothing to drop.
    if (iTick < CACHE_TICKS)
        return;
    for (auto& [id, cache] : m_Hashes)
        std::erase_if(cache,
                      [iTick](const auto& entry) { return std::get<0>(entry.first) < iTick - CACHE_TICKS; });
}

void NetworkPeerSync::OnHandleCallback(IVisCallbackDataObject_cl* pData)
{
    if (!pData || pData->m_pSender != &Vision::Callbacks.OnRenderHook || !m_bDisplay)
        return;
    const double fNow = Vision::Timer.GetTime();
    // Expired texts are removed while drawing; one queued at 10.0 seconds is gone from 13.0 on.
    std::erase_if(m_Messages, [fNow](const Message_s& m) { return !(m.m_fTime + MESSAGE_SECONDS > fNow); });
    if (m_Messages.empty())
        return;
    std::string sText;
    for (const Message_s& m : m_Messages)
        sText += m.m_sText + "\r\n\r\n";
    Vision::Message.Print(300, 200, sText.c_str());
}
} // namespace TorvaneBase
