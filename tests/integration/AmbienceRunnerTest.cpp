// The life around the sample game's castle, in a game the runner played and saved: the river's
// sound with its day-time parameter, the birds' flock, the raised banners and the banner slots
// of the keep and the gatehouse.

#include "TestSupport.h"

#include "entities/DecorationPoint.h"
#include "entities/FlagComponent.h"
#include "entities/FlockController.h"
#include "entities/GameEntity.h"
#include "entities/GameEntityDefinition.h"
#include "entities/MapSoundEmitter.h"
#include "framework/GameFramework.h"
#include "nimbral/EntityManager.h"
#include "nimbral/FileManager.h"
#include "nimbral/GameManager.h"
#include "nimbral/LocaleManager.h"
#include "nimbral/MapArchive.h"
#include "terrain/DecorationManager.h"
#include "vision/VSceneFile.h"
#include "vision/VisError.h"

#include <gtest/gtest.h>

using namespace TorvaneBase;

namespace
{
// The game is played by the runner in a process of its own, and this process then loads the save.
// What the tests see has therefore passed through the save file, not just through the map's start
// state.
class AmbienceRunnerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const std::string save = (m_User.Path() / "ambience.sgd").string();
        // The paths stand in single quotes so that a directory with spaces stays one argument.
        const TestSupport::ProcessResult run = TestSupport::RunRunner(
            "--quiet --ticks 100 --user-dir '" + m_User.Path().string() + "' --save '" + save + "'");
        // Stops on a failed run and shows the runner's output, since there would be no usable save
        // to load.
        ASSERT_EQ(0, run.m_iExitCode) << run.m_sOutput;

        Vision::Error.SetEchoToStderr(false);
        Nimbral::FileManager& files = Nimbral::FileManager::Instance();
        files.SetDataDirectory(std::string(TORVANE_SOURCE_DIR) + "/game");
        // A separate user directory keeps files written by this process apart from those of the
        // runner.
        files.SetUserDirectory((m_User.Path() / "here").string());
        Nimbral::LocaleManager::Instance().LoadLanguage("en");
        Nimbral::FrameworkParams params;
        ASSERT_TRUE(GameFramework::Instance().Init(params));
        Nimbral::GameManager& game = Nimbral::GameManager::Instance();
        // The scene functions have to be set before LoadGame, so that they are in place when the
        // saved map is brought in.
        game.SetSceneFunctions(&Nimbral::MapArchive::LoadMapScene, &VSceneFile::Unload);
        ASSERT_TRUE(game.LoadGame(save.c_str())) << game.GetLastError();
    }
    void TearDown() override
    {
        // The world is unloaded while the framework is still up; DeInit comes last.
        Nimbral::GameManager::Instance().UnloadWorld();
        GameFramework::Instance().DeInit();
    }

    // Collects the entities of type T from the entity list. Null entries are skipped, and the type
    // is checked before static_cast, which makes no check itself. The pointers are borrowed from
    // the list and must not be deleted.
    template <class T> static std::vector<T*> Find()
    {
        std::vector<T*> found;
        for (const auto& [guid, pEntity] : Nimbral::EntityManager::Instance().GetEntityList())
            if (pEntity && pEntity->IsOfType(T::GetClassTypeId()))
                found.push_back(static_cast<T*>(pEntity));
        return found;
    }

    TestSupport::TempDir m_User;
};
} // namespace

TEST_F(AmbienceRunnerTest, TheRiverSoundsAndFollowsTheTimeOfDay)
{
    const std::vector<MapSoundEmitter*> emitters = Find<MapSoundEmitter>();
    // Requires exactly one emitter, which also guards the index 0 used below.
    ASSERT_EQ(emitters.size(), 1u);
    EXPECT_EQ(emitters[0]->GetEventName(), "ambience/river");
    EXPECT_TRUE(emitters[0]->IsPlaying());
    EXPECT_EQ(emitters[0]->GetDayTimeParameter(), 1) << "declared by the ambience project";
    EXPECT_FALSE(emitters[0]->GetSentParameters().empty());
}

TEST_F(AmbienceRunnerTest, TenBirdsFlyAsAFlockThatSavesWhereTheyStarted)
{
    const std::vector<FlockController*> flocks = Find<FlockController>();
    ASSERT_EQ(flocks.size(), 1u);
    ASSERT_EQ(flocks[0]->GetMembers().size(), 10u);
    for (const VSmartPtr<GameEntity>& spBird : flocks[0]->GetMembers())
    {
        ASSERT_TRUE(spBird);
        EXPECT_EQ(spBird->GetDefinition()->GetName(), "Bird");
        EXPECT_TRUE(spBird->IsFlockSteered());
        // The flock steers its birds itself, and they are not part of the world although they are
        // live entities.
        EXPECT_FALSE(spBird->IsInWorld());
    }
}

TEST_F(AmbienceRunnerTest, TheKeepAndTheGatehouseFlyRaisedBannersAndOfferBannerSlots)
{
    int iRaised = 0;
    // An entity may have no definition, so that is checked before its name is read. Banners that
    // are not raised are found too but add 0.
    for (GameEntity* pEntity : Find<GameEntity>())
        if (pEntity->GetDefinition() && pEntity->GetDefinition()->GetName() == "Banner")
        {
            const FlagComponent* pFlag = pEntity->GetComponentOfType<FlagComponent>();
            ASSERT_TRUE(pFlag);
            iRaised += pFlag->IsRaised() ? 1 : 0;
        }
    EXPECT_EQ(iRaised, 2);

    // Counts the points that accept a banner, whether or not one is placed there.
    int iSlots = 0;
    for (const VSmartPtr<DecorationPoint>& spPoint : DecorationManager::sm_singleton.GetDecorationPoints())
        iSlots += spPoint->HasDecorationDefinition("banner") ? 1 : 0;
    EXPECT_EQ(iSlots, 3) << "two on the keep's battlements, one over the gate";
    EXPECT_EQ(DecorationManager::sm_singleton.GetStyles().size(), 1u);
}
