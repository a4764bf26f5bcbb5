/*
 * Checks the commands for script parameters, chat and taunts in the two forms they travel in, the
 * packed record and the archive, and then what running them does. PackRoundTrip and
 * ArchiveRoundTrip hand back a new command whose fields are compared with the original; Run
 * executes one for a given issuer, and Recorded collects what reached the scripts. Targets are
 * written as identifiers and looked up again on reading, so several tests remove a target between
 * writing and running. Recorded keeps growing until it is cleared, which is why tests clear it
 * between steps.
 */
#include "GameCommandSupport.h"

#include "commands/ChatAction.h"
#include "commands/ScriptParameterAction.h"
#include "commands/TauntAction.h"

using namespace TorvaneBase;
using namespace CommandTest;

namespace
{
using Strings = std::vector<std::string>;
using ScriptChatTauntTest = GameCommandFixture;
} // namespace

// An estate travels as its class and ID, an entity as its class and GUID, anything else as its
// class name alone, arriving without target.
TEST_F(ScriptChatTauntTest, ScriptParameterTargetsTravelByClassAndID)
{
    GameEntity* pFarm = Place("Farm", 400, 400, m_Estates[0]);
    VSmartPtr<ScriptParameterAction> spEstate = new ScriptParameterAction(m_Estates[1], "morale", 2.5f);
    VSmartPtr<ScriptParameterAction> spEntity = new ScriptParameterAction(pFarm, "speed", -1.0f);
    VSmartPtr<ScriptParameterAction> spOther = new ScriptParameterAction(m_pP3, "x", 1.0f);
    // "morale" 7 + float 4 + "Estate" 7 + 4; "speed" 6 + 4 + "GameEntity" 11 + 8; "x" 2 + 4 + "Player" 7.
    EXPECT_EQ(Packed(*spEstate).size(), 10u + 22);
    // Each name counts its characters and a terminating zero: "speed" 6, the float 4, "GameEntity"
    // 11 and the GUID 8 give 29. The 10 bytes added to each sum are the part that stands before a
    // command's own fields.
    EXPECT_EQ(Packed(*spEntity).size(), 10u + 29);
    EXPECT_EQ(Packed(*spOther).size(), 10u + 13);
    for (VSmartPtr<ScriptParameterAction> sp : {PackRoundTrip(*spEstate), ArchiveRoundTrip(*spEstate)})
    {
        ASSERT_TRUE(sp);
        // The same object is expected, not an equal copy: the ID is resolved to the estate that
        // lives in the game.
        EXPECT_EQ(sp->GetTarget(), m_Estates[1]);
        EXPECT_EQ(sp->GetParameterName(), "morale");
        EXPECT_EQ(sp->GetValue(), 2.5f);
    }
    for (VSmartPtr<ScriptParameterAction> sp : {PackRoundTrip(*spEntity), ArchiveRoundTrip(*spEntity)})
        EXPECT_TRUE(sp && sp->GetTarget() == pFarm);
    VSmartPtr<ScriptParameterAction> spOtherRead = PackRoundTrip(*spOther);
    ASSERT_TRUE(spOtherRead);
    // The record names only the class Player, which is not enough to find the object, yet it is
    // still read as a valid command.
    EXPECT_EQ(spOtherRead->GetTarget(), nullptr);
    EXPECT_EQ(spEstate->GetDebugText(), VString("Script parameter 'morale' changed to 2.500000"));

    Run(new ScriptParameterAction(m_Estates[1], "morale", 2.5f), m_pP2);
    Run(new ScriptParameterAction(pFarm, "speed", -1.0f), m_pP2);
    Run(new ScriptParameterAction(m_pP3, "x", 1.0f), m_pP2); // no script instance: nothing
    EXPECT_EQ(Recorded(), (Strings{"estate morale 2.50", "entity speed -1.00"}));

    // The entity gone while the command waits: nothing.
    Recorded().clear();
    // Built while the farm still exists, so the command itself has to notice at run time that its
    // target has gone.
    VSmartPtr<ScriptParameterAction> spLate = new ScriptParameterAction(pFarm, "speed", 3.0f);
    {
        // The removal happens within a simulation tick, and the entity is freed right away. The
        // braces end that tick before the command runs.
        Nimbral::ScopedSimulationTick tick;
        GameEntityManager::sm_singleton.Remove(pFarm, true, 0, false);
        Nimbral::EntityManager::Instance().FreeRemovedEntities();
    }
    Run(spLate, m_pP2);
    EXPECT_TRUE(Recorded().empty());
}

