// Every command class's three forms against bytes and texts built here field by field: the packed
// record, the archive after the base's part, and the debug text. Peers, replays and saves rely on
// each of them, so every field of every class is given a value of its own.

#include "GameCommandSupport.h"

#include "commands/AttackAction.h"
#include "commands/BuildAction.h"
#include "commands/ChatAction.h"
#include "commands/ClanAction.h"
#include "commands/DeleteAction.h"
#include "commands/EntityAction.h"
#include "commands/MoveAction.h"
#include "commands/PostJobAction.h"
#include "commands/RepairAction.h"
#include "commands/ScriptParameterAction.h"
#include "commands/TauntAction.h"
#include "commands/TradeAction.h"
#include "commands/WallAction.h"

#include <bit>
#include <cstring>

using namespace TorvaneBase;
using namespace CommandTest;

namespace
{
using ByteList = std::vector<uint8_t>;

// Little-endian values one after another, written without the packet buffer.
class Wire
{
public:
    // T sets how many bytes are written, so callers cast literals to the exact width of the field:
    // Put(int32_t(6)) gives 06 00 00 00. std::make_unsigned_t rejects bool, which is why flags are
    // put as uint8_t.
    template <class T> Wire& Put(T value)
    {
        // Going through the unsigned type keeps a negative value's bit pattern, so int64_t(-7)
        // becomes F9 followed by seven FF bytes.
        const auto bits = static_cast<uint64_t>(std::bit_cast<std::make_unsigned_t<T>>(value));
        for (size_t i = 0; i < sizeof(T); ++i)
            m_Bytes.push_back(static_cast<uint8_t>(bits >> (8 * i)));
        return *this;
    }
    Wire& Float(float f) { return Put(std::bit_cast<uint32_t>(f)); }
    Wire& Vector(float x, float y, float z) { return Float(x).Float(y).Float(z); }
    Wire& Text(const char* szText)
    {
        // The extra one takes in the terminating zero, the only thing that marks where a text
        // ends. An empty text is therefore still one byte.
        m_Bytes.insert(m_Bytes.end(), szText, szText + std::strlen(szText) + 1);
        return *this;
    }
    Wire& Raw(const ByteList& bytes)
    {
        // No length is added; a caller that needs a count puts it first.
        m_Bytes.insert(m_Bytes.end(), bytes.begin(), bytes.end());
        return *this;
    }
    // This refers into the Wire, which is usually a temporary here, so the bytes have to be copied
    // within the same expression, as the records and Head do.
    const ByteList& Bytes() const { return m_Bytes; }

private:
    ByteList m_Bytes;
};

// The bytes a saving archive holds after the object's Serialize.
ByteList SerializedBytes(Action& action)
{
    VArchive ar;
    action.Serialize(ar);
    return ar.GetBuffer();
}

struct Record_s
{
    // Used only to name the failing case. The pointer isn't owned, so give it a string literal.
    const char* m_szName;
    VSmartPtr<Action> m_spAction;
    ByteList m_Packed;
    // The archive's values after the base's, written through an archive of their own.
    std::function<void(VArchive&)> m_fnArchived;
    std::string m_sText;
};

class CommandRecordsTest : public GameCommandFixture
{
protected:
    // Four different bytes, so a wrong byte order can't go unnoticed: packed, they read 04 03 02
    // 01.
    static constexpr int32_t TICK = 0x01020304;

    // The packed head of a command of the type issued by the second player on TICK.
    ByteList Head(int16_t iTypeID) const { return Wire().Put(iTypeID).Put(TICK).Put(m_pP2->GetID()).Bytes(); }
    // Gives a command the tick and issuer that Head and Archived assume, and returns the same
    // pointer so that it can wrap a new expression. The smart pointer the result is stored in
    // takes over the object.
    Action* Stamped(Action* pAction) const
    {
        pAction->SetExecuteTick(TICK);
        pAction->SetIssuer(m_pP2);
        return pAction;
    }
    // The archive of the base's part followed by the values.
    ByteList Archived(const std::function<void(VArchive&)>& fnValues) const
    {
        // The base's part comes from Action's own Serialize on an equally stamped object. Its
        // layout is thus not spelled out here; the comparison fixes what a derived class adds
        // after it.
        VSmartPtr<Action> spBase = Stamped(new Action());
        VArchive ar;
        spBase->Serialize(ar);
        fnValues(ar);
        return ar.GetBuffer();
    }

