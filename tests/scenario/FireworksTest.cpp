// Fireworks: the spawn table, marker roles, bursts from emitters at receivers, explosions at
// generators, the same show from the same seed, and the save record.

#include "../entities/EntityTestSupport.h"

#include "nimbral/FrameworkCallbacks.h"
#include "scenario/FireworksManager.h"
#include "scenario/MapMarkerManager.h"
#include "vision/VArchive.h"
#include "vision/VisError.h"
#include "vision/VisionEngine.h"

#include <string>
#include <vector>

using namespace TorvaneBase;

namespace
{
// Records each launch as one line of text: the class, the start x and y, the target x, y and z,
// then height and speed with three decimals. The tests match the start of these lines, parse them
// with sscanf or compare them whole, so a change of format has to be made there too.
const char* const LAUNCHER = R"(
function ShootProjectile(class, from, to, height, speed)
    Record(string.format("%s %g,%g %g,%g,%g %.3f %.3f", class, from.x, from.y, to.x, to.y, to.z, height, speed))
end
)";

// Drives the FireworksManager singleton through whole shows. SetUp writes the launcher script and
// the definitions and then calls Init, StartShow places markers and gives them roles, and RunShow
// steps the ticks and collects what the launcher recorded. The manager and the markers outlive a
// test, so TearDown ends the game and clears both.
class FireworksTest : public EntityTest::EntityFixture
{
protected:
    void SetUp() override
    {
        EntityFixture::SetUp();
        Write("scripts/projectiles/projectile_launcher.lua", LAUNCHER);
        // Defines the entity class "Boom" that the explosion below names. Without a definition an
        // explosion creates no entity.
        Write("definitions/fx.xml",
              R"(<definitions type="GenericEntityDefinition"><boom name="Boom"/></definitions>)");
        GameEntityManager::sm_singleton.LoadDefinitions("definitions/fx.xml");
        // "single" has equal bounds for its interval and preparation, which makes its firing ticks
        // predictable, while "burst" has real ranges. Their spawn rates of 1 and 3 give the 4.0
        // total that the spawn table test expects.
        WriteDefinitions(R"(<projectile name="single" className="Rocket" spawnFrequencyRate="1" minSpeed="100"
                maxSpeed="300" heightMultiplier="2" maxSuccessiveShots="1" minSuccessiveShotInterval="5"
                maxSuccessiveShotInterval="5" minFramesToPrepare="10" maxFramesToPrepare="10"
                radiusOfTargetedArea="50"/>
            <projectile name="burst" className="Fountain" spawnFrequencyRate="3" minSpeed="50" maxSpeed="50"
                heightMultiplier="1" maxSuccessiveShots="4" minSuccessiveShotInterval="2"
                maxSuccessiveShotInterval="6" minFramesToPrepare="3" maxFramesToPrepare="20"
                radiusOfTargetedArea="0"/>)",
                         R"(<explosion className="Boom" minFramesToPrepare="8" maxFramesToPrepare="8"
                radiusOfTargetedArea="100"/>)");
        // Init comes after the files are written, as the definitions have to be on disk when they
        // are loaded.
        ASSERT_TRUE(Fireworks().Init());
    }
    void TearDown() override
    {
        Fireworks().OnGameEnd();
        Fireworks().DeInit();
        MapMarkerManager::sm_singleton.RemoveAllMarkers();
        EntityFixture::TearDown();
    }

    void WriteDefinitions(const std::string& sProjectiles, const std::string& sExplosions)
    {
        // Replaces the whole file, so a test can write its own definitions and load them again
        // with LoadDefinitions.
        Write("Definitions/Fireworks.xml", "<fireworks><projectiles>" + sProjectiles +
                                               "</projectiles><explosions>" + sExplosions +
                                               "</explosions></fireworks>");
    }

    static FireworksManager& Fireworks() { return FireworksManager::sm_singleton; }

    static void PlaceMarker(int32_t iID, const VisVector_cl& vPosition)
    {
        MapMarkerManager::sm_singleton.GetMarker(iID, true)->m_vPosition = vPosition;
    }

    // One simulation tick as the framework runs it: generators reseeded from the tick, then the
    // tick's callbacks.
    static void RunTick(uint32_t iTick)
    {
        // The order matters: the seed is taken from the current tick, so the tick is set first,
        // and the callbacks run last so that their draws come from the new seed. A given tick
        // therefore draws the same numbers in every run.
        Nimbral::SimulationManager::Instance().SetCurrentTick(iTick);
        GameFramework::Instance().SyncRandomSeed();
        Nimbral::FrameworkCallbacks::OnSimulationTick.TriggerCallbacks();
    }

    // Lines recorded by the launcher, each prefixed with its tick.
    static std::vector<std::string> RunShow(uint32_t iFirst, uint32_t iLast)
    {
        std::vector<std::string> shots;
        for (uint32_t t = iFirst; t <= iLast; ++t)
        {
            // Clearing before each tick means that what is recorded afterwards belongs to tick t
            // alone and can carry its number. The last tick is included in the range.
            EntityTest::Recorded().clear();
            RunTick(t);
            for (const std::string& s : EntityTest::Recorded())
                shots.push_back(std::to_string(t) + " " + s);
        }
        return shots;
    }

    void StartShow(const std::vector<const char*>& projectiles)
    {
        Fireworks().OnGameStart();
        PlaceMarker(1, VisVector_cl(0, 0, 0));
        // Receiver 2 is 5000 away from the emitter at the origin (3000, 4000, 5000) and receiver 3
        // is 3000 away. The aiming test relies on the 5000 for its height bounds.
        PlaceMarker(2, VisVector_cl(3000, 4000, 0));
        PlaceMarker(3, VisVector_cl(-3000, 0, 0));
        Fireworks().SetMarkerAsFireEmitter(1);
        Fireworks().SetMarkerAsFireReceiver(2);
        Fireworks().SetMarkerAsFireReceiver(3);
        for (const char* szName : projectiles)
            Fireworks().AddProjectile(szName, true);
        // The show is switched on last, when the markers, their roles and the projectile types are
        // all in place.
        Fireworks().SetRunning(true);
    }

    Nimbral::ScopedSimulationTick m_Tick;
};
} // namespace

