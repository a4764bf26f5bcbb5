/*
 * Checks that a game written by Save and read by LoadGame returns with the same entities, estates,
 * groups, script state and light emitters. The fixture starts the framework on temporary
 * directories, and MakeGame builds a world of two players and five entities. A test then saves,
 * unloads the world, loads the file and compares, either through Snapshot or byte by byte against
 * a second save. Unloading removes the entities, so whatever must outlast it is kept as unique ids
 * or copied values, not as pointers. The managers are singletons shared between tests, which is
 * why TearDown unloads the world and shuts the framework down.
 */
#include "framework/GameFramework.h"

#include "TestSupport.h"

#include "entities/EntityGroup.h"
#include "entities/GameEntity.h"
#include "entities/GameEntityDefinition.h"
#include "entities/GameEntityManager.h"
#include "environment/DayManager.h"
#include "nimbral/EntityManager.h"
#include "nimbral/FileManager.h"
#include "nimbral/GameManager.h"
#include "nimbral/PropertyListComponent.h"
#include "nimbral/SimulationManager.h"
#include "players/Estate.h"
#include "players/EstateManager.h"
#include "players/PlayerManager.h"
#include "vision/VScriptComponent.h"
#include "vision/VScriptInstance.h"
#include "vision/VScriptResourceManager.h"
#include "vision/VisError.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <filesystem>
#include <fstream>
#include <map>

using namespace TorvaneBase;

namespace
{
const char* GAME_SCRIPT = R"(
function Init() return 1 end
)";

// Each entity keeps a counter and a small table in its own globals.
const char* ENTITY_SCRIPT = R"(
counter = 0
notes = {}
function SetState(self, n, text) counter = n; notes.text = text; notes.flag = true; notes[1] = n * 2 end
function GetCounter(self) return counter end
function GetText(self) return notes.text or "" end
function GetDouble(self) return notes[1] or -1 end
-- Counted in the shared globals, so the count is no part of any entity's saved state.
function OnInit(self) _G.entityInits = (_G.entityInits or 0) + 1 end
function GetInits(self) return _G.entityInits or 0 end
)";

// Hut and Tower run the same script file, so their differing counters also show that entities do
// not share script globals. Rock has no script and names no groups of its own, which covers the
// entity that has little to save.
const char* DEFINITIONS = R"(<definitions type="GenericEntityDefinition" groups="Building">
  <hut name="Hut" groups="Wooden"><scripting path="scripts/hut.lua"/></hut>
  <tower name="Tower" groups="Stone"><scripting path="scripts/hut.lua"/></tower>
  <rock name="Rock"/>
</definitions>)";

// What a loaded entity must show again.
struct Snapshot_s
{
    // Stays empty for an entity without a definition, so Snapshot needs no null case in the
    // comparison.
    std::string m_sDefinition;
    float m_fHealth = 0.0f;
    // The estate's ID plus one, with 0 for no estate. The first estate has ID 0, and without the
    // shift its members would look the same as the Rock, which belongs to none.
    uint32_t m_iEstate = 0;
    float m_fX = 0.0f;
    // Health again, but read by name through the property list, so a load that restored only one
    // of the two views would show up.
    float m_fProperty = 0.0f;
    std::string m_sNote;
    // Stays -1 for an entity without a script; the scripted ones report 10, 20, 30 and 50 after
    // MakeGame.
    int m_iCounter = -1;
    std::string m_sText;
    // Stays 0 without a script. A scripted entity whose table was lost answers -1 instead, so the
    // two cases remain distinct.
    int m_iDouble = 0;
    std::vector<std::string> m_Groups;

    // Compares the floats exactly, without tolerance, so health and position must come back from
    // the file with the very same value.
    bool operator==(const Snapshot_s&) const = default;
};

