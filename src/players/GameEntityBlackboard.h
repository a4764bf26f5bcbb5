#pragma once
// An estate's job board. Members post requests for a number of workers of a given definition;
// scripts list units as available workers. Once per tick, first in the estate's update, the
// board serves the oldest request: the available worker nearest to the requester (on the map
// plane) is turned into the wanted kind of unit and both scripts are told. One worker per tick
// per estate keeps the economy's pace independent of how many requests wait, and serving only
// the head of the line means an unreachable request holds the rest back until a worker comes
// near enough.
//
// Requests live under a signed key (everything posted today uses key 0; the save record keeps
// the others) and are served in posting order. Available workers are kept in order of entity
// GUID, so the first of equally near workers is the same on every machine.

#include <cstdint>
#include <list>
#include <map>
#include <vector>

#include "vision/VRefCounter.h"

class VArchive;

namespace TorvaneBase
{
class Estate;
class GameEntity;
class GameEntityDefinition;

class GameEntityBlackboard
{
public:
    static constexpr int32_t ARCHIVE_VERSION = 1;
    // Workers at this squared horizontal distance from the requester or beyond are never
    // chosen (about 31622.8 world units).
    static constexpr float MAX_SQUARED_DISTANCE = 1.0e9f;

    struct Request
    {
        int32_t m_iCount = 0;
        VSmartPtr<GameEntityDefinition> m_spDefinition;
        VWeakPtr<GameEntity> m_Requester;
        // Identifies the request while scripts run during an assignment (they may post or
        // withdraw requests); never saved.
        uint64_t m_iSerial = 0;
    };
    using RequestList = std::list<Request>;

    // The estate whose board it is (none for a board of its own, which takes any worker).
    explicit GameEntityBlackboard(Estate* pEstate = nullptr);
    ~GameEntityBlackboard();
    GameEntityBlackboard(const GameEntityBlackboard&) = delete;
    GameEntityBlackboard& operator=(const GameEntityBlackboard&) = delete;

    // Appends a request under key 0; nothing for an unknown definition, a count <= 0 or no
    // requester. Requests are never merged.
    void AddRequest(const char* szDefinition, int32_t iCount, GameEntity* pRequester);
    // Lowers the requester's first request for the definition by iCount, removing it when
    // iCount covers it. False when the definition is unknown, iCount <= 0 or there is none.
    bool RemoveRequest(const char* szDefinition, int32_t iCount, GameEntity* pRequester);
    // Removes every request of the requester under every key; true when any went.
    bool ClearOwnerRequests(GameEntity* pRequester);

    // Lists a worker once. Only a member of the board's estate: leaving the estate is what
    // takes a worker off the board (an assignment does so too), so a worker of another estate
    // would stay listed through its own assignment and fill request after request. Refused
    // with a warning; true when the worker is listed afterwards.
    bool MakeAvailable(GameEntity* pEntity);
    bool MakeUnavailable(GameEntity* pEntity);
    bool IsAvailable(const GameEntity* pEntity) const;

    // One matching step; warns outside a simulation tick and goes on.
    void Update();
    // The available worker nearest to the requester, strictly nearer than any before it in GUID
    // order and than MAX_SQUARED_DISTANCE; the requester itself is never its own worker.
    GameEntity* FindNearestAvailable(const GameEntity* pRequester) const;
    void AssignJob(GameEntity* pWorker, const Request& request);

    void Clear();
    // Puts the available workers back in GUID order (after a load, once GUIDs are final).
    void SortAvailable();

    // The board's record, version 1, inside the estate record:
    //   int32 version; uint32 key count k; k times { int32 key; uint32 request count r; r times
    //   { int32 count; GameEntity reference (requester); string definition name } }; uint32
    //   available count a; a GameEntity references.
    // Reading: any version but 1 stops after the version and leaves the board as it was.
    // Requests whose definition is no longer known, whose count is not positive or whose
    // requester is none are dropped.
    void Serialize(VArchive& ar);

    const std::map<int32_t, RequestList>& GetRequests() const { return m_Requests; }
    const std::vector<VSmartPtr<GameEntity>>& GetAvailable() const { return m_Available; }

private:
    void InsertAvailable(GameEntity* pEntity);

    Estate* m_pEstate = nullptr;
    std::map<int32_t, RequestList> m_Requests;
    std::vector<VSmartPtr<GameEntity>> m_Available;
    uint64_t m_iNextSerial = 1;
};
} // namespace TorvaneBase