TEST_F(FireworksTest, SpawnTableSharesAndChoices)
{
    Fireworks().AddProjectile("single", false);
    EXPECT_TRUE(Fireworks().GetSpawnTable().empty()) << "not rebuilt until asked";
    Fireworks().AddProjectile("burst", true);
    // A name already active and a name without a definition are both ignored, so the list keeps
    // two entries in the order they were added. The rebuild asked for with "burst" also picks up
    // "single".
    Fireworks().AddProjectile("burst", true);
    Fireworks().AddProjectile("unknown", true);
    EXPECT_EQ(Fireworks().GetActiveNames(), (std::vector<std::string>{"single", "burst"}));
    const auto& table = Fireworks().GetSpawnTable();
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(Fireworks().GetSpawnTotal(), 4.0f);
    // Each share is the running sum of spawn rates over the total: 1 / 4 = 0.25, then (1 + 3) / 4
    // = 1.
    EXPECT_EQ(table[0].m_fCumulativeShare, 0.25f);
    EXPECT_EQ(table[1].m_fCumulativeShare, 1.0f);
    struct Case
    {
        float m_fR;
        int32_t m_iChosen;
    };
    // The choice is the first entry whose cumulative share is greater than the number. So 0.2
    // gives entry 0, while 0.25 is not below 0.25 and gives entry 1. From 1.0 on no entry
    // qualifies and the result is -1; a negative number falls to the first entry.
    const Case cases[] = {{-0.5f, 0}, {0.0f, 0}, {0.2f, 0}, {0.25f, 1}, {0.99f, 1}, {1.0f, -1}, {2.0f, -1}};
    for (const Case& c : cases)
        EXPECT_EQ(Fireworks().ChooseProjectile(c.m_fR), c.m_iChosen) << c.m_fR;
    Fireworks().ResetProjectiles();
    EXPECT_EQ(Fireworks().ChooseProjectile(0.0f), -1);
}