// Brings the framework up for each test and takes it down again. The temporary directories are
// members, so they outlive TearDown and are still there while the world is unloaded.
class SaveGameEntitiesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Data.Write("scripts/game.lua", GAME_SCRIPT);
        m_Data.Write("scripts/hut.lua", ENTITY_SCRIPT);
        m_Data.Write("definitions/test.xml", DEFINITIONS);
        // Both directories are set before Init and LoadDefinitions run, since the definitions are
        // then named by a path relative to the data directory.
        Nimbral::FileManager::Instance().SetDataDirectory(m_Data.Path().string());
        Nimbral::FileManager::Instance().SetUserDirectory((m_User.Path() / "user").string());
        // A fatal failure here skips the test body, but GoogleTest still calls TearDown.
        ASSERT_TRUE(GameFramework::Instance().Init(m_Params));
        GameEntityManager::sm_singleton.LoadDefinitions("definitions/test.xml");
    }
    void TearDown() override
    {
        m_Game.UnloadWorld();
        GameFramework::Instance().DeInit();
    }

    // Two players with an estate each; five entities of three definitions, their health,
    // properties and script state changed.
    void MakeGame()
    {
        ASSERT_TRUE(m_Game.LoadWorld("MapA"));
        PlayerManager& players = PlayerManager::sm_singleton;
        Player* a = players.CreatePlayer("Lord", VColorRef(255, 0, 0));
        Player* b = players.CreatePlayer("Rival", VColorRef(0, 0, 255));
        Estate* first = EstateManager::sm_instance.CreateEstate();
        Estate* second = EstateManager::sm_instance.CreateEstate();
        a->AddEstate(first);
        b->AddEstate(second);
        ASSERT_TRUE(m_Game.NewGame());

        // Lives to the end of MakeGame, so the entities are created, changed and grouped inside
        // one tick scope.
        Nimbral::ScopedSimulationTick tick;
        struct Placement_s
        {
            const char* m_szDefinition;
            float m_fX;
            Estate* m_pEstate;
        };
        const Placement_s placements[] = {
            {"Hut", 300, first}, {"Tower", 900, first}, {"Hut", 1500, second}, {"Rock", 2100, nullptr}, {"Tower", 2700, second}};
        int n = 1;
        for (const Placement_s& p : placements)
        {
            GameEntity* entity = GameEntityManager::sm_singleton.Create(p.m_szDefinition, VisVector_cl(p.m_fX, 400, 0),
                                                                        VisVector_cl(45, 0, 0));
            ASSERT_NE(entity, nullptr);
            entity->AddToWorld(p.m_pEstate);
            // Gives the five entities different health: 93, 86, 79, 72 and 65 for n from 1 to 5. A
            // mix-up between two loaded entities therefore cannot pass unnoticed.
            entity->SetHealth(100.0f - 7.0f * n, false);
            Nimbral::PropertyListComponent* list = entity->GetPropertyList();
            // This property is added at run time and is not in the definitions, so it can only
            // return from the save itself.
            list->AddProperty("m_sNote", Nimbral::PropertyListComponent::PROPERTY_STRING);
            list->SetFromString("m_sNote", ("note " + std::to_string(n)).c_str());
            if (VScriptInstance* script = entity->GetScriptInstance())
                script->CallFunction("SetState", "*is", 10 * n, ("text " + std::to_string(n)).c_str());
            ++n;
        }
        // The loop's local variable of the same name is out of scope here, so this calls the
        // method. No definition names the group "Chosen", so a load can restore this membership
        // only from the saved data.
        entity(1)->AddToGroup("Chosen");
        // Remembers ids in the estate's own order; the pointers would be of no use after the world
        // is unloaded.
        for (GameEntity* member : first->GetMembers())
            m_FirstEstateMembers.push_back(member->GetUniqueID());
    }

    // Returns the entity at position i in the manager's iteration order, with i below the entity
    // count, as nothing checks the end. Tests use the same index before and after a load, so they
    // rely on that order being the same both times.
    GameEntity* entity(size_t i) const
    {
        auto it = Nimbral::EntityManager::Instance().GetEntities().begin();
        std::advance(it, static_cast<std::ptrdiff_t>(i));
        return static_cast<GameEntity*>(it->second);
    }

    // Copies the visible state of the entities into plain values keyed by unique id. Comparing two
    // snapshots thus also compares the ids and the number of entities, and a snapshot stays valid
    // after the world is gone.
    std::map<uint64_t, Snapshot_s> Snapshot() const
    {
        std::map<uint64_t, Snapshot_s> result;
        for (const auto& [guid, base] : Nimbral::EntityManager::Instance().GetEntities())
        {
            auto* e = static_cast<GameEntity*>(base);
            Snapshot_s s;
            s.m_sDefinition = e->GetDefinition() ? e->GetDefinition()->GetName() : "";
            s.m_fHealth = e->GetHealth();
            s.m_iEstate = e->GetEstate() ? e->GetEstate()->GetID() + 1 : 0;
            s.m_fX = e->GetPosition().x;
            s.m_fProperty = e->GetPropertyList()->GetFloat("m_fHealth");
            s.m_sNote = e->GetPropertyList()->GetString("m_sNote");
            if (VScriptInstance* script = e->GetScriptInstance())
            {
                // The script is asked through its own functions, so the values come from the
                // entity's live globals and not from a copy held in C++.
                script->CallFunction("GetCounter", "*>i", &s.m_iCounter);
                script->CallFunction("GetText", "*>s", &s.m_sText);
                script->CallFunction("GetDouble", "*>i", &s.m_iDouble);
            }
            for (const VSmartPtr<EntityGroup>& group : e->GetGroups())
                s.m_Groups.push_back(group->GetName());
            result[guid] = s;
        }
        return result;
    }

    // Binary mode keeps the bytes untranslated, which the comparison and the cut positions depend
    // on. A file that cannot be opened reads as an empty string.
    static std::string Read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }

    // Equal, or the first byte where they part.
    static void ExpectSameBytes(const std::string& a, const std::string& b)
    {
        size_t i = 0;
        while (i < a.size() && i < b.size() && a[i] == b[i])
            ++i;
        // Both ends must be reached, so a file that is merely the start of the other fails too:
        // "abc" against "abcd" stops at i = 3, the end of the first but not of the second.
        EXPECT_TRUE(i == a.size() && i == b.size()) << "sizes " << a.size() << " and " << b.size()
                                                     << ", first difference at byte " << i;
    }

    std::vector<uint64_t> m_FirstEstateMembers;
    TestSupport::TempDir m_Data;
    TestSupport::TempDir m_User;
    Nimbral::FrameworkParams m_Params;
    VisLogCapture m_Log;
    Nimbral::GameManager& m_Game = Nimbral::GameManager::Instance();
};
} // namespace