// A copy received after its estate or entity went keeps the name it arrived with: packed again
// (the history of a network game, a replay) it is the same record, which the reader takes, and
// it still does nothing when it runs.
TEST_F(ScriptChatTauntTest, AScriptParameterCommandWhoseTargetIsGonePacksAsItArrived)
{
    GameEntity* pFarm = Place("Farm", 400, 400, m_Estates[0]);
    // The smart pointer keeps the estate object alive after RemoveEstate; what fails afterwards is
    // the lookup of its ID.
    VSmartPtr<Estate> spLost = EstateManager::sm_instance.CreateEstate();
    VSmartPtr<ScriptParameterAction> spToEntity = new ScriptParameterAction(pFarm, "speed", 3.0f);
    VSmartPtr<ScriptParameterAction> spToEstate = new ScriptParameterAction(spLost, "morale", 1.0f);
    // Both records are packed while their targets exist, so they hold real identifiers that name
    // nothing by the time they are read.
    const std::vector<uint8_t> entityBytes = Packed(*spToEntity);
    const std::vector<uint8_t> estateBytes = Packed(*spToEstate);
    {
        Nimbral::ScopedSimulationTick tick;
        GameEntityManager::sm_singleton.Remove(pFarm, true, 0, false);
        Nimbral::EntityManager::Instance().FreeRemovedEntities();
        EstateManager::sm_instance.RemoveEstate(spLost);
    }
    for (const std::vector<uint8_t>* pBytes : {&entityBytes, &estateBytes})
    {
        PacketBuffer received;
        received.CopyFrom(pBytes->data(), static_cast<int32_t>(pBytes->size()));
        VSmartPtr<Action> spRead = Action::ReadRecord(received);
        ASSERT_TRUE(spRead);
        auto* pRead = static_cast<ScriptParameterAction*>(spRead.GetPtr());
        EXPECT_EQ(pRead->GetTarget(), nullptr);
        // With the target null, the class name and the ID can't be taken from it. The command has
        // to keep them as they arrived, or the repacked bytes would differ.
        EXPECT_EQ(Packed(*pRead), *pBytes);
        VSmartPtr<ScriptParameterAction> spAgain = PackRoundTrip(*pRead);
        ASSERT_TRUE(spAgain);
        EXPECT_EQ(spAgain->GetParameterName(), pRead->GetParameterName());
        Recorded().clear();
        Run(spAgain, m_pP2);
        EXPECT_TRUE(Recorded().empty());
    }
}

