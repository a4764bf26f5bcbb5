// Team colours: the technique's parameter text, which surfaces a model's overrides recolour, the
// player's cache of techniques per surface and its renewal when the colour changes.

#include "../entities/EntityTestSupport.h"

#include "assets/ModelManager.h"
#include "entities/GameEntity.h"
#include "entities/ShaderAssignmentComponent.h"
#include "nimbral/FileManager.h"
#include "nimbral/StreamManager.h"
#include "players/EstateManager.h"
#include "players/Player.h"
#include "players/PlayerManager.h"
#include "players/TeamShaderSet.h"

using namespace TorvaneBase;

namespace
{
// Supplies one player and four model definitions over the same two-surface mesh, Body at index 0
// and Head at index 1. The definitions differ just in their shader overrides, so any difference
// between models in a test comes from those.
class TeamShaderSetTest : public EntityTest::EntityFixture
{
protected:
    void SetUp() override
    {
        // The base fixture is set up first and torn down last, so the files, definitions and
        // player made here exist entirely within its lifetime.
        EntityFixture::SetUp();
        Write("models/knight.tmesh", "tmesh 1\nsurface Body\nsurface Head\n");
        // "all" matches each surface through the wildcard, "body" names one, "capital" spells the
        // shader word differently, and "plain" has no override.
        Write("definitions/models.xml", R"(<models>
            <model name="all"><lod path="models/knight.tmesh"/><shader_override surface="*" shader="team"/></model>
            <model name="body"><lod path="models/knight.tmesh"/><shader_override surface="Body" shader="team"/></model>
            <model name="capital"><lod path="models/knight.tmesh"/><shader_override surface="Body" shader="Team"/></model>
            <model name="plain"><lod path="models/knight.tmesh"/></model></models>)");
        ASSERT_TRUE(ModelManager::Instance().LoadDefinitions());
        m_pPlayer = PlayerManager::sm_singleton.CreatePlayer("Lord", VColorRef(255, 128, 0));
    }
    void TearDown() override
    {
        // The entities are released first, while the player, estates and models they may refer to
        // still exist.
        m_spEntities.clear();
        PlayerManager::sm_singleton.Reset();
        EstateManager::sm_instance.Reset();
        ModelManager::Instance().DeInit();
        Nimbral::StreamManager::Instance().Reset();
        EntityFixture::TearDown();
    }

    // The model's one level captured by a team set of the player.
    static VSmartPtr<VisShaderSet_cl> Capture(Player* pPlayer, uint32_t iModel)
    {
        // Stands in for an entity: a team set is built on the stack and told by hand that level 0
        // has loaded. The returned smart pointer keeps the captured shader set alive after the
        // team set itself is gone.
        TeamShaderSet set(pPlayer, ModelManager::Instance().GetDefinition(iModel));
        set.OnLevelLoaded(ModelManager::Instance().GetModel(iModel, 0), 0);
        return set.GetLevelShaderSets().at(0);
    }

    // Null means the surface was not recoloured. The pointer is borrowed from the shader set, so
    // the set must stay alive while it is used.
    static VCompiledTechnique* Technique(VisShaderSet_cl* pSet, int i)
    {
        return pSet->GetAt(i)->m_spTechnique;
    }

    // Makes an entity that already has its shader assignment component when the model is set. The
    // fixture holds a reference, so the returned raw pointer stays valid until TearDown.
    GameEntity* NewEntity(uint32_t iModel)
    {
        VSmartPtr<GameEntity> spEntity = new GameEntity();
        spEntity->AddComponent(new ShaderAssignmentComponent());
        spEntity->SetModel(iModel);
        m_spEntities.push_back(spEntity);
        return spEntity;
    }

    Player* m_pPlayer = nullptr;
    std::vector<VSmartPtr<GameEntity>> m_spEntities;
    Nimbral::ScopedSimulationTick m_Tick;
};
} // namespace