TEST_F(SaveGameEntitiesTest, EntitiesComeBackWithTheirStateEstatesGroupsAndScripts)
{
    MakeGame();
    const std::map<uint64_t, Snapshot_s> before = Snapshot();
    // A fatal assertion inside MakeGame leaves only MakeGame, so this count stops the test if the
    // game was not fully built.
    ASSERT_EQ(before.size(), 5u);
    const std::string first = (m_User.Path() / "first.sgd").string();
    ASSERT_TRUE(m_Game.Save(first.c_str(), false));
    m_Game.UnloadWorld();
    EXPECT_EQ(Nimbral::EntityManager::Instance().GetEntityCount(), 0) << "the scene's entities go with the world";

    lua_State* L = VScriptResourceManager::Instance().GetMasterState();
    // Clears the shared counter, which lives in the master state and not in an entity. OnInit
    // calls made before the load would otherwise be added to the four expected below.
    lua_pushnil(L);
    lua_setglobal(L, "entityInits");
    ASSERT_TRUE(m_Game.LoadGame(first.c_str()));
    const std::map<uint64_t, Snapshot_s> after = Snapshot();
    EXPECT_EQ(before, after);

    for (size_t i = 0; i < 5; ++i)
    {
        GameEntity* e = entity(i);
        EXPECT_TRUE(e->IsRestored());
        EXPECT_TRUE(e->IsInWorld());
        EXPECT_EQ(e->GetLocation(), Location(e->GetPosition()));
        // Exactly one of each component: nothing loaded was attached a second time.
        std::map<std::string, int> kinds;
        for (const VSmartPtr<IVObjectComponent>& c : e->Components())
            ++kinds[c->GetClassName()];
        for (const auto& [name, count] : kinds)
            EXPECT_EQ(count, 1) << name;
        EXPECT_NE(e->GetScanner(), nullptr);
        if (VScriptInstance* script = e->GetScriptInstance())
        {
            int inits = -1;
            script->CallFunction("GetInits", "*>i", &inits);
            EXPECT_EQ(inits, 4) << "OnInit once for each of the four scripted entities after the load";
            // The script must point at the newly loaded entity, not at the one that was unloaded.
            EXPECT_EQ(script->GetOwner(), e);
        }
    }
    // Estates list their members again, in their order, and the groups hold the same entities.
    Estate* estate = EstateManager::sm_instance.GetEstateFromID(0);
    ASSERT_NE(estate, nullptr);
    std::vector<uint64_t> members;
    for (GameEntity* member : estate->GetMembers())
        members.push_back(member->GetUniqueID());
    EXPECT_EQ(members, m_FirstEstateMembers);
    ASSERT_EQ(members.size(), 2u);
    // Pins real values from MakeGame, 10 for n = 1 and "text 2" for n = 2. Equal snapshots alone
    // would also result if SetState had never taken effect.
    EXPECT_EQ(before.at(members[0]).m_iCounter, 10);
    EXPECT_EQ(before.at(members[1]).m_sText, "text 2");
    EntityGroup* huts = GameEntityManager::sm_singleton.FindGroup("Hut");
    ASSERT_NE(huts, nullptr);
    // The group is updated before its members are read, so the list reflects the loaded entities.
    huts->Update();
    ASSERT_EQ(huts->GetMembers().size(), 2u);
    for (const VSmartPtr<GameEntity>& hut : huts->GetMembers())
        EXPECT_EQ(hut->GetDefinition()->GetName(), "Hut");
    EntityGroup* chosen = GameEntityManager::sm_singleton.FindGroup("Chosen");
    ASSERT_NE(chosen, nullptr);
    EXPECT_TRUE(entity(1)->IsInGroup(chosen));
    EXPECT_EQ(entity(1)->GetGroupMembershipCount(), entity(1)->GetGroups().size());
}

