// Map markers: shown by creating an entity of a marker definition, hidden on the tick their
// time runs out, and carried through the save record with that tick.

#include "../entities/EntityTestSupport.h"

#include "nimbral/FrameworkCallbacks.h"
#include "scenario/MapMarkerManager.h"
#include "vision/VArchive.h"
#include "vision/VisError.h"
#include "vision/VisionEngine.h"

using namespace TorvaneBase;

namespace
{
// Runs the marker manager on definitions read from two XML files and on a clock the test sets by
// hand. The manager is one shared object for the whole process, so SetUp fills it and TearDown
// empties it; whatever stayed behind would be seen by the next test.
class MapMarkerTest : public EntityTest::EntityFixture
{
protected:
    void SetUp() override
    {
        EntityFixture::SetUp();
        Write("definitions/markers.xml", R"(<definitions type="GenericEntityDefinition">
            <flag name="Flag"/><arrow name="Arrow"/></definitions>)");
        // The position in this list is the index SetMarkerVisible takes: 0 is Flag, 1 is Arrow, 2
        // is Ghost. No entity definition named Ghost is written above, which gives the tests an
        // entry that loads but cannot be shown.
        Write("Definitions/map_markers.xml", R"(<map_markers><map_marker entityDefinition="Flag"/>
            <map_marker entityDefinition="Arrow"/><map_marker entityDefinition="Ghost"/></map_markers>)");
        GameEntityManager::sm_singleton.LoadDefinitions("definitions/markers.xml");
        ASSERT_TRUE(Markers().LoadDefinitions());
        // The base of the hide ticks expected below. At 40 ticks a second, a marker shown here for
        // 2.5 seconds hides on 1000 + 100 = 1100.
        SetTick(1000);
    }
    void TearDown() override
    {
        Markers().RemoveAllMarkers();
        Markers().ClearDefinitions();
        // The tool mode test registers the manager itself and expects the manager to leave that
        // registration alone, so it is taken back here. The editor flag and the reduced mode are
        // global too and are put back for the next test.
        Nimbral::FrameworkCallbacks::OnSimulationTick.DeregisterCallback(&Markers());
        Vision::Editor.SetInEditor(false, 0);
        GameFramework::Instance().SetReducedMode(false);
        EntityFixture::TearDown();
    }

    static MapMarkerManager& Markers() { return MapMarkerManager::sm_singleton; }
    static void SetTick(uint32_t iTick) { Nimbral::SimulationManager::Instance().SetCurrentTick(iTick); }

    static std::vector<uint8_t> Save()
    {
        VArchive out;
        Markers().OnSerialize(out);
        return out.GetBuffer();
    }

    Nimbral::ScopedSimulationTick m_Tick;
};
} // namespace

// The second argument decides between a pure lookup, which gives null and adds nothing for an
// unknown ID, and creation with default values. The result of RemoveMarker tells whether there was
// a marker to remove.
TEST_F(MapMarkerTest, GetMarkerCreatesOnlyWhenAsked)
{
    EXPECT_EQ(Markers().GetMarker(7, false), nullptr);
    EXPECT_TRUE(Markers().GetMarkers().empty());
    MapMarker* marker = Markers().GetMarker(7, true);
    ASSERT_NE(marker, nullptr);
    EXPECT_EQ(marker->m_iID, 7);
    EXPECT_EQ(marker->m_vPosition, VisVector_cl(0, 0, 0));
    EXPECT_FALSE(marker->m_bVisible);
    EXPECT_EQ(Markers().GetMarker(7, false), marker);
    EXPECT_TRUE(Markers().RemoveMarker(7));
    EXPECT_FALSE(Markers().RemoveMarker(7));
}

TEST_F(MapMarkerTest, ShownMarkerStandsAtItsPlaceAndHidesOnItsTick)
{
    MapMarker* marker = Markers().GetMarker(3, true);
    marker->m_vPosition = VisVector_cl(100, 200, 5);
    marker->m_fOrientation = 45.0f;
    Markers().SetMarkerVisible(0, marker, 2.5f);
    ASSERT_TRUE(marker->m_bVisible);
    // Held by the test because the marker lets go of its entity when it hides, while the check for
    // the pending removal further down still needs the object.
    VSmartPtr<GameEntity> entity = marker->m_spEntity;
    ASSERT_TRUE(entity);
    EXPECT_EQ(entity->GetDefinition()->GetName(), "Flag");
    EXPECT_EQ(entity->GetPosition(), VisVector_cl(100, 200, 5));
    EXPECT_EQ(entity->GetOrientation(), VisVector_cl(45, 0, 0));
    EXPECT_EQ(marker->m_iHideTick, 1100u);

    // The limit is the hide tick itself: 1099 keeps the marker, 1100 hides it.
    SetTick(1099);
    Markers().UpdateTimeouts();
    EXPECT_TRUE(marker->m_bVisible) << "one tick early";
    SetTick(1100);
    Markers().UpdateTimeouts();
    EXPECT_FALSE(marker->m_bVisible);
    EXPECT_FALSE(marker->m_spEntity);
    EXPECT_EQ(marker->m_iHideTick, 0u);
    EXPECT_TRUE(Nimbral::EntityManager::Instance().IsPendingRemoval(entity));

    // No time, or a negative one, shows it until it is hidden.
    for (float fSeconds : {0.0f, -1.0f})
    {
        Markers().SetMarkerVisible(0, marker, fSeconds);
        EXPECT_EQ(marker->m_iHideTick, 0u);
        // A hide tick of 0 means no time-out, not a time already past, so even tick 1000000 leaves
        // the marker up.
        SetTick(1000000);
        Markers().UpdateTimeouts();
        EXPECT_TRUE(marker->m_bVisible);
    }
}