TEST_F(TeamShaderSetTest, ParameterTextOfASurfaceAndAColour)
{
    struct Case
    {
        std::array<float, 4> m_Params;
        uint32_t m_iAmbient;
        float m_fAlpha;
        VColorRef m_Color;
        const char* m_szText;
    };
    // Colour bytes are divided by 255. In 0xFF336699 the bytes 0x33, 0x66 and 0x99 are 51, 102 and
    // 153, giving 0.2, 0.4 and 0.6. The top byte is not used: the written alpha is 1.0 for 0xFF
    // and 0x00 alike. In the last row -0.0f compares equal to zero, so that gloss becomes 0.0001
    // too.
    const Case cases[] = {
        {{0.5f, 0.25f, 1.0f, 0.0f},
         0xFF336699u,
         0.5f,
         VColorRef(255, 0, 0),
         "MaterialParams=0.5000,0.2500,1.0000,0.0000; MaterialAmbient=0.2000,0.4000,0.6000,1.0; "
         "fAlphaTestThreshold=0.500,0.0,0.0,0.0; vOverlayColor=1.0000,0.0000,0.0000,1.0"},
        // A gloss of exactly 0 is written as 0.0001; the other values stay as they are.
        {{0.0f, 0.0f, 0.0f, 0.0f},
         0x00000000u,
         0.0f,
         VColorRef(0, 51, 255),
         "MaterialParams=0.0000,0.0001,0.0000,0.0000; MaterialAmbient=0.0000,0.0000,0.0000,1.0; "
         "fAlphaTestThreshold=0.000,0.0,0.0,0.0; vOverlayColor=0.0000,0.2000,1.0000,1.0"},
        {{1.0f, -0.0f, 2.0f, 3.0f},
         0x00FFFFFFu,
         0.125f,
         VColorRef(255, 255, 255),
         "MaterialParams=1.0000,0.0001,2.0000,3.0000; MaterialAmbient=1.0000,1.0000,1.0000,1.0; "
         "fAlphaTestThreshold=0.125,0.0,0.0,0.0; vOverlayColor=1.0000,1.0000,1.0000,1.0"},
    };
    // The function is static and depends on just the surface and the colour, so no player or model
    // is needed here.
    for (const Case& c : cases)
    {
        VisSurface_cl surface("Body");
        surface.m_MaterialParams = c.m_Params;
        surface.m_iAmbientColor = c.m_iAmbient;
        surface.m_fAlphaTestThreshold = c.m_fAlpha;
        EXPECT_EQ(Player::MakeTeamColourParameters(surface, c.m_Color), c.m_szText);
    }
}

TEST_F(TeamShaderSetTest, OverridesChooseTheRecolouredSurfaces)
{
    struct Case
    {
        const char* m_szModel;
        bool m_bBody, m_bHead;
    };
    // In "capital" the override names the right surface, but its shader is "Team" and not "team".
    // The word is matched with regard to case, so nothing is recoloured.
    const Case cases[] = {{"all", true, true}, {"body", true, false}, {"capital", false, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_szModel);
        const uint32_t iModel = ModelManager::Instance().GetDefinitionID(c.m_szModel);
        // ID 0 stands for a name without a definition.
        ASSERT_NE(iModel, 0u);
        VSmartPtr<VisShaderSet_cl> spSet = Capture(m_pPlayer, iModel);
        // The mesh's own shader set is shared by whatever uses the model. Writing a technique into
        // it would give one player's colour to all of them, so the capture has to work on a clone.
        VisShaderSet_cl* pShared = ModelManager::Instance().GetModel(iModel, 0)->GetShaderSet();
        ASSERT_NE(spSet.GetPtr(), pShared) << "a clone, not the mesh's own set";
        ASSERT_EQ(spSet->GetSurfaceCount(), 2);
        EXPECT_EQ(Technique(spSet, 0) != nullptr, c.m_bBody);
        EXPECT_EQ(Technique(spSet, 1) != nullptr, c.m_bHead);
        EXPECT_EQ(pShared->GetAt(0)->m_spTechnique.GetPtr(), nullptr) << "the mesh keeps its own";
        if (c.m_bBody)
        {
            EXPECT_EQ(Technique(spSet, 0)->m_sName, "InitialPass_Diff_Color_Overlay");
            EXPECT_EQ(Technique(spSet, 0)->m_iFlags, 2);
            // The expected text is built from the clone's surface and the colour given to the
            // player in SetUp.
            EXPECT_EQ(
                Technique(spSet, 0)->m_sParameters,
                Player::MakeTeamColourParameters(*spSet->GetAt(0)->m_spSurface, VColorRef(255, 128, 0)));
        }
    }
}