    // Needs the fixture's second player and estates, so it can only be called from within a
    // running test.
    std::vector<Record_s> Records() const;
};

std::vector<Record_s> CommandRecordsTest::Records() const
{
    std::vector<Record_s> records;
    // Some records write this as int32_t and others as uint32_t; either way it is the same four
    // bytes.
    const uint32_t iEstate = m_Estates[1]->GetID();
    const std::string sEstate = m_Estates[1]->GetName();
    // The high word is 7, so a form that kept only 32 bits of a GUID would lose it. The packed and
    // archived forms must carry all eight bytes, while the debug texts show just the low word,
    // hence '-2'.
    const int64_t iWideGUID = 0x00000007FFFFFFFELL; // its low word is -2 as a signed int

    {
        // The two forms order their fields differently. The packet has the target before the
        // counted GUIDs, the archive has the GUIDs first, so neither expectation can be derived
        // from the other.
        auto* pMove = new MoveAction();
        pMove->m_GUIDs = {5, -7};
        pMove->m_vTarget = VisVector_cl(10.5f, -20.25f, 3.0f);
        pMove->m_iValue = 0xBEEF;
        pMove->m_bFlag = true;
        records.push_back({"move", Stamped(pMove),
                           Wire()
                               .Raw(Head(1))
                               .Vector(10.5f, -20.25f, 3.0f)
                               .Put(uint32_t(2))
                               .Put(int64_t(5))
                               .Put(int64_t(-7))
                               .Put(uint16_t(0xBEEF))
                               .Put(uint8_t(1))
                               .Bytes(),
                           [](VArchive& ar)
                           {
                               // The int32_t that opens the archived values has no counterpart in
                               // the packet. It is 1 for most commands, 0 for attack and 3 for
                               // wall.
                               ar << int32_t(1) << uint32_t(2) << int64_t(5) << int64_t(-7)
                                  << VisVector_cl(10.5f, -20.25f, 3.0f) << uint16_t(0xBEEF) << true;
                           },
                           "Move to (10.500000, -20.250000)"});
    }
    {
        // The archive takes a single int32_t and neither GUID list, so the lists are checked by
        // the packed form alone. Their lengths differ, two and one, which shows up attackers and
        // targets that have changed places.
        auto* pAttack = new AttackAction();
        pAttack->m_Attackers = {11, 12};
        pAttack->m_Targets = {-99};
        records.push_back({"attack", Stamped(pAttack),
                           Wire()
                               .Raw(Head(2))
                               .Put(uint32_t(2))
                               .Put(int64_t(11))
                               .Put(int64_t(12))
                               .Put(uint32_t(1))
                               .Put(int64_t(-99))
                               .Bytes(),
                           [](VArchive& ar) { ar << int32_t(0); }, "No debug text defined for action"});
    }
    records.push_back(
        {"delete", Stamped(new DeleteAction(iWideGUID)), Wire().Raw(Head(3)).Put(iWideGUID).Bytes(),
         [=](VArchive& ar) { ar << int32_t(1) << iWideGUID; }, "Delete object with GUID of '-2'"});
    // No estate is expected under ID 77, which brings out the 'UNKNOWN' text. The numbers are
    // still written as given, without regard to the failed lookup.
    records.push_back({"trade, unknown estate", Stamped(new TradeAction(77, 6, 250, true, false)),
                       Wire()
                           .Raw(Head(4))
                           .Put(int32_t(77))
                           .Put(int32_t(6))
                           .Put(int32_t(250))
                           .Put(uint8_t(1))
                           .Put(uint8_t(0))
                           .Bytes(),
                       [](VArchive& ar)
                       { ar << int32_t(1) << int32_t(77) << int32_t(6) << int32_t(250) << true << false; },
                       "'UNKNOWN' selling 250 of resource 6"});
    // Both flags are the reverse of the previous record's: 1, 0 reads as selling and 0, 1 as
    // buying. Were the two bytes exchanged, the packed comparison would fail in both records.
    records.push_back({"trade", Stamped(new TradeAction(int32_t(iEstate), 2, 40, false, true)),
                       Wire()
                           .Raw(Head(4))
                           .Put(int32_t(iEstate))
                           .Put(int32_t(2))
                           .Put(int32_t(40))
                           .Put(uint8_t(0))
                           .Put(uint8_t(1))
                           .Bytes(),
                       [=](VArchive& ar) {
                           ar << int32_t(1) << int32_t(iEstate) << int32_t(2) << int32_t(40) << false << true;
                       },
                       "'" + sEstate + "' buying 40 of resource 2"});
    records.push_back({"entity", Stamped(new EntityAction(iWideGUID, 42)),
                       Wire().Raw(Head(5)).Put(iWideGUID).Put(int32_t(42)).Bytes(),
                       [=](VArchive& ar) { ar << int32_t(1) << iWideGUID << int32_t(42); },
                       "Entity action with id 42"});
    // The object is written as a kind text and then its ID. Both 1.5 and -0.25 are exact in
    // binary, so the six printed decimals are too.
    records.push_back(
        {"script parameter, estate", Stamped(new ScriptParameterAction(m_Estates[1], "speed", 1.5f)),
         Wire().Raw(Head(6)).Text("speed").Float(1.5f).Text("Estate").Put(int32_t(iEstate)).Bytes(),
         [=](VArchive& ar)
         { ar << int32_t(1) << std::string("speed") << 1.5f << std::string("Estate") << int32_t(iEstate); },
         "Script parameter 'speed' changed to 1.500000"});
    // With no object the kind text is empty and no ID follows it, so the record is four bytes
    // shorter at that point. A reader has to stop after the empty text instead of expecting an ID.
    records.push_back({"script parameter, none", Stamped(new ScriptParameterAction(nullptr, "", -0.25f)),
                       Wire().Raw(Head(6)).Text("").Float(-0.25f).Text("").Bytes(),
                       [](VArchive& ar) { ar << int32_t(1) << std::string() << -0.25f << std::string(); },
                       "Script parameter '' changed to -0.250000"});
    // The null first argument still takes up its field, as an eight-byte zero, unlike the script
    // parameter's missing object, which drops the ID.
    records.push_back({"job", Stamped(new PostJobAction(nullptr, "Worker", 3)),
                       Wire().Raw(Head(7)).Text("Worker").Put(int32_t(3)).Put(int64_t(0)).Bytes(),
                       [](VArchive& ar)
                       { ar << int32_t(1) << std::string("Worker") << int32_t(3) << int64_t(0); },
                       "Job posted for Worker (3)"});
    // The flag and the number written run opposite ways: true, for allies, is stored as 0 and
    // false as 1.
    records.push_back({"chat, allies", Stamped(new ChatAction("hello there", true)),
                       Wire().Raw(Head(8)).Text("hello there").Put(int32_t(0)).Bytes(),
                       [](VArchive& ar) { ar << int32_t(1) << std::string("hello there") << int32_t(0); },
                       "Chat action - [Brun]: [allies] hello there"});
    // The two spaces in the expected text belong there: the place of the "[allies]" tag stays
    // empty but the spaces around it remain.
    records.push_back({"chat, all", Stamped(new ChatAction("hi", false)),
                       Wire().Raw(Head(8)).Text("hi").Put(int32_t(1)).Bytes(),
                       [](VArchive& ar) { ar << int32_t(1) << std::string("hi") << int32_t(1); },
                       "Chat action - [Brun]:  hi"});
    {
        // The change set keeps its own form; the command puts it first.
        PacketBuffer changes;
        // The expected bytes come from the change set's own Write, so this record fixes where the
        // set stands in the command, not what it contains. WallChanges() is called again for the
        // command and must produce equal bytes each time.
        WallChanges().Write(changes);
        const ByteList changeBytes(changes.GetData(), changes.GetData() + changes.GetSize());
        // The lambda has to capture by value, because it runs after this function has returned and
        // changeBytes is gone.
        records.push_back({"wall", Stamped(new WallAction(WallChanges(), m_Estates[1], "Palisade")),
                           Wire().Raw(Head(9)).Raw(changeBytes).Put(iEstate).Text("Palisade").Bytes(),
                           [=](VArchive& ar)
                           {
                               // The archive puts the change set last and its size in front,
                               // whereas the packet has it first with no size.
                               ar << int32_t(3) << int32_t(iEstate) << std::string("Palisade")
                                  << uint32_t(changeBytes.size());
                               ar.Write(changeBytes.data(), changeBytes.size());
                           },
                           "Wall build action (wall lines: 0 added) (wall points: 0 added)"});
    }
    // Laid out like delete; what tells the two apart is the type number, 10 against 3, and the
    // wording of the text.
    records.push_back(
        {"repair", Stamped(new RepairAction(iWideGUID)), Wire().Raw(Head(10)).Put(iWideGUID).Bytes(),
         [=](VArchive& ar) { ar << int32_t(1) << iWideGUID; }, "Repair object with GUID of '-2'"});
    {
        // The plain numbers are all different, so two exchanged fields of equal width can't cancel
        // out.
        auto* pClan = new ClanAction(VisVector_cl(1.25f, -2.5f, 3.0f), 4, 5, -6, 90.5f, 7, 8, 9);
        pClan->AddActorGUID(21);
        pClan->AddActorGUID(-22);
        records.push_back({"clan", Stamped(pClan),
                           Wire()
                               .Raw(Head(11))
                               .Put(uint32_t(4))
                               .Put(uint32_t(5))
                               .Vector(1.25f, -2.5f, 3.0f)
                               .Put(uint32_t(2))
                               .Put(int64_t(21))
                               .Put(int64_t(-22))
                               .Put(int64_t(-6))
                               .Put(int32_t(7))
                               .Put(int32_t(8))
                               .Float(90.5f)
                               .Put(int32_t(9))
                               .Bytes(),
                           [](VArchive& ar)
                           {
                               // The 8 that the packet holds between 7 and 90.5 is absent here, so
                               // only the packed form checks that field. The vector also moves
                               // behind the GUIDs.
                               ar << int32_t(1) << uint32_t(4) << uint32_t(5) << uint32_t(2) << int64_t(21)
                                  << int64_t(-22) << VisVector_cl(1.25f, -2.5f, 3.0f) << int64_t(-6)
                                  << int32_t(7) << 90.5f << int32_t(9);
                           },
                           "Clan action at (1.250000, -2.500000)"});
    }
    records.push_back({"taunt", Stamped(new TauntAction(-17)), Wire().Raw(Head(12)).Put(int32_t(-17)).Bytes(),
                       [](VArchive& ar) { ar << int32_t(1) << int32_t(-17); }, "Taunt -17"});
    {
        // The constructor supplies the first item and AddItem the second, giving the count of 2.
        // "Farm" must be a definition known to the entity manager, since its name is what both
        // forms store.
        auto* pBuild = new BuildAction(
            m_Estates[1], 77, GameEntityManager::sm_singleton.GetDefinition("Farm"),
            VisVector_cl(100.0f, 200.0f, 5.0f), VisVector_cl(0.0f, 0.0f, 90.0f), nullptr, "OnPlaced", "arg");
        // The second item covers the null arguments: the missing definition and the two missing
        // texts are each written as an empty text, so an item keeps the same number of fields.
        pBuild->AddItem(new BuildAction::Data(-78, nullptr, VisVector_cl(1.0f, 2.0f, 3.0f),
                                              VisVector_cl(4.0f, 5.0f, 6.0f), nullptr, nullptr, nullptr));
        records.push_back({"build", Stamped(pBuild),
                           Wire()
                               .Raw(Head(0))
                               .Put(uint32_t(2))
                               .Text("Farm")
                               .Put(int64_t(77))
                               .Vector(100.0f, 200.0f, 5.0f)
                               .Vector(0.0f, 0.0f, 90.0f)
                               .Text("OnPlaced")
                               .Text("arg")
                               .Text("")
                               .Put(int64_t(-78))
                               .Vector(1.0f, 2.0f, 3.0f)
                               .Vector(4.0f, 5.0f, 6.0f)
                               .Text("")
                               .Text("")
                               .Put(iEstate)
                               .Bytes(),
                           [=](VArchive& ar)
                           {
                               // Within an item the GUID comes after the two vectors here, but
                               // before them in the packet. The estate's ID closes both forms,
                               // once for the whole command.
                               ar << int32_t(1) << uint32_t(2) << std::string("Farm")
                                  << VisVector_cl(100.0f, 200.0f, 5.0f) << VisVector_cl(0.0f, 0.0f, 90.0f)
                                  << int64_t(77) << std::string("OnPlaced") << std::string("arg")
                                  << std::string() << VisVector_cl(1.0f, 2.0f, 3.0f)
                                  << VisVector_cl(4.0f, 5.0f, 6.0f) << int64_t(-78) << std::string()
                                  << std::string() << iEstate;
                           },
                           "Build Farm - Build Unit"});
    }
    return records;
}
} // namespace