TEST_F(ScriptChatTauntTest, ChatRoundTripsAndDebugText)
{
    // Holds characters that are easily changed on the way: quotes, closing brackets, and a
    // backslash followed by the letter n, which must not turn into a line break.
    const std::string sText = "say \"hi\" \\n ]] end";
    VSmartPtr<ChatAction> spChat = new ChatAction(sText.c_str(), true);
    spChat->SetIssuer(m_pP2);
    for (VSmartPtr<ChatAction> sp : {PackRoundTrip(*spChat), ArchiveRoundTrip(*spChat)})
    {
        ASSERT_TRUE(sp);
        EXPECT_EQ(sp->GetText(), sText);
        EXPECT_TRUE(sp->IsAlliesOnly());
        EXPECT_EQ(sp->GetIssuer(), m_pP2);
    }
    EXPECT_EQ(spChat->GetDebugText(), VString(("Chat action - [Brun]: [allies] " + sText).c_str()));
    VSmartPtr<ChatAction> spAll = new ChatAction("hello", false);
    spAll->SetIssuer(m_pP1);
    // The mark for allies stands between two spaces and is empty here, which is why two spaces
    // follow the colon.
    EXPECT_EQ(spAll->GetDebugText(), VString("Chat action - [Alda]:  hello"));

    // The longest text a record may carry is taken, one character more refuses the record.
    for (size_t iLength : {ChatAction::MAX_TEXT_LENGTH, ChatAction::MAX_TEXT_LENGTH + 1})
    {
        // The command is built and packed at both lengths; the limit is checked where ReadRecord
        // takes the bytes in, and it returns null for the longer one.
        VSmartPtr<ChatAction> spLong = new ChatAction(std::string(iLength, 'a').c_str(), false);
        const std::vector<uint8_t> bytes = Packed(*spLong);
        PacketBuffer buffer;
        buffer.CopyFrom(bytes.data(), static_cast<int32_t>(bytes.size()));
        EXPECT_EQ(static_cast<bool>(Action::ReadRecord(buffer)), iLength == ChatAction::MAX_TEXT_LENGTH);
    }
}

// Player 1 is local; players 1 and 2 are allies, player 3 stands alone. The text reaches the
// display as a value, quotes, backslashes and brackets unchanged.
TEST_F(ScriptChatTauntTest, ChatReachesTheDisplayOfWhoMaySeeIt)
{
    const std::string sText = "it's \"done\" \\ ]] ) end --";
    struct Case
    {
        uint32_t m_iIssuer;
        bool m_bAlliesOnly;
        bool m_bShown;
    };
    // Allies-only text is shown for the local player and the ally, and withheld when player 3
    // sends it. The last case shows that the same player is heard when the text goes to all.
    const Case cases[] = {{1, true, true}, {2, true, true}, {3, true, false}, {3, false, true}};
    for (const Case& c : cases)
    {
        Recorded().clear();
        Run(new ChatAction(sText.c_str(), c.m_bAlliesOnly),
            PlayerManager::sm_singleton.GetPlayerFromID(c.m_iIssuer));
        EXPECT_EQ(Recorded().size(), c.m_bShown ? 1u : 0u) << c.m_iIssuer << " " << c.m_bAlliesOnly;
    }
    // Checks what the last case recorded, the only one left since each round clears the list. A
    // new case at the end of the table would change the expected name and colour.
    EXPECT_EQ(Recorded(), Strings{"chat Cole|ff0000|" + sText});
    Recorded().clear();
    // Without an issuer there is no name or colour to show, so even a text for everyone is
    // dropped.
    Run(new ChatAction("nobody", false), nullptr);
    EXPECT_TRUE(Recorded().empty());
}

TEST_F(ScriptChatTauntTest, TauntRoundTripsAndReachesItsScript)
{
    VSmartPtr<TauntAction> spTaunt = new TauntAction(3);
    // The taunt's only field of its own is its ID, 4 bytes.
    EXPECT_EQ(Packed(*spTaunt).size(), 10u + 4);
    for (VSmartPtr<TauntAction> sp : {PackRoundTrip(*spTaunt), ArchiveRoundTrip(*spTaunt)})
        EXPECT_TRUE(sp && sp->GetTauntID() == 3);
    EXPECT_EQ(spTaunt->GetDebugText(), VString("Taunt 3"));
    Run(new TauntAction(3), m_pP3);
    // Neither the negative ID nor the missing issuer stops a taunt: the ID goes to the script as
    // it is, where a chat text without issuer is dropped.
    Run(new TauntAction(-1), nullptr);
    EXPECT_EQ(Recorded(), (Strings{"taunt 3", "taunt -1"}));
}
