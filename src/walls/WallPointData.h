#pragma once
// A joint of the wall graph: a wall end, a corner or a tower position. It knows up to two
// lines (slot 0 is filled before slot 1) and each of those lines knows it back: every link is
// made and cut on both sides at once, and each side first checks whether the link exists, so
// the mutual calls stop after one exchange. Points and lines hold each other by counted
// references, so a linked graph stays alive until its links are cut.
//
// A point tells its neighbours about every change through named events ("OnLineAttached",
// "OnLineDetached", "OnPositionChanged", "OnDeInit"), and listens to "OnDeInit" of its lines:
// a free point whose last line goes away tears itself down through the wall manager. A point
// held by a wall connection is not free and survives its lines.
//
// A finalized point that allows it carries a WallConnectionPoint entity, the marker the wall
// builder snaps to; it is unlocked exactly while one line ends here (a free wall end).
//
// Ids: fresh ids come from one 64-bit counter per class, 0 when the library loads and never
// lowered; reading an object from an archive raises the counter past the id read, so ids made
// after a load never meet a loaded one.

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
class WallConnectionPoint;
class WallDefinition;
class WallLineData;

class WallPointData : public VisTypedEngineObject_cl
{
    V_DECLARE_DYNCREATE(WallPointData)

public:
    // Record, after the engine object's own record (its components):
    //   int32 version (2); line in slot 0, line in slot 1 (object references, null allowed);
    //   position (three floats); int64 id; connection-point entity (object reference);
    //   bool allows connection point; bool editor-serialized; string definition name ("" for
    //   none); bool free; [version 2+: bool finalized]. Reading stores the references as they
    //   are (no attach logic, no events), listens to the lines read again, raises the id
    //   counter and finds the definition by name; a version-1 point is not finalized.
    static constexpr int32_t ARCHIVE_VERSION = 2;

    static int64_t m_sIDCounter;

    // For archives: the id comes from the record.
    WallPointData();
    // With a given id; the counter is not touched.
    explicit WallPointData(int64_t iID);
    // At a position (copied whole, w included), with a fresh id.
    explicit WallPointData(const WallVector_s& vPosition);
    ~WallPointData() override;

    int64_t GetID() const { return m_iID; }
    const WallVector_s& GetPosition() const { return m_vPosition; }
    // Nothing when x, y and z are unchanged (w is not compared); otherwise stores all four,
    // moves the connection-point entity and raises "OnPositionChanged".
    void SetPosition(const WallVector_s& vPosition);

    bool AllowsConnectionPoint() const { return m_bAllowConnectionPoint; }
    void AllowConnectionPoint(bool bAllow);
    bool IsFinalized() const { return m_bFinalized; }
    void SetFinalized(bool bFinalized);
    const WallDefinition* GetDefinition() const { return m_pDefinition; }
    void SetDefinition(const WallDefinition* pDefinition) { m_pDefinition = pDefinition; }
    bool IsEditorSerialized() const { return m_bEditorSerialized; }
    void SetEditorSerialized(bool bOn) { m_bEditorSerialized = bOn; }
    // False while a wall connection holds the point.
    bool IsFree() const { return m_bFree; }
    void SetFree(bool bFree) { m_bFree = bFree; }

    WallLineData* GetLine(int iSlot) const;
    int GetNumLinesConnected() const;
    // The first slot holding the line, or -1.
    int GetSlotOf(const WallLineData* pLine) const;

    // Links (see the header comment). A point with two lines ignores a third, silently.
    void AttachLine(WallLineData* pLine);
    void AttachLines(WallLineData* pA, WallLineData* pB);
    void DetachLine(WallLineData* pLine);
    void DetachLine(int iSlot);
    void DetachLines();
    void SetLine(int iSlot, WallLineData* pLine);

    WallConnectionPoint* GetConnectionPoint() const;
    // Internal: keeps the connection-point entity in step with the point's state.
    void UpdateConnectionPoint();
    void SetConnectionPoint(WallConnectionPoint* pEntity);

    Nimbral::EventHandlerComponent* GetEventHandler() const { return m_pEvents; }
    // Only "OnDeInit" of a line in a slot is handled: the slot is cleared, and a free point
    // left without lines is destroyed through the wall manager.
    void HandleEvent(const Nimbral::Event* pEvent);
    void MessageFunction(int iID, intptr_t iParamA, intptr_t iParamB) override;

    void Serialize(VArchive& ar) override;
    void OnDeserializationFailed() override;

private:
    friend class WallManager;
    // The tear-down: "OnDeInit", both slots cleared, the entity dropped, no definition.
    void DeInit();
    void StoreLine(int iSlot, WallLineData* pLine);
    void Raise(const char* szEvent);

    int64_t m_iID = 0;
    VSmartPtr<WallLineData> m_spLines[2];
    bool m_bAllowConnectionPoint = true;
    WallVector_s m_vPosition;
    VSmartPtr<WallConnectionPoint> m_spConnectionPoint;
    const WallDefinition* m_pDefinition = nullptr;
    bool m_bEditorSerialized = true;
    bool m_bFinalized = false;
    bool m_bFree = true;
    bool m_bDeInit = false;                              // set once the tear-down has begun
    Nimbral::EventHandlerComponent* m_pEvents = nullptr; // owned as a component
};
} // namespace TorvaneBase