TEST_F(FireworksTest, MarkerRoles)
{
    Fireworks().SetMarkerAsFireEmitter(4);
    EXPECT_EQ(Fireworks().GetMarkerState(4), FIREWORKS_FIRE_EMITTER);
    // A marker is either an emitter or a receiver, so giving it the second role takes it out of
    // the first list.
    Fireworks().SetMarker(4, FIREWORKS_FIRE_RECEIVER);
    EXPECT_EQ(Fireworks().GetMarkerState(4), FIREWORKS_FIRE_RECEIVER);
    EXPECT_TRUE(Fireworks().GetEmitters().empty());
    // 7 is not a known role and counts as none, which also removes the marker from the receivers.
    Fireworks().SetMarker(4, 7);
    EXPECT_EQ(Fireworks().GetMarkerState(4), FIREWORKS_NONE);
    EXPECT_TRUE(Fireworks().GetReceivers().empty());

    Fireworks().SetMarkerAsExplosionGenerator(5, true);
    EXPECT_TRUE(Fireworks().IsMarkerSetAsExplosionGenerator(5));
    Fireworks().SetMarkerAsExplosionGenerator(5, false);
    EXPECT_FALSE(Fireworks().IsMarkerSetAsExplosionGenerator(5));
}

TEST_F(FireworksTest, AnEmitterWithoutReceiversPicksATypeAndRetriesEveryTick)
{
    StartShow({"single"});
    // Removes both receivers that StartShow set up; the emitter and the active type stay.
    Fireworks().ResetFireReceivers();
    // Counted from a reseed, as each tick's draws are: what an earlier test drew does not count.
    GameFramework::Instance().SyncRandomSeed();
    const uint64_t iDraws = GameFramework::Instance().GetGameplayRNG().GetDrawCount();
    for (uint32_t t = 100; t < 105; ++t)
    {
        RunTick(t);
        const FireworksManager::EmitterState_s& emitter = Fireworks().GetEmitters().at(1);
        // The type is already chosen, but -1 shots and a next tick of 0 show that no burst was set
        // up, so the emitter is due again on the following tick.
        EXPECT_EQ(emitter.m_iProjectileIndex, 0);
        EXPECT_EQ(emitter.m_iShotsLeft, -1);
        EXPECT_EQ(emitter.m_iNextTick, 0u);
    }
    // The type was picked although this generator's count did not move, so that choice does not
    // draw from it.
    EXPECT_EQ(GameFramework::Instance().GetGameplayRNG().GetDrawCount(), iDraws) << "no burst, no draw";
}

// Single shots, each followed by a fixed preparation time: a shot every 10 ticks, and the
// equal interval bounds draw nothing for the interval.
TEST_F(FireworksTest, SingleShotTypeFiresOnEveryPreparedTick)
{
    StartShow({"single"});
    // The emitter prepares at tick 100 and fires 10 ticks later, then prepares again: shots at
    // 110, 120 and 130. The next would come at 140, after the end of the range.
    const std::vector<std::string> shots = RunShow(100, 131);
    ASSERT_EQ(shots.size(), 3u);
    for (size_t i = 0; i < shots.size(); ++i)
    {
        // rfind with position 0 can only match at the start, so this tests the prefix, for example
        // "110 Rocket 0,0 " for the first shot.
        EXPECT_EQ(shots[i].rfind(std::to_string(110 + 10 * i) + " Rocket 0,0 ", 0), 0u) << shots[i];
    }
    EXPECT_EQ(Fireworks().GetEmitters().at(1).m_iShotsLeft, 1) << "the next single shot is prepared";
}

// The target lies within the radius of the receiver, the arc and speed within the type's
// bounds: height 2 x (0.2..0.4) x 5000 for the receiver 5000 away.
TEST_F(FireworksTest, ShotsAimAroundTheReceiverWithinTheTypeBounds)
{
    StartShow({"single"});
    // Leaves receiver 2 as the only target, so each shot can be checked against one position and
    // one distance.
    Fireworks().ResetMarker(3);
    for (const std::string& shot : RunShow(100, 160))
    {
        float fx = 0, fy = 0, tx = 0, ty = 0, tz = 0, h = 0, s = 0;
        char szClass[32] = {};
        unsigned t = 0;
        // All nine fields must be read, or the checks below would run on the zeros set above. The
        // width 31 leaves room for the terminator in szClass.
        ASSERT_EQ(std::sscanf(shot.c_str(), "%u %31s %g,%g %g,%g,%g %g %g", &t, szClass, &fx, &fy, &tx, &ty,
                              &tz, &h, &s),
                  9)
            << shot;
        // A target within 50 of the receiver cannot be more than 50 off on either axis, so each
        // axis is checked by itself.
        EXPECT_LE(std::abs(tx - 3000.0f), 50.0f);
        EXPECT_LE(std::abs(ty - 4000.0f), 50.0f);
        EXPECT_GE(h, 2000.0f);
        EXPECT_LE(h, 4000.0f);
        EXPECT_GE(s, 100.0f);
        EXPECT_LE(s, 300.0f);
    }
}