TEST_F(TeamShaderSetTest, TheCacheIsSharedUntilTheColourChanges)
{
    const uint32_t iModel = ModelManager::Instance().GetDefinitionID("all");
    // The count covers the whole process, so the test measures the difference from here.
    const int iBefore = VisShaders_cl::GetCreatedCount();
    VSmartPtr<VisShaderSet_cl> first = Capture(m_pPlayer, iModel);
    VSmartPtr<VisShaderSet_cl> second = Capture(m_pPlayer, iModel);
    // Two captures of two surfaces ask for four techniques, but the second capture finds both of
    // its own in the player's cache, so just two are created.
    EXPECT_EQ(VisShaders_cl::GetCreatedCount() - iBefore, 2) << "one technique per surface";
    EXPECT_EQ(Technique(first, 0), Technique(second, 0));
    EXPECT_EQ(m_pPlayer->GetTeamColourTechniqueCount(), 2u);

    m_pPlayer->SetColor(VColorRef(0, 0, 255));
    // The colour change empties the cache at once; new techniques are made by the next capture,
    // not by SetColor, as this player owns no estates here.
    EXPECT_EQ(m_pPlayer->GetTeamColourTechniqueCount(), 0u);
    VSmartPtr<VisShaderSet_cl> third = Capture(m_pPlayer, iModel);
    // Comparing addresses is meaningful because first still holds the old technique, so its memory
    // cannot have been reused for the new one.
    EXPECT_NE(Technique(third, 0), Technique(first, 0));
    EXPECT_NE(std::string(Technique(third, 0)->m_sParameters).find("vOverlayColor=0.0000,0.0000,1.0000,1.0"),
              std::string::npos);

    // Another player's techniques are its own.
    Player* rival = PlayerManager::sm_singleton.CreatePlayer("Rival", VColorRef(0, 255, 0));
    EXPECT_NE(Technique(Capture(rival, iModel), 0), Technique(third, 0));
}

TEST_F(TeamShaderSetTest, OnlyModelsWithOverridesTakeASet)
{
    GameEntity* coloured = NewEntity(ModelManager::Instance().GetDefinitionID("body"));
    // Compared relative to this count, so the test does not depend on what setting the model
    // already put on the stack.
    const int iStack = coloured->GetShaderAssignment()->GetCount();
    EXPECT_TRUE(ApplyTeamShaderSet(coloured, m_pPlayer));
    EXPECT_EQ(coloured->GetShaderAssignment()->GetCount(), iStack + 1);
    // typeid of the dereferenced pointer gives the object's real type, so the top entry must be
    // exactly a TeamShaderSet and not some other assignment.
    EXPECT_EQ(typeid(*coloured->GetShaderAssignment()->GetTop()), typeid(TeamShaderSet));
    // Three ways to have nothing to recolour: no model, a model without overrides, and an ID
    // beyond the four models defined. Each must return false and leave the stack as it was.
    for (uint32_t iModel : {0u, ModelManager::Instance().GetDefinitionID("plain"), 5u})
    {
        SCOPED_TRACE(iModel);
        GameEntity* entity = NewEntity(iModel);
        const int iCount = entity->GetShaderAssignment()->GetCount();
        EXPECT_FALSE(ApplyTeamShaderSet(entity, m_pPlayer));
        EXPECT_EQ(entity->GetShaderAssignment()->GetCount(), iCount);
    }
}

