#pragma once
// The base of every player command: a decision that changes the shared game state, stamped
// with the simulation tick on which every machine carries it out and with the player who
// issued it. Commands are reference counted; each command list holds one reference.
//
// Stamping: outside a network game a command runs on the next tick. In a network game it runs
// 21 ticks after the current tick: no peer runs more than 20 ticks beyond the lowest frame
// announced, this machine announces its next frame only after the batch carrying the command,
// so the batch reaches every peer before any of them gets to that tick. The tick follows from
// the game alone (never from which frames have arrived), so the same commands on the same
// ticks play the same game however the network carried them.
//
// Command record (packed form, inside the command batch):
//   int16  type ID (written by the class before the head, read by the batch reader)
//   int32  execute tick
//   int32  issuer's player ID (0 = no issuer)
//   ...    the class's payload
// Archive form of the base: int32 version (1), int32 execute tick, uint32 issuer's player ID;
// any other version reads nothing more of the base.
//
// The issuer is held weakly: a player that is destroyed while its command waits leaves a
// command without issuer, which every machine treats the same way (sorted as player 0,
// packed with ID 0, executed all the same).

#include "vision/VString.h"
#include "vision/VisTypedEngineObject.h"

#include <cstdint>

class VArchive;

namespace TorvaneBase
{
class GameEntity;
class PacketBuffer;
class Player;

class Action : public VisTypedEngineObject_cl
{
    V_DECLARE_DYNCREATE(Action)

public:
    // Stamps the execute tick and makes the local player (if any) the issuer; also for a
    // command about to read its fields from a packet or an archive.
    Action();
    ~Action() override = default;

    // Carries the command out; called only by the command manager on the execute tick.
    virtual void Execute() {}
    // Once per rendered frame while the command waits and has not yet had its call.
    virtual void OnQueuedFrame() { m_bQueuedFrameDone = true; }
    // A class writes its type ID, calls the base (the head), then its payload. False when the
    // buffer could not take it.
    virtual bool Pack(PacketBuffer& buffer) const;
    // The base reads the head; a class then reads its payload. False when the record runs past
    // the end of the buffer (or is otherwise malformed); the command is then to be dropped.
    virtual bool Unpack(PacketBuffer& buffer);
    void Serialize(VArchive& ar) override;
    // One line describing the command, for messages and the desync trace.
    virtual VString GetDebugText() const { return VString("No debug text defined for action"); }
    // Whether this command can absorb a later one, and the absorbing (see ActionList::Add).
    virtual bool CanMerge(const Action* pOther) const
    {
        (void)pOther;
        return false;
    }
    virtual void Merge(Action* pOther) { (void)pOther; }

    int32_t GetExecuteTick() const { return m_iExecuteTick; }
    void SetExecuteTick(int32_t iTick) { m_iExecuteTick = iTick; }
    // The issuer, or none (never had one, or the player is gone).
    Player* GetIssuer() const;
    void SetIssuer(Player* pPlayer);
    // The issuer's player ID, 0 without issuer: the order key of a tick and the packed value.
    uint32_t GetIssuerID() const;
    bool IsQueuedFrameDone() const { return m_bQueuedFrameDone; }
    // Set by the command manager when it takes the command: one command object is one
    // decision, so a second submission of it must not queue it again. Never saved or sent.
    bool IsSubmitted() const { return m_bSubmitted; }
    void SetSubmitted() { m_bSubmitted = true; }

    // The game entity with the GUID, or none (no entity has it, or it is not a game entity):
    // commands name entities by GUID and look them up only when they execute.
    static GameEntity* FindGameEntity(int64_t iGUID);

    // The execute tick a command created now receives.
    static int32_t GetStampTick();

    // Command classes by their 16-bit type ID, for the batch reader. Registering an ID twice
    // or a type that is not a creatable command is refused with a warning.
    static bool RegisterTypeID(int16_t iTypeID, VType* pType);
    // The library's own command classes; done once, on the first look-up.
    static void RegisterBuiltInTypes();
    static void UnregisterTypeID(int16_t iTypeID);
    static VType* GetTypeFromID(int16_t iTypeID);
    // A new command of the class registered under the ID (reference count 0), or null.
    static Action* CreateFromTypeID(int16_t iTypeID);
    // Reads one command record: the type ID, then the command's own Unpack. Null, with a
    // warning, for an unknown type ID or a record that does not fit in the buffer; the batch
    // cannot go on after that (payload lengths are known only per class).
    static VSmartPtr<Action> ReadRecord(PacketBuffer& buffer);

private:
    // Looks an ID up among the players: 0 and unknown IDs give none.
    void ResolveIssuer(uint32_t iPlayerID);

    int32_t m_iExecuteTick = 0;
    VWeakPtr<Player> m_wpIssuer;
    bool m_bQueuedFrameDone = false;
    bool m_bSubmitted = false;
};

// Reads one command (of class Action or a subclass) in the engine's object form.
VArchive& operator>>(VArchive& ar, Action*& pAction);
} // namespace TorvaneBase