TEST_F(MapMarkerTest, ShowingAgainReplacesTheEntity)
{
    MapMarker* marker = Markers().GetMarker(1, true);
    Markers().SetMarkerVisible(0, marker, 0.0f);
    // Keeping the first entity alive means its address cannot be reused, so the pointer comparison
    // below really tells two entities apart.
    VSmartPtr<GameEntity> first = marker->m_spEntity;
    Markers().SetMarkerVisible(1, marker, 0.0f);
    EXPECT_TRUE(Nimbral::EntityManager::Instance().IsPendingRemoval(first));
    ASSERT_TRUE(marker->m_spEntity);
    EXPECT_NE(marker->m_spEntity.GetPtr(), first.GetPtr());
    EXPECT_EQ(marker->m_spEntity->GetDefinition()->GetName(), "Arrow");
}

TEST_F(MapMarkerTest, DefinitionIndexOutsideTheListOrWithoutDefinitionWarns)
{
    struct Case
    {
        int m_iIndex;
        bool m_bShown;
    };
    // Three listed definitions; the third names no entity definition.
    const Case cases[] = {{-1, false}, {0, true}, {1, true}, {2, false}, {3, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_iIndex);
        // The marker is removed at the end of the round, so each case starts from a newly created,
        // hidden one and the flag checked below comes from this call alone.
        MapMarker* marker = Markers().GetMarker(9, true);
        VisLogCapture log;
        Markers().SetMarkerVisible(c.m_iIndex, marker, 1.0f);
        EXPECT_EQ(marker->m_bVisible, c.m_bShown);
        EXPECT_EQ(marker->m_iHideTick, 1040u) << "the hide tick is set either way";
        EXPECT_EQ(log.Contains("ERROR: Could not create entity for map marker (9)."), !c.m_bShown);
        Markers().RemoveMarker(9);
    }
}

// Outside the framework's tool mode only: the engine's editor flag alone changes nothing.
TEST_F(MapMarkerTest, TimeOutsFollowTheSimulationTickOutsideTheToolModeOnly)
{
    Vision::Editor.SetInEditor(true, 0);
    Markers().OnAfterGameLoaded();
    EXPECT_TRUE(Nimbral::FrameworkCallbacks::OnSimulationTick.IsRegistered(&Markers()));
    MapMarker* marker = Markers().GetMarker(2, true);
    // 0.025 seconds are one tick, so the marker is due on 1001. UpdateTimeouts is not called here:
    // the hiding has to come through the registered callback.
    Markers().SetMarkerVisible(0, marker, 0.025f);
    SetTick(1001);
    Nimbral::FrameworkCallbacks::OnSimulationTick.TriggerCallbacks();
    EXPECT_FALSE(marker->m_bVisible);
    Markers().OnBeforeGameUnloaded();
    EXPECT_TRUE(Markers().GetMarkers().empty());
    EXPECT_FALSE(Nimbral::FrameworkCallbacks::OnSimulationTick.IsRegistered(&Markers()));

    GameFramework::Instance().SetReducedMode(true);
    Markers().OnAfterGameLoaded();
    EXPECT_FALSE(Nimbral::FrameworkCallbacks::OnSimulationTick.IsRegistered(&Markers()));
    // Registered by the test, so that a manager which deregistered without looking at the mode
    // would be caught.
    Nimbral::FrameworkCallbacks::OnSimulationTick.RegisterCallback(&Markers());
    Markers().OnBeforeGameUnloaded();
    EXPECT_TRUE(Nimbral::FrameworkCallbacks::OnSimulationTick.IsRegistered(&Markers()))
        << "in tool mode the manager leaves no callback it did not join";
}

