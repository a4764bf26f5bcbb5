#pragma once
// The order to walk to a place. On its first run it asks the path finder for a path from the
// unit to its target (or through a list of points), pushes a FollowPathChore for it on top of
// itself (which moves it on to phase 1) and starts the gait animation; when that chore has
// ended, it takes its result, plays the idle animation when asked and ends.
//
// Made from a target (the script factories: position, cell, entity node), from a list of points
// (target (0, 0, 0)), or by class name for loading. The unit is flagged to move while the chore
// is bound to it.

#include "actors/Chore.h"
#include "vision/VisVector.h"

#include <cstdint>
#include <vector>

namespace TorvaneBase
{
class Path;

class GotoPositionChore : public Chore
{
    V_DECLARE_DYNCREATE(GotoPositionChore)

public:
    static constexpr int32_t ARCHIVE_VERSION = 1;
    static constexpr float DEFAULT_TOLERANCE = 0.0001f;
    // A path no longer than this (world units) counts as arrived without walking.
    static constexpr float SHORTEST_WALK = 0.1f;

    GotoPositionChore();
    GotoPositionChore(const VisVector_cl& vTarget, uint32_t iTag, bool bPlayIdleAtEnd, float fTolerance);
    explicit GotoPositionChore(const std::vector<VisVector_cl>& points);
    ~GotoPositionChore() override;

    // Releases the unit's movement flag and the path, then the base's detach.
    void Detach() override;
    // The base's, then the unit is flagged to move.
    void SetActor(Actor* pActor) override;
    int Run() override;
    // Resumed with a walked path: ends (can resume off) or walks again from where the unit is.
    void OnInterrupted(bool bInterrupted) override;
    // "GotoPositionChore(<x>, <y>), phase: <p>, res: <r>"
    void Describe(VString& sText) const override;

    // Record: the chore's, then int32 version (1), vector target, uint32 point index, uint32
    // tag, float tolerance, path reference. The points and the idle switch are not saved.
    void Serialize(VArchive& ar) override;

    const VisVector_cl& GetTarget() const { return m_vTarget; }
    const std::vector<VisVector_cl>& GetPoints() const { return m_Points; }
    float GetTolerance() const { return m_fTolerance; }
    uint32_t GetTag() const { return m_iTag; }
    bool GetPlayIdleAtEnd() const { return m_bPlayIdleAtEnd; }
    Path* GetPath() const { return m_spPath; }

private:
    int RunStart();

    VisVector_cl m_vTarget;
    std::vector<VisVector_cl> m_Points;
    uint32_t m_iPointIndex = 0;
    uint32_t m_iTag = 0;
    float m_fTolerance = DEFAULT_TOLERANCE;
    bool m_bPlayIdleAtEnd = true;
    VSmartPtr<Path> m_spPath;
};
} // namespace TorvaneBase