TEST_F(SaveGameEntitiesTest, SaveLoadSaveIsByteIdenticalAndNewIdsFollowTheSavedOnes)
{
    MakeGame();
    const std::string first = (m_User.Path() / "first.sgd").string();
    const std::string second = (m_User.Path() / "second.sgd").string();
    ASSERT_TRUE(m_Game.Save(first.c_str(), false));
    Estate* estate = EstateManager::sm_instance.GetEstateFromID(1);
    uint64_t iExpected = 0;
    {
        // Creates one more entity after the save, only to learn which id the saved game would hand
        // out next. It is not in the file and goes with the unload.
        Nimbral::ScopedSimulationTick tick;
        GameEntity* fresh = GameEntityManager::sm_singleton.Create("Rock", VisVector_cl(50, 50, 0), VisVector_cl());
        fresh->AddToWorld(estate);
        iExpected = fresh->GetUniqueID();
    }
    m_Game.UnloadWorld();

    ASSERT_TRUE(m_Game.LoadGame(first.c_str()));
    // The second save has to come before the new Rock below, which would otherwise be part of it.
    ASSERT_TRUE(m_Game.Save(second.c_str(), false));
    ExpectSameBytes(Read(first), Read(second));

    // The loaded game hands out the id the saved one would have.
    Nimbral::ScopedSimulationTick tick;
    GameEntity* fresh = GameEntityManager::sm_singleton.Create("Rock", VisVector_cl(50, 50, 0), VisVector_cl());
    fresh->AddToWorld(EstateManager::sm_instance.GetEstateFromID(1));
    EXPECT_EQ(fresh->GetUniqueID(), iExpected);
}