TEST_F(FireworksTest, TwoRunsFromOneSeedLaunchTheSameShow)
{
    StartShow({"single", "burst"});
    const std::vector<std::string> first = RunShow(1000, 1400);
    // Ends the first game so that the second show starts without the old emitter state. Both runs
    // then cover the same ticks and so use the same seeds.
    Fireworks().OnGameEnd();
    StartShow({"single", "burst"});
    const std::vector<std::string> second = RunShow(1000, 1400);
    // Guards the comparison below, which two empty shows would also pass.
    EXPECT_GT(first.size(), 20u);
    EXPECT_EQ(first, second);
}

TEST_F(FireworksTest, StoppingKeepsTheBurstWhereItStood)
{
    StartShow({"burst"});
    RunShow(100, 140);
    Fireworks().SetRunning(false);
    // Holds a copy of the emitter state, so the ticks run below cannot change what it is compared
    // with.
    const auto before = Fireworks().GetEmitters().at(1);
    // The tick callbacks still run here, far past the longest preparation time of 20 ticks, so an
    // emitter that was still being served would have fired.
    EXPECT_TRUE(RunShow(141, 400).empty());
    const auto after = Fireworks().GetEmitters().at(1);
    EXPECT_EQ(after.m_iNextTick, before.m_iNextTick);
    EXPECT_EQ(after.m_iShotsLeft, before.m_iShotsLeft);
}

TEST_F(FireworksTest, GeneratorsCreateExplosionsAroundTheirMarker)
{
    Fireworks().OnGameStart();
    PlaceMarker(8, VisVector_cl(500, 500, 20));
    Fireworks().SetMarkerAsExplosionGenerator(8, true);
    Fireworks().SetMarkerAsExplosionGenerator(9, true); // no marker: skipped
    Fireworks().SetRunning(true);
    const int iBefore = Nimbral::EntityManager::Instance().GetEntityCount();
    // The show is running and the generator is due, so only the explosion switch holds it back.
    RunTick(50);
    EXPECT_EQ(Nimbral::EntityManager::Instance().GetEntityCount(), iBefore) << "explosions are off";
    Fireworks().EnableExplosions(true);
    RunTick(51);
    EXPECT_EQ(Nimbral::EntityManager::Instance().GetEntityCount(), iBefore + 1);
    // A new generator starts at 0 and is due at once. It explodes at tick 51 and is set to 51 + 8
    // = 59.
    EXPECT_EQ(Fireworks().GetGenerators().at(8), 59);
    // Without a marker there is no place to explode, and the generator's next tick is left at 0.
    EXPECT_EQ(Fireworks().GetGenerators().at(9), 0);
    // 58 is still before the scheduled tick. The explosion comes at 59 itself, so a generator is
    // due when the current tick reaches its value.
    RunTick(58);
    EXPECT_EQ(Nimbral::EntityManager::Instance().GetEntityCount(), iBefore + 1);
    RunTick(59);
    EXPECT_EQ(Nimbral::EntityManager::Instance().GetEntityCount(), iBefore + 2);
}