TEST_F(MapMarkerTest, SavedMarkersComeBackVisibleAndStillTimed)
{
    MapMarker* timed = Markers().GetMarker(5, true);
    timed->m_vPosition = VisVector_cl(10, 20, 30);
    timed->m_fOrientation = 90.0f;
    Markers().SetMarkerVisible(1, timed, 2.0f);
    Markers().GetMarker(2, true)->m_vPosition = VisVector_cl(1, 2, 3);
    const VSmartPtr<GameEntity> shown = timed->m_spEntity;
    const std::vector<uint8_t> bytes = Save();
    // Drop the markers without hiding: the saved entity lives on in the loaded game.
    for (const auto& [iID, pMarker] : Markers().GetMarkers())
    {
        pMarker->m_spEntity = nullptr;
        pMarker->m_bVisible = false;
    }
    Markers().RemoveAllMarkers();

    VArchive in(bytes);
    Markers().OnSerialize(in);
    ASSERT_TRUE(in.Close());
    ASSERT_EQ(Markers().GetMarkers().size(), 2u);
    EXPECT_EQ(Markers().GetMarker(2, false)->m_vPosition, VisVector_cl(1, 2, 3));
    EXPECT_FALSE(Markers().GetMarker(2, false)->m_bVisible);
    MapMarker* loaded = Markers().GetMarker(5, false);
    EXPECT_EQ(loaded->m_vPosition, VisVector_cl(10, 20, 30));
    EXPECT_EQ(loaded->m_fOrientation, 90.0f);
    EXPECT_TRUE(loaded->m_bVisible);
    VSmartPtr<GameEntity> restored = loaded->m_spEntity;
    ASSERT_TRUE(restored);
    EXPECT_EQ(loaded->m_spEntity->GetUniqueID(), shown->GetUniqueID());
    // Equal bytes also cover what the single checks above leave out, such as the hide tick and the
    // order of the markers.
    EXPECT_EQ(Save(), bytes) << "saved again the same";

    // Shown on tick 1000 for 2 seconds, so it is due on 1000 + 80 = 1080.
    SetTick(1080);
    Markers().UpdateTimeouts();
    EXPECT_FALSE(loaded->m_bVisible) << "the time-out survives the load";
    // The loaded groups hold the loaded entity; let them go before the fixture clears up.
    while (!restored->GetGroups().empty())
        restored->RemoveFromGroup(restored->GetGroups().front());
}

TEST_F(MapMarkerTest, VersionOneRecordLeavesNoTimeOut)
{
    VArchive out;
    // Version 1, one marker, then its ID, position, orientation and visible flag. The hide tick
    // that version 2 puts after the flag is absent, so a reader that expected it would run out of
    // bytes.
    out << int32_t(1) << int32_t(1) << int32_t(4) << VisVector_cl(7, 8, 9) << 30.0f << false;
    VArchive in(out.GetBuffer());
    Markers().OnSerialize(in);
    ASSERT_TRUE(in.Close());
    MapMarker* marker = Markers().GetMarker(4, false);
    ASSERT_NE(marker, nullptr);
    EXPECT_EQ(marker->m_vPosition, VisVector_cl(7, 8, 9));
    EXPECT_EQ(marker->m_iHideTick, 0u);
}

// The count is checked against the bytes left: exactly enough is read, one marker more fails
// without creating anything; a version or count of 0 or less stops reading quietly.
TEST_F(MapMarkerTest, RecordCountsAreCheckedAgainstTheBytesLeft)
{
    struct Case
    {
        const char* m_szName;
        int32_t m_iVersion, m_iCount, m_iWritten;
        bool m_bFails;
        size_t m_iMarkers;
    };
    // The claimed count and the number of markers written are kept apart. In the second case the
    // record claims 3 and holds 2; no marker is expected, not 2, so the check has to come before
    // the first one is created.
    const Case cases[] = {
        {"exactly enough", 2, 2, 2, false, 2},    {"one short", 2, 3, 2, true, 0},
        {"v1 exactly enough", 1, 2, 2, false, 2}, {"count zero", 2, 0, 2, false, 0},
        {"count negative", 2, -1, 2, false, 0},   {"version zero", 0, 2, 2, false, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_szName);
        VArchive out;
        out << c.m_iVersion << c.m_iCount;
        for (int32_t i = 0; i < c.m_iWritten; ++i)
        {
            out << i << VisVector_cl() << 0.0f << false;
            // From version 2 on a hide tick closes each marker. A version 1 marker is shorter by
            // that field, so the size check has to go by the version.
            if (c.m_iVersion >= 2)
                out << uint32_t(0);
        }
        VArchive in(out.GetBuffer());
        Markers().OnSerialize(in);
        EXPECT_EQ(in.IsFailed(), c.m_bFails);
        EXPECT_EQ(Markers().GetMarkers().size(), c.m_iMarkers);
        Markers().RemoveAllMarkers();
    }
}
