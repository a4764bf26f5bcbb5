#pragma once
// A spatial sub-group of a clan: units that stand near one another, on the same height level and
// on the same ground entity. While members move, the clan's update floods the members from the
// first one that still fits (links shorter than LINK_DISTANCE) and hands those the flood did not
// reach back to the clan, which files them into other clusters; still clusters keep their old
// bounding sphere. Members are held strongly, in insertion order; every pass over them is in
// that order, never by address, so every machine splits and merges alike.

#include "vision/VArchive.h"
#include "vision/VisTypedEngineObject.h"
#include "vision/VisVector.h"

#include <cstdint>
#include <vector>

namespace TorvaneBase
{
class Actor;
class Clan;
class GameEntity;

class Cluster : public VisTypedEngineObject_cl
{
    V_DECLARE_DYNCREATE(Cluster)

public:
    static constexpr int32_t ARCHIVE_VERSION = 1;
    // The most members one cluster holds; the resplit flood keeps its marks in bit sets this wide.
    static constexpr uint32_t MEMBER_LIMIT = 512;
    // Two members closer than this (world units, 3-D) stay in one cluster while they move: six
    // unit widths, wide enough that a marching column does not fall apart between steps.
    static constexpr float LINK_DISTANCE = 1200.0f;
    // Added to the bounding sphere's radius so the merge test sees units' bodies, not centres.
    static constexpr float SPHERE_MARGIN = 100.0f;
    // The speed a member must pass to count as moving.
    static constexpr float MOVING_THRESHOLD = 0.0001f;

    // The archive factory's cluster: no clan, no components (loading adds the event handler).
    Cluster();
    // A new empty cluster with its event handler component.
    explicit Cluster(Clan* pClan);
    // Same clan, flags, level, radius and centre as the source; no members, no ground entity.
    explicit Cluster(const Cluster& source);
    ~Cluster() override;

    // Whether the unit could join: a cluster without members takes any unit; otherwise one with
    // room, on the same level and ground entity, with a member closer than fDistance.
    bool CanIntegrate(Actor* pActor, float fDistance) const;
    // Appends the unit (its cluster becomes this one); false when it is already a member.
    bool Add(Actor* pActor);
    // Takes the unit out; false unless its cluster is this one.
    bool Remove(Actor* pActor);
    // Drops every member (their cluster link cleared); no script is told.
    void RemoveAll();
    // Once per clan update: flags from the members, then, while moving, resplit and sphere.
    void Update();
    // Appends the other cluster's members (their cluster becomes this one) and empties it;
    // refused when the two hold more than MEMBER_LIMIT - 1 together.
    bool Merge(Cluster* pOther);
    void DebugRender() const;

    // Listens to the new ground entity's "OnRemoveFromWorld" and stops listening to the old one.
    void SetGroundEntity(GameEntity* pEntity);
    GameEntity* GetGroundEntity() const { return m_spGroundEntity; }

    Clan* GetClan() const { return m_pClan; }
    uint32_t GetMemberCount() const { return static_cast<uint32_t>(m_Members.size()); }
    Actor* GetMember(uint32_t iIndex) const;
    bool IsMoving() const { return m_bMoving; }
    bool IsFlaggedToMove() const { return m_bFlaggedToMove; }
    uint8_t GetLevel() const { return m_iLevel; }
    float GetRadius() const { return m_fRadius; }
    const VisVector_cl& GetCenter() const { return m_vCenter; }
    bool IsPointInside(const VisVector_cl& vPoint) const;

    // The ground entity's removal from the world drops the cluster's hold on it.
    void MessageFunction(int iID, intptr_t iParamA, intptr_t iParamB) override;

    // Record (after the base's): int32 version (1); Clan reference; uint32 member count, each
    // member a reference; bool moving; bool flagged; uint8 level; ground entity reference (or
    // none); float radius; vector centre. Another version reads nothing after it.
    void Serialize(VArchive& ar) override;

    // Exposed for the tests and the clan: the two steps of a moving cluster's update.
    void Resplit();
    void UpdateBoundingSphere();

private:
    friend class Clan;
    // Erases members that have died since the last update.
    void DropEmptyMembers();

    Clan* m_pClan = nullptr;
    std::vector<VSmartPtr<Actor>> m_Members;
    bool m_bMoving = false;
    bool m_bFlaggedToMove = false;
    uint8_t m_iLevel = 0;
    VSmartPtr<GameEntity> m_spGroundEntity;
    float m_fRadius = 0.0f;
    VisVector_cl m_vCenter;
};
} // namespace TorvaneBase