// A colour change pushes a new set on every coloured member of the player's estates.
TEST_F(TeamShaderSetTest, AColourChangeRecoloursTheMembersOfOwnedEstates)
{
    Estate* estate = EstateManager::sm_instance.CreateEstate();
    m_pPlayer->AddEstate(estate);
    GameEntity* member = NewEntity(ModelManager::Instance().GetDefinitionID("all"));
    member->AddToWorld(estate);
    // Taken after the entity joined the estate, so anything that joining pushed is already counted
    // and the two checks measure the colour changes alone.
    const int iCount = member->GetShaderAssignment()->GetCount();
    m_pPlayer->SetColor(VColorRef(1, 2, 3));
    EXPECT_EQ(member->GetShaderAssignment()->GetCount(), iCount + 1);
    m_pPlayer->SetColor(VColorRef(4, 5, 6));
    // The second change adds another set on top; the earlier one is not replaced, so the count
    // grows by one for each change.
    EXPECT_EQ(member->GetShaderAssignment()->GetCount(), iCount + 2);
}

// The bundled game's models: every lord's unit wears its colour on its cloth, every building on
// its roof, at every level of detail that has the surface; scenery belongs to no lord and keeps
// its own look. (The override word is exact: "Team" would recolour nothing.)
TEST_F(TeamShaderSetTest, TheSampleGameColoursItsLordsPiecesAndNotItsScenery)
{
    // The fixture's definitions are dropped before the data directory moves to the bundled game,
    // so the lookups below find just that game's models.
    ModelManager::Instance().DeInit();
    Nimbral::FileManager::Instance().SetDataDirectory(TestSupport::SourceDir() + "/game");
    ASSERT_TRUE(ModelManager::Instance().LoadDefinitions());
    struct Case
    {
        const char* m_szModel;
        const char* m_szTeamSurface; // null: none
    };
    const Case cases[] = {{"Units.PEASANT", "cloth"},
                          {"Units.SPEARMAN", "cloth"},
                          {"Units.ARCHER", "cloth"},
                          {"Units.Buildings.KEEP", "roof"},
                          {"Units.Buildings.GATEHOUSE", "roof"},
                          {"Units.Buildings.BARRACKS", "roof"},
                          {"Units.Buildings.STONE_WALL", "roof"},
                          {"Units.Buildings.PINE_TREE", nullptr},
                          {"Units.Buildings.WELL", nullptr},
                          {"Units.Buildings.STONE_DEPOSIT", nullptr}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_szModel);
        const uint32_t iModel = ModelManager::Instance().GetDefinitionID(c.m_szModel);
        ASSERT_NE(iModel, 0u);
        ModelDefinition* pDefinition = ModelManager::Instance().GetDefinition(iModel);
        // Overrides must be present exactly when the table names a team surface, so scenery that
        // gained one would fail here even before its surfaces are examined.
        EXPECT_EQ(pDefinition->m_ShaderOverrides.empty(), c.m_szTeamSurface == nullptr);
        int iRecoloured = 0;
        for (int iLOD = 0; iLOD < pDefinition->GetLODCount(); ++iLOD)
        {
            VDynamicMesh* pMesh = ModelManager::Instance().GetModel(iModel, iLOD);
            ASSERT_NE(pMesh, nullptr);
            TeamShaderSet set(m_pPlayer, pDefinition);
            // Each level of detail gets a fresh team set and is handed over as level 0, whatever
            // its real number, which is why at(0) below is the right entry.
            set.OnLevelLoaded(pMesh, 0);
            VisShaderSet_cl* pSet = set.GetLevelShaderSets().at(0);
            for (int i = 0; i < pSet->GetSurfaceCount(); ++i)
            {
                const std::string sSurface = pSet->GetAt(i)->m_spSurface->GetName().AsChar();
                const bool bTeam = c.m_szTeamSurface && sSurface == c.m_szTeamSurface;
                EXPECT_EQ(Technique(pSet, i) != nullptr, bTeam) << sSurface << " of level " << iLOD;
                // Counts the surfaces that should be coloured. A level without the team surface
                // passes the check above, so without this total a model whose levels all lacked it
                // would pass unnoticed.
                iRecoloured += bTeam ? 1 : 0;
            }
        }
        if (c.m_szTeamSurface)
        {
            EXPECT_GT(iRecoloured, 0) << "no level has the team surface";
        }
    }
}
