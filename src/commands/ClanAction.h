#pragma once
// The group order of a clan: names an estate and one of its clans (0: a new clan from
// "scripts/estate/clans/user_clan.lua"), lists units to put into it, and carries a point, a
// target entity, a facing, a formation, a stance and a script-defined command number. Every
// machine executes it on its tick: the units join the clan, then the clan's script hears
// "DoFunction" with "OnAction" and reads the order from the command. While it waits, the
// issuer's own machine previews where the units will stand (command numbers 22 to 26 and 28).
//
// Packed payload (after the type ID and the base head), little-endian:
//   uint32 clan id; uint32 estate id; float x, y, z (w is 1); uint32 unit count n;
//   n x int64 unit GUIDs (low 32 bits first); int64 target GUID; int32 formation id;
//   int32 stance id; float rotation (degrees); int32 command id.
// The count is checked against the bytes left before anything is reserved: a record claiming
// more units than it carries is malformed and dropped.
// Archive, after the base's: int32 version (1); uint32 clan id; uint32 estate id; uint32 n and
// n x int64 GUIDs; vector position; int64 target GUID; int32 formation id; float rotation;
// int32 command id. The stance is not archived (0 in a command read from an archive). A version
// of 0 or below reads nothing more.

#include "commands/Action.h"
#include "vision/VisVector.h"

#include <cstdint>
#include <vector>

namespace TorvaneBase
{
class Actor;

class ClanAction : public Action
{
    V_DECLARE_DYNCREATE(ClanAction)

public:
    static constexpr int16_t TYPE_ID = 11;
    static constexpr int32_t ARCHIVE_VERSION = 1;
    static constexpr const char* USER_CLAN_SCRIPT = "scripts/estate/clans/user_clan.lua";
    // Order kinds whose preview puts every marker on the order's point.
    static constexpr int32_t COMMAND_TO_POINT_A = 23;
    static constexpr int32_t COMMAND_TO_POINT_B = 24;
    // The order kind previewed around the units' own mean position.
    static constexpr int32_t COMMAND_IN_PLACE = 28;

    // One previewed place: the unit and where its marker stands.
    struct Marker_s
    {
        int64_t m_iGUID = 0;
        VisVector_cl m_vPoint;
    };

    ClanAction() = default;
    ClanAction(const VisVector_cl& vPosition, uint32_t iClanID, uint32_t iEstateID, int64_t iTargetGUID,
               float fRotation, int32_t iFormationID, int32_t iStanceID, int32_t iCommandID);

    void Execute() override;
    // The preview of the order: once, and only on the issuer's machine.
    void OnQueuedFrame() override { ShowLocalFeedback(); }
    void ShowLocalFeedback();
    bool Pack(PacketBuffer& buffer) const override;
    bool Unpack(PacketBuffer& buffer) override;
    void Serialize(VArchive& ar) override;
    VString GetDebugText() const override { return Describe(); }
    VString Describe() const;
    bool CanMerge(const Action* pOther) const override;
    void Merge(Action* pOther) override;

    void AddActor(const Actor* pActor);
    void AddActorGUID(int64_t iGUID) { m_Actors.push_back(iGUID); }
    const std::vector<int64_t>& GetActorGUIDs() const { return m_Actors; }

    uint32_t GetClanID() const { return m_iClanID; }
    uint32_t GetEstateID() const { return m_iEstateID; }
    const VisVector_cl& GetPosition() const { return m_vPosition; }
    int64_t GetTargetGUID() const { return m_iTargetGUID; }
    float GetRotation() const { return m_fRotation; }
    int32_t GetFormationID() const { return m_iFormationID; }
    int32_t GetStanceID() const { return m_iStanceID; }
    int32_t GetCommandID() const { return m_iCommandID; }
    // The clan the execution used or made (none before, or when the estate or clan was missing).
    uint32_t GetExecutedClanID() const { return m_iExecutedClanID; }

    // What the last preview showed, for the interface (and the tests) to read.
    const std::vector<Marker_s>& GetMarkers() const { return m_Markers; }

private:
    uint32_t m_iClanID = 0;
    uint32_t m_iEstateID = 0;
    std::vector<int64_t> m_Actors;
    VisVector_cl m_vPosition;
    int64_t m_iTargetGUID = 0;
    float m_fRotation = 0.0f;
    int32_t m_iFormationID = 0;
    int32_t m_iStanceID = 0;
    int32_t m_iCommandID = 0;
    uint32_t m_iExecutedClanID = 0;
    std::vector<Marker_s> m_Markers;
};
} // namespace TorvaneBase