// Written, each form matches what is built here; read back, each packs and archives to the same
// bytes again, so reader and writer agree on every field's place.
TEST_F(CommandRecordsTest, EveryCommandsFormsAreFixedFieldByField)
{
    for (const Record_s& record : Records())
    {
        // One test runs through all records, so without this a failure wouldn't tell which command
        // it belongs to.
        SCOPED_TRACE(record.m_szName);
        Action& action = *record.m_spAction;
        EXPECT_EQ(Packed(action), record.m_Packed);
        const ByteList archived = Archived(record.m_fnArchived);
        EXPECT_EQ(SerializedBytes(action), archived);
        EXPECT_STREQ(action.GetDebugText().AsChar(), record.m_sText.c_str());

        PacketBuffer received;
        // The reader is fed the bytes built by hand, not the command's own output, so a matching
        // mistake in writer and reader can't hide.
        received.CopyFrom(record.m_Packed.data(), static_cast<int32_t>(record.m_Packed.size()));
        VSmartPtr<Action> spUnpacked = Action::ReadRecord(received);
        // The checks below dereference the result, so a null one ends the test here and leaves the
        // remaining records unchecked.
        ASSERT_TRUE(spUnpacked);
        // Catches a reader that leaves out a trailing field.
        EXPECT_EQ(received.GetBytesLeft(), 0);
        EXPECT_EQ(spUnpacked->GetTypeId(), action.GetTypeId());
        // A reader that exchanged two fields of equal width would still use up every byte; packing
        // again brings the exchange to light.
        EXPECT_EQ(Packed(*spUnpacked), record.m_Packed);
        EXPECT_STREQ(spUnpacked->GetDebugText().AsChar(), record.m_sText.c_str());

        // The archived bytes carry no class of their own in this test, so an empty command of the
        // same type is created first and then filled by Serialize.
        VSmartPtr<Action> spLoaded = static_cast<Action*>(action.GetTypeId()->CreateInstance());
        // An archive built from bytes is the loading kind, which makes the same Serialize read
        // where it wrote before.
        VArchive in(archived);
        spLoaded->Serialize(in);
        EXPECT_FALSE(in.IsFailed());
        EXPECT_EQ(in.GetBytesLeft(), 0u);
        // Compares only what the archive holds; fields it leaves out, such as attack's GUID lists,
        // aren't covered by this step.
        EXPECT_EQ(SerializedBytes(*spLoaded), archived);
    }
}