TEST_F(SaveGameEntitiesTest, DamagedSavesLoadNothingAndFreeWhatTheyRead)
{
    MakeGame();
    const std::string good = (m_User.Path() / "good.sgd").string();
    ASSERT_TRUE(m_Game.Save(good.c_str(), false));
    m_Game.UnloadWorld();
    const std::string bytes = Read(good);
    // Cuts inside the entities, inside an estate's record and in the game's frame.
    for (size_t cut : {size_t(40), size_t(120), bytes.size() / 5, bytes.size() / 3, bytes.size() / 2,
                       bytes.size() * 4 / 5, bytes.size() - 1})
    {
        const std::filesystem::path damaged = m_User.Write("damaged.sgd", bytes.substr(0, cut));
        // Cleared for each cut, so the warning counted below belongs to this load and not to an
        // earlier one.
        m_Log.Clear();
        EXPECT_FALSE(m_Game.LoadGame(damaged.string().c_str())) << cut;
        EXPECT_FALSE(m_Game.IsWorldLoaded()) << cut;
        EXPECT_EQ(Nimbral::EntityManager::Instance().GetEntityCount(), 0) << cut;
        EXPECT_EQ(EstateManager::sm_instance.GetCount(), 0u) << cut;
        EXPECT_EQ(GameEntityManager::sm_singleton.FindGroup("Hut"), nullptr) << cut;
        EXPECT_GE(m_Log.Count(VLogLevel_e::Warning), 1u) << cut;
    }
    // The good save still loads after all that.
    ASSERT_TRUE(m_Game.LoadGame(good.c_str()));
    EXPECT_EQ(Nimbral::EntityManager::Instance().GetEntityCount(), 5);
}

// Loading pauses the script collector; what a game's scripts made is freed when the game is
// unloaded, so loading game after game without play between them never piles up script memory.
TEST_F(SaveGameEntitiesTest, UnloadingLeavesNoScriptGarbage)
{
    MakeGame();
    const std::string path = (m_User.Path() / "game.sgd").string();
    ASSERT_TRUE(m_Game.Save(path.c_str(), false));
    VScriptResourceManager& scripts = VScriptResourceManager::Instance();
    for (int i = 0; i < 3; ++i)
    {
        m_Game.UnloadWorld();
        // Measured before the forced collection and compared with the figure after it. Had the
        // unload left garbage, the full collection would shrink the second figure and the first
        // would exceed it by more than the small slack of 256.
        const size_t iAfterUnload = scripts.GetMemoryInUse();
        lua_gc(scripts.GetMasterState(), LUA_GCCOLLECT, 0);
        EXPECT_LE(iAfterUnload, scripts.GetMemoryInUse() + 256) << "unload " << i;
        ASSERT_TRUE(m_Game.LoadGame(path.c_str()));
    }
}

// The day cycle's record comes before the entities' in the save game and names its light
// emitters' entities by reference: they come back as the loaded entities.
TEST_F(SaveGameEntitiesTest, LightEmittersComeBackWithTheirEntities)
{
    MakeGame();
    DayManager& day = DayManager::ms_instance;
    // Kept as an id because the entity itself does not survive the unload.
    const uint64_t iGuid = entity(1)->GetUniqueID();
    day.AddLightEmitter(entity(1), 300, true);
    day.AddLightEmitter(entity(3), 500, false);
    const std::string path = (m_User.Path() / "lights.sgd").string();
    ASSERT_TRUE(m_Game.Save(path.c_str(), false));
    m_Game.UnloadWorld();
    EXPECT_TRUE(Nimbral::EntityManager::Instance().GetEntityCount() == 0);

    ASSERT_TRUE(m_Game.LoadGame(path.c_str()));
    ASSERT_EQ(day.GetLightEmitters().size(), 2u);
    const LightEmitter_s& first = day.GetLightEmitters()[0];
    ASSERT_NE(first.m_pEntity.Get(), nullptr);
    EXPECT_EQ(first.m_pEntity->GetUniqueID(), iGuid);
    // The emitter must refer to the very object the entity manager holds, not to a second copy
    // with the same id.
    EXPECT_EQ(first.m_pEntity.Get(), entity(1));
    EXPECT_EQ(first.m_iRadius, 300);
    EXPECT_TRUE(first.m_bOwnerOnly);
    EXPECT_FALSE(day.GetLightEmitters()[1].m_bOwnerOnly);
    // The day manager is a singleton, so the emitters are taken out again and do not reach later
    // tests. The front one is looked up anew on each pass because the removal changes the list.
    while (!day.GetLightEmitters().empty())
        day.RemoveLightEmitter(day.GetLightEmitters().front().m_pEntity.Get());
}
