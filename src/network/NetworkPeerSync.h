#pragma once
// The state hash peers compare every turn frame, and the receiving side of a desync hunt.
//
// The hash runs over every actor and then every building (each group in GUID order), one state
// record per entity chained through SuperFastHash's seed. Record (little-endian, no padding):
//   float x, y, z      lockstep position, each truncated to a multiple of 5 (coarse, so the
//   float angle        first orientation angle, the same   float noise of a path never shows)
//   float health       exact
//   int32 name hash    of the definition's name; only when the entity has a definition
//   int32 start tick   of the current animation
//   int32 length       of the current animation, in ticks
// Dead entities with a maximum health, entities outside the world and entities whose lockstep
// transform is off are left out.
//
// Hashes received are kept per sender by {frame, start, end}; the local user's own entry is
// the local cache. Turn-frame hashes are compared whichever side's hash of a frame comes first;
// the first mismatch (its frame and the other peer) is kept for the caller to act on. Only frames within CACHE_TICKS of the current tick are kept, so no peer can
// grow another's memory.

#include "vision/VisCallback.h"

#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace TorvaneBase
{
class GameEntity;
class NetworkPeer;

// The published SuperFastHash, its running value starting at the seed; 0 for no bytes.
int32_t SuperFastHash(const uint8_t* pData, int32_t iLength, int32_t iSeed);

class NetworkPeerSync : public IVisCallbackHandler_cl
{
public:
    // Hashes this far behind or ahead of the current tick are kept.
    static constexpr int32_t CACHE_TICKS = 100;
    // How long the mismatch warning stays on screen.
    static constexpr double MESSAGE_SECONDS = 3.0;

    using Key_s = std::tuple<int32_t, int32_t, int32_t>; // frame, start, end

    explicit NetworkPeerSync(NetworkPeer* pOwner);
    ~NetworkPeerSync() override;

    static std::vector<GameEntity*> GetSyncEntities(int32_t iStart, int32_t iEnd);
    static int32_t ComputeEntityHash(const std::vector<GameEntity*>& entities);
    // The record of one entity as hashed (see above).
    static std::vector<uint8_t> BuildRecord(const GameEntity* pEntity);
    int32_t GetLocalHash(int32_t iStart, int32_t iEnd, int32_t iFrame);
    bool HasLocalHashesForFrame(int32_t iFrame) const;
    // Whether a hash of that frame has come from the peer (kept while within the cache window).
    bool HasHashFrom(uint64_t iSteamID, int32_t iFrame) const;
    // Kind 12: frame, start, end, hash and the search flag, from the sender.
    void HandleHashMessage(int32_t iFrame, int32_t iStart, int32_t iEnd, int32_t iHash, bool bSearch,
                           uint64_t iSender);
    bool IsWaitingForHashes() const;
    void SetWaiting(uint64_t iSteamID, int32_t iCount) { m_Waiting[iSteamID] = iCount; }
    void ClearWaiting() { m_Waiting.clear(); }
    void PruneHashes();
    // The first frame whose hash differed from a peer's, and that peer; -1 and 0 while none did.
    int32_t GetDesyncFrame() const { return m_iDesyncFrame; }
    uint64_t GetDesyncPeer() const { return m_iDesyncPeer; }

    const std::map<uint64_t, std::map<Key_s, int32_t>>& GetHashes() const { return m_Hashes; }
    struct Message_s
    {
        std::string m_sText;
        double m_fTime;
    };
    const std::vector<Message_s>& GetMessages() const { return m_Messages; }

    void OnHandleCallback(IVisCallbackDataObject_cl* pData) override;
    int64_t GetCallbackSortingKey(VisCallback_cl* pCallback) override
    {
        (void)pCallback;
        return 0x10000;
    }

private:
    bool InCacheWindow(int32_t iFrame) const;
    void ReportMismatch(int32_t iFrame, uint64_t iOther);

    bool m_bDisplay = true;
    NetworkPeer* m_pOwner;
    std::map<uint64_t, std::map<Key_s, int32_t>> m_Hashes;
    std::map<uint64_t, int32_t> m_Waiting;
    std::vector<Message_s> m_Messages;
    int32_t m_iDesyncFrame = -1;
    uint64_t m_iDesyncPeer = 0;
};
} // namespace TorvaneBase
