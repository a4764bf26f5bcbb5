#pragma once
// A straight wall run between exactly two points of the wall graph (slot 0 the start). The
// mirror image of WallPointData: it links to its points symmetrically, keeps them alive by
// counted references, raises "OnPointAttached", "OnPointDetached", "OnFinalized" and (when the
// wall manager tears it down) "OnDeInit", and listens to "OnDeInit" of its points: a free line
// whose point goes away destroys itself. `complete` is true exactly while both ends are set.

#include "vision/VisTypedEngineObject.h"
#include "walls/WallVector.h"

#include <cstdint>

namespace Nimbral
{
class Event;
class EventHandlerComponent;
} // namespace Nimbral

namespace TorvaneBase
{
class WallDefinition;
class WallPointData;

class WallLineData : public VisTypedEngineObject_cl
{
    V_DECLARE_DYNCREATE(WallLineData)

public:
    // Record, after the engine object's own record (its components):
    //   int32 version (2); int64 id; bool complete; point in slot 0, point in slot 1 (object
    //   references); bool editor-serialized; string definition name ("" for none); bool
    //   clamped to height; bool free; [version 2+: bool finalized]. Reading stores the
    //   references as they are (no attach logic, no events), listens to the points read again
    //   and raises the id counter; a line of version 1 was built wall, so it reads finalized.
    static constexpr int32_t ARCHIVE_VERSION = 2;

    static int64_t m_sIDCounter;

    WallLineData();
    explicit WallLineData(int64_t iID);
    // Between two points (either may be none), with a fresh id.
    WallLineData(WallPointData* pA, WallPointData* pB);
    ~WallLineData() override;

    int64_t GetID() const { return m_iID; }
    WallPointData* GetPoint(int iSlot) const;
    // The point in slot 1 when the argument is the point in slot 0, otherwise the point in
    // slot 0 (also for a point that is not on the line).
    WallPointData* GetOtherPoint(const WallPointData* pPoint) const;
    // The first of this line's points (slot 0 before slot 1) that is one of the other line's.
    WallPointData* GetPointSharedWithLine(const WallLineData* pOther) const;
    int GetSlotOf(const WallPointData* pPoint) const;
    bool IsComplete() const { return m_bComplete; }

    const WallDefinition* GetDefinition() const { return m_pDefinition; }
    // Stores the definition on the line and on both points.
    void SetDefinition(const WallDefinition* pDefinition);
    bool IsFinalized() const { return m_bFinalized; }
    // On a change: the definition to both points, "OnFinalized", then the flag.
    void SetFinalized(bool bFinalized);
    bool IsEditorSerialized() const { return m_bEditorSerialized; }
    void SetEditorSerialized(bool bOn) { m_bEditorSerialized = bOn; }
    bool IsClampedToHeight() const { return m_bClampedToHeight; }
    void SetClampedToHeight(bool bOn) { m_bClampedToHeight = bOn; }
    bool IsFree() const { return m_bFree; }
    void SetFree(bool bFree) { m_bFree = bFree; }

    void AttachPoint(WallPointData* pPoint);
    void AttachPoints(WallPointData* pA, WallPointData* pB);
    // The first slot holding the old point gets the new one; nothing when none holds it.
    void ReplacePoint(WallPointData* pOld, WallPointData* pNew);
    void DetachPoint(int iSlot);
    void DetachPoint(WallPointData* pPoint);
    void DetachPoints();
    void SetPoint(int iSlot, WallPointData* pPoint);

    // Distance between the ends in x and y; 0 for an incomplete line.
    float GetLength2D() const;
    // Unit vector from point 0 to point 1 (z zeroed first when flattening); zero for an
    // incomplete line or ends that coincide.
    VisVector_cl GetDirection(bool bFlatten) const;

    Nimbral::EventHandlerComponent* GetEventHandler() const { return m_pEvents; }
    // Only "OnDeInit" of one of its points is handled: a free line then destroys itself.
    void HandleEvent(const Nimbral::Event* pEvent);
    void MessageFunction(int iID, intptr_t iParamA, intptr_t iParamB) override;

    void Serialize(VArchive& ar) override;
    void OnDeserializationFailed() override;

private:
    friend class WallManager;
    void Raise(const char* szEvent);

    int64_t m_iID = 0;
    VSmartPtr<WallPointData> m_spPoints[2];
    bool m_bComplete = false;
    const WallDefinition* m_pDefinition = nullptr;
    bool m_bEditorSerialized = true;
    bool m_bClampedToHeight = false;
    bool m_bFree = true;
    bool m_bFinalized = false;
    Nimbral::EventHandlerComponent* m_pEvents = nullptr; // owned as a component
};

// A reference that keeps a linked object alive while its own method runs, whatever its
// neighbours release meanwhile. An object nobody holds yet (being built) gets none: releasing
// that reference would free it before its maker could take it.
template <class T> VSmartPtr<T> KeepAlive(T* pObject)
{
    return pObject->GetRefCount() > 0 ? VSmartPtr<T>(pObject) : VSmartPtr<T>();
}

// The next fresh id of a counter; the counter advances by one.
int64_t TakeFreshWallID(int64_t& iCounter);
// After reading an id: the counter moves past it when it has not already.
void RaiseWallIDCounter(int64_t& iCounter, int64_t iIDRead);
// The wall definition of a name, none for "" or a definition of another kind.
const WallDefinition* FindWallDefinition(const char* szName);
} // namespace TorvaneBase