TEST_F(FireworksTest, AnExplosionWithoutDefinitionStillSchedulesTheNext)
{
    WriteDefinitions("", R"(<explosion className="Nothing" minFramesToPrepare="4" maxFramesToPrepare="4"/>)");
    // SetUp has already loaded the usual definitions, so the file written above only takes effect
    // when it is loaded again.
    ASSERT_TRUE(Fireworks().LoadDefinitions());
    Fireworks().OnGameStart();
    PlaceMarker(8, VisVector_cl());
    Fireworks().SetMarkerAsExplosionGenerator(8, true);
    Fireworks().SetRunning(true);
    Fireworks().EnableExplosions(true);
    const int iBefore = Nimbral::EntityManager::Instance().GetEntityCount();
    RunTick(10);
    EXPECT_EQ(Nimbral::EntityManager::Instance().GetEntityCount(), iBefore);
    // No entity was created, yet the preparation time is still added: 10 + 4 = 14. A bad class
    // name is thus not tried again on every tick.
    EXPECT_EQ(Fireworks().GetGenerators().at(8), 14);
}

TEST_F(FireworksTest, GameEndStopsAndResetsTheShow)
{
    StartShow({"single"});
    Fireworks().EnableExplosions(true);
    ASSERT_NE(Fireworks().GetLauncher(), nullptr);
    EXPECT_TRUE(Nimbral::FrameworkCallbacks::OnSimulationTick.IsRegistered(&Fireworks()));
    // Goes through the framework's callback instead of calling OnGameEnd, so the test also covers
    // that the manager has joined it.
    Nimbral::FrameworkCallbacks::OnGameUnloaded.TriggerCallbacks();
    EXPECT_FALSE(Fireworks().IsRunning());
    EXPECT_FALSE(Fireworks().AreExplosionsEnabled());
    EXPECT_TRUE(Fireworks().GetEmitters().empty());
    EXPECT_TRUE(Fireworks().GetReceivers().empty());
    EXPECT_TRUE(Fireworks().GetActiveNames().empty());
    EXPECT_EQ(Fireworks().GetLauncher(), nullptr);
    EXPECT_FALSE(Nimbral::FrameworkCallbacks::OnSimulationTick.IsRegistered(&Fireworks()));
    // The manager leaves the tick callback at game end but stays joined to the game callbacks, so
    // the next game gives it a launcher again.
    Nimbral::FrameworkCallbacks::OnGameLoaded.TriggerCallbacks();
    EXPECT_NE(Fireworks().GetLauncher(), nullptr);
}

// The game start and end reach the manager outside the framework's tool mode only; the engine's
// editor flag alone changes nothing.
TEST_F(FireworksTest, TheGameCallbacksAreJoinedOutsideTheToolModeOnly)
{
    for (const auto& [bToolMode, bJoined] : std::vector<std::pair<bool, bool>>{{false, true}, {true, false}})
    {
        // SetUp has already initialised the manager outside tool mode. Whether it joins is settled
        // in Init, so it has to be taken down and set up again under each mode.
        Fireworks().DeInit();
        // The editor flag is on in both passes, so only the tool mode can account for the
        // different results.
        Vision::Editor.SetInEditor(true, 0);
        GameFramework::Instance().SetReducedMode(bToolMode);
        ASSERT_TRUE(Fireworks().Init());
        EXPECT_EQ(bJoined, Nimbral::FrameworkCallbacks::OnGameLoaded.IsRegistered(&Fireworks())) << bToolMode;
        EXPECT_EQ(bJoined, Nimbral::FrameworkCallbacks::OnGameUnloaded.IsRegistered(&Fireworks()))
            << bToolMode;
    }
    // Both flags are global, and the last pass leaves the tool mode on, so they are put back
    // before TearDown and later tests.
    Vision::Editor.SetInEditor(false, 0);
    GameFramework::Instance().SetReducedMode(false);
}

