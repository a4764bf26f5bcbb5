#pragma once
// Places new entities for an estate: buildings, units and bridge segments from the placement
// tools, and anything a script builds. One command carries one or more items (definition,
// position, orientation, a GUID drawn by the issuer); on its tick every machine charges the
// issuer for each item, creates it, applies the forest and moat rules of the logic layer, adds
// it to the world for the estate and tells the scripts.
//
// Packed payload, after the command head:
//   uint32 item count n, then n times:
//     string definition name; int64 GUID; vector position; vector orientation;
//     string callback name; string callback argument
//   uint32 estate ID (NO_ESTATE_ID when the command has no estate)
// Archive, after the base's: int32 version (1); uint32 item count; per item: string definition
// name, vector position, vector orientation, int64 GUID, string callback name, string callback
// argument; uint32 estate ID. Any version above 0 reads the same sequence.
//
// The command holds its estate and the items' parents weakly: an estate that goes away while
// the command waits leaves it without a target, and such a command is skipped on every machine.
// A command may come from any machine with any position in it: an item off the map is refused
// where it runs, before it is charged, on every machine alike (they share the map).

#include "commands/Action.h"
#include "entities/GameEntity.h"
#include "entities/GameEntityDefinition.h"
#include "players/Estate.h"
#include "vision/VRefCounter.h"
#include "vision/VisCallback.h"
#include "vision/VisVector.h"

#include <cstdint>
#include <string>
#include <vector>

namespace TorvaneBase
{
class BuildAction : public Action
{
    V_DECLARE_DYNCREATE(BuildAction)

public:
    static constexpr int16_t TYPE_ID = 0;
    static constexpr int32_t ARCHIVE_VERSION = 1;
    // The packed estate field of a command without estate: no estate has this ID, so a reader
    // never takes it for the first estate (ID 0).
    static constexpr uint32_t NO_ESTATE_ID = 0xFFFFFFFFu;
    // Longest definition name or callback text accepted from a packet: the names come from the
    // definition and script files and are short words; anything longer is a damaged record.
    static constexpr size_t MAX_NAME_LENGTH = 255;
    // Smallest packed item: three empty strings, a GUID and two vectors.
    static constexpr int32_t MIN_ITEM_BYTES = 1 + 8 + 12 + 12 + 1 + 1;
    // Random draws before GenerateGUID scans every value in order: with most values free a draw
    // almost always succeeds at once; the scan bounds the work when nearly all are taken.
    static constexpr int GUID_DRAW_TRIES = 64;
    // Logic-layer bits of the two map rules.
    static constexpr int64_t LOGIC_FOREST = 64;
    static constexpr int64_t LOGIC_MOAT = 128;
    // The moat rule: the entity sinks this far, and its trench is dug around it.
    static constexpr float MOAT_SINK = 90.0f;

    class Data : public VRefCounter
    {
    public:
        Data(int64_t iGUID, GameEntityDefinition* pDefinition, const VisVector_cl& vPosition,
             const VisVector_cl& vOrientation, GameEntity* pParent, const char* szCallback,
             const char* szCallbackArgument);

        std::string m_sCallbackName;
        std::string m_sCallbackArgument;
        VSmartPtr<GameEntityDefinition> m_spDefinition;
        VisVector_cl m_vPosition;
        VisVector_cl m_vOrientation;
        int64_t m_iGUID = 0;
        VWeakPtr<GameEntity> m_wpParent;
        // The moat rule overwrites the position with the sunken one; the packed and archived
        // forms keep the position as issued, so a replay of the history sinks it only once.
        bool m_bLowered = false;
        VisVector_cl m_vIssuedPosition;

        const VisVector_cl& GetIssuedPosition() const { return m_bLowered ? m_vIssuedPosition : m_vPosition; }
    };

    // What OnEntityBuilt carries: every entity the command created, in item order, including
    // those the forest and moat rules removed again.
    class EntityBuiltCallbackDataObject : public IVisCallbackDataObject_cl
    {
    public:
        explicit EntityBuiltCallbackDataObject(VisCallback_cl* pSender) : IVisCallbackDataObject_cl(pSender)
        {
        }
        std::vector<VSmartPtr<GameEntity>> m_Entities;
    };

    // For the host application; nothing in the library listens.
    static VisCallback_cl OnEntityBuilt;

    BuildAction() = default;
    BuildAction(Estate* pEstate, int64_t iGUID, GameEntityDefinition* pDefinition,
                const VisVector_cl& vPosition, const VisVector_cl& vOrientation, GameEntity* pParent,
                const char* szCallback, const char* szCallbackArgument);

    // A GUID from 0 to 32767 that no entity has, from the C runtime's generator (the issuer's
    // machine alone draws it; it travels inside the command). -1, with a warning, when every
    // value is taken: the caller then places nothing.
    static int64_t GenerateGUID();

    // Whether a position lies on the map: x and y from 0 up to the grid's side (DIMENSION cells
    // of SIZE), the far edge excluded; a NaN lies nowhere. An item elsewhere is not built.
    static bool IsOnMap(const VisVector_cl& vPosition);

    void AddItem(Data* pItem) { m_Items.emplace_back(pItem); }
    const std::vector<VSmartPtr<Data>>& GetItems() const { return m_Items; }
    Estate* GetEstate() const { return m_wpEstate.Get(); }
    void SetEstate(Estate* pEstate);

    void Execute() override;
    bool Pack(PacketBuffer& buffer) const override;
    bool Unpack(PacketBuffer& buffer) override;
    void Serialize(VArchive& ar) override;
    VString GetDebugText() const override;

private:
    // The forest and moat rules for a new entity; false when the rule removed it again.
    bool ApplyMapRules(Data& item, GameEntity* pEntity);
    void ResolveEstate(uint32_t iEstateID);

    std::vector<VSmartPtr<Data>> m_Items;
    VWeakPtr<Estate> m_wpEstate;
    // Set when the command was given an estate; an estate gone by the tick then means the
    // target no longer exists.
    bool m_bHasEstate = false;
};
} // namespace TorvaneBase