TEST_F(FireworksTest, RecordRoundTripAddsToTheTablesHeld)
{
    StartShow({"burst", "single"});
    Fireworks().SetMarkerAsExplosionGenerator(8, true);
    Fireworks().EnableExplosions(true);
    RunShow(100, 120);
    VArchive out;
    Fireworks().OnSerialize(out);
    // Copied before the reset below clears the emitters.
    const auto saved = Fireworks().GetEmitters().at(1);

    Fireworks().ResetAllParameters();
    // Both switches are turned off by hand, so finding them on after loading proves that they came
    // from the record.
    Fireworks().SetRunning(false);
    Fireworks().EnableExplosions(false);
    // Set after saving, so the record does not know generator 7. It can only be found after
    // loading if reading leaves existing entries in place.
    Fireworks().SetMarkerAsExplosionGenerator(7, true);
    VArchive in(out.GetBuffer());
    Fireworks().OnSerialize(in);
    ASSERT_TRUE(in.Close());
    const auto loaded = Fireworks().GetEmitters().at(1);
    EXPECT_EQ(loaded.m_iProjectileIndex, saved.m_iProjectileIndex);
    EXPECT_EQ(loaded.m_iNextTick, saved.m_iNextTick);
    EXPECT_EQ(loaded.m_iShotsLeft, saved.m_iShotsLeft);
    EXPECT_EQ(loaded.m_iReceiverID, saved.m_iReceiverID);
    EXPECT_EQ(Fireworks().GetReceivers(), (std::vector<int32_t>{2, 3}));
    EXPECT_EQ(Fireworks().GetActiveNames(), (std::vector<std::string>{"burst", "single"}));
    EXPECT_EQ(Fireworks().GetSpawnTable().size(), 2u) << "rebuilt after the names";
    EXPECT_TRUE(Fireworks().IsMarkerSetAsExplosionGenerator(7)) << "added to, not replaced";
    EXPECT_TRUE(Fireworks().IsMarkerSetAsExplosionGenerator(8));
    EXPECT_TRUE(Fireworks().IsRunning());
    EXPECT_TRUE(Fireworks().AreExplosionsEnabled());
}

// Version 1 has no running flag: loading leaves it as it was. Nested records of version 0
// end at once with the new values.
TEST_F(FireworksTest, OlderRecordsReadWithTheirGates)
{
    for (bool bRunning : {false, true})
    {
        SCOPED_TRACE(bRunning);
        Fireworks().ResetAllParameters();
        Fireworks().SetRunning(bRunning);
        VArchive out;
        // In order: version 1, one emitter (ID 6 with a nested version 0), no receivers, no names,
        // one generator (ID 3 with a nested version 0) and the explosions flag.
        out << int32_t(1) << uint32_t(1) << int32_t(6) << int32_t(0) << uint32_t(0) << uint32_t(0)
            << uint32_t(1) << int32_t(3) << int32_t(0) << true;
        VArchive in(out.GetBuffer());
        Fireworks().OnSerialize(in);
        ASSERT_TRUE(in.Close());
        // Nothing may remain unread: a field read or skipped under the wrong version would leave
        // bytes over or run past the end.
        EXPECT_EQ(in.GetBytesLeft(), 0u);
        EXPECT_EQ(Fireworks().IsRunning(), bRunning);
        const auto& emitter = Fireworks().GetEmitters().at(6);
        // The nested record holds only its version, so the emitter has the values of a new one: no
        // type, no burst and no receiver.
        EXPECT_EQ(emitter.m_iProjectileIndex, -1);
        EXPECT_EQ(emitter.m_iShotsLeft, -1);
        EXPECT_EQ(emitter.m_iReceiverID, -1);
        EXPECT_EQ(Fireworks().GetGenerators().at(3), 0);
        EXPECT_TRUE(Fireworks().AreExplosionsEnabled());
    }
}

// Each count is checked against the bytes left: a receiver count one above what the bytes hold
// fails the archive.
TEST_F(FireworksTest, RecordCountsAreCheckedAgainstTheBytesLeft)
{
    for (uint32_t iReceivers : {2u, 3u})
    {
        SCOPED_TRACE(iReceivers);
        // Reading adds to the lists already held, so the two receivers of the first pass would
        // spoil the count of the second.
        Fireworks().ResetAllParameters();
        VArchive out;
        // After the emitter count of 0 come 8 bytes of receiver IDs. A count of 2 needs just these
        // 8, while 3 would need 12 and is refused before any ID is read.
        out << int32_t(2) << uint32_t(0) << iReceivers << int32_t(4) << int32_t(5);
        VArchive in(out.GetBuffer());
        Fireworks().OnSerialize(in);
        // The first pass fails as well, because the record stops right after the receivers. The
        // number of receivers held tells the two failures apart: 2 were read before the end, or
        // none at all.
        EXPECT_TRUE(in.IsFailed());
        EXPECT_EQ(Fireworks().GetReceivers().size(), iReceivers == 2 ? 2u : 0u);
    }
}
