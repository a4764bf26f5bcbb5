/*
 * Saves GameEntity objects to a VArchive and reads them back, checking what survives, what falls
 * back to a default and what gets refused. The fixture writes a script and a definition file and
 * loads them first, because the tests create their entity from the "Hut" definition through the
 * manager singleton. One test saves a live entity, loads it and saves it again to compare the
 * bytes. Another reads records of versions 2 to 7 built by hand, and the last cuts a good record
 * short at many lengths.
 */
#include "EntityTestSupport.h"

#include "entities/EntityGroup.h"
#include "entities/GameEntity.h"
#include "entities/GameEntityDefinition.h"
#include "nimbral/PropertyListComponent.h"
#include "vision/VArchive.h"
#include "vision/VScriptComponent.h"
#include "vision/VScriptInstance.h"
#include "vision/VisError.h"

using namespace TorvaneBase;

namespace
{
// The level starts at 1 and the round-trip test sets it to 9, so a 9 after loading can only have
// come from the saved script state. OnConstruct records its call, which shows whether loading ran
// it again.
const char* const SCRIPT = R"(
level = 1
function OnConstruct(self) Record("OnConstruct") end
function SetLevel(self, n) level = n end
function GetLevel(self) return level end
)";

const char* const DEFINITIONS = R"(<definitions type="GenericEntityDefinition" groups="Building">
  <hut name="Hut"><scripting path="scripts/hut.lua"/></hut>
</definitions>)";

class EntityArchiveTest : public EntityTest::EntityFixture
{
protected:
    void SetUp() override
    {
        EntityFixture::SetUp();
        // The script has to be on disk before the definitions load, since loading a definition
        // also loads the script it names and warns when that fails.
        Write("scripts/hut.lua", SCRIPT);
        Write("definitions/test.xml", DEFINITIONS);
        GameEntityManager::sm_singleton.LoadDefinitions("definitions/test.xml");
    }

    // A fresh archive for each call makes the results comparable byte for byte, as nothing written
    // earlier can influence them.
    static std::vector<uint8_t> Save(GameEntity* pEntity)
    {
        VArchive out;
        out.WriteObject(pEntity);
        return out.GetBuffer();
    }

    // The body of an older record, written by hand: no definition, health 30 of 50, one queued
    // version-1 request, and (versions 1 to 4) a prop as a bare entity reference.
    static void WriteOldBody(VArchive& ar, int32_t iVersion, bool bWithProp)
    {
        // The order and width of these writes are the format itself. One value too many or too few
        // shifts every later field, and the test's bytes-left check then fails.
        ar << iVersion;
        ar.WriteStringBinary("");
        VSmartPtr<Nimbral::HeavyEntity> base = new Nimbral::HeavyEntity();
        // The qualified call writes just the HeavyEntity part, in whatever layout the current code
        // uses. Only the GameEntity fields after it are spelled out by hand.
        base->Nimbral::HeavyEntity::Serialize(ar);
        ar << true << 30.0f << 50.0f;
        // Version 2 alone carries one more float here. The reader has to step over it, or 99 would
        // be taken for the start of the next field.
        if (iVersion == 2)
            ar << 99.0f;
        ar << uint32_t(0) << uint32_t(0) << int32_t(5) << int32_t(6) << uint32_t(7) << 1.5f;
        ar << uint32_t(bWithProp ? 1 : 0);
        if (bWithProp)
        {
            // Tag 2 refers back to a class already named in this archive, so the caller must have
            // written tag 1 and "GameEntity" first. Passing false below stops the recursion after
            // one nested entity.
            ar << uint8_t(2) << uint32_t(0); // a GameEntity again (class index 0)
            WriteOldBody(ar, iVersion, false);
        }
        ar << uint32_t(1) << int32_t(1) << uint32_t(0) << false << false << 0.0f; // version-1 request
        ar << 12.0f << false << true;
        ar << uint8_t(0) << uint8_t(0); // no estate, no attachments
        ar << 50.0f << false << true << uint32_t(17) << uint32_t(29) << uint32_t(0); // last faded, unfaded
        // Each gate adds fields from its version onward: the random flag from 4, the fade flag
        // from 6, and from 7 a count of 2 followed by the textures 8 and 9.
        if (iVersion >= 4)
            ar << true;
        if (iVersion >= 6)
            ar << false;
        if (iVersion >= 7)
            ar << uint32_t(2) << uint32_t(8) << uint32_t(9);
    }

    Nimbral::ScopedSimulationTick m_Tick;
};
} // namespace

TEST_F(EntityArchiveTest, RecordRoundTripsAndSavesTheSameBytesAgain)
{
    GameEntity* entity = GameEntityManager::sm_singleton.Create("Hut", VisVector_cl(250, -130, 10), VisVector_cl(90, 0, 0));
    ASSERT_NE(entity, nullptr);
    entity->AddToWorld(nullptr);
    entity->SetHealth(42.0f, false);
    entity->SetModel(5);
    entity->GetPropertyList()->AddProperty("m_sMood", Nimbral::PropertyListComponent::PROPERTY_STRING);
    entity->GetPropertyList()->SetFromString("m_sMood", "grim");
    // The "*" passes the entity itself as the script's self argument, and "i" is the integer 9. In
    // "*>i" further down, the part after ">" is the result.
    entity->GetScriptInstance()->CallFunction("SetLevel", "*i", 9);
    // Faded in on tick 29 while hidden: the last-unfaded tick is 29, the last-faded one stays 0
    // (a fade-out never takes a tick), and each field reads back into its own.
    entity->SetVisibleBitmask(0u);
    entity->SetFadeVisibility(false);
    Nimbral::SimulationManager::Instance().SetCurrentTick(29);
    entity->SetFadeVisibility(true);
    Nimbral::SimulationManager::Instance().SetCurrentTick(0);
    entity->SetVisibleBitmask(0xFFFFFFFFu);
    ASSERT_EQ(entity->GetLastFrameUnfaded(), 29u);
    ASSERT_EQ(entity->GetLastFrameFaded(), 0u);
    const std::vector<uint8_t> bytes = Save(entity);
    // Drops what creating the original recorded, so that an empty list after loading proves the
    // restored script ran no OnConstruct.
    EntityTest::Recorded().clear();

    VArchive in(bytes);
    VSmartPtr<GameEntity> loaded = in.ReadObject<GameEntity>();
    ASSERT_TRUE(in.Close());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->GetDefinition(), entity->GetDefinition()) << "looked up by name, no SetDefinition";
    EXPECT_EQ(loaded->GetUniqueID(), entity->GetUniqueID());
    EXPECT_EQ(loaded->GetPosition(), entity->GetPosition());
    EXPECT_EQ(loaded->GetLocation(), entity->GetLocation());
    EXPECT_TRUE(loaded->IsInWorld());
    EXPECT_EQ(loaded->GetHealth(), 42.0f);
    EXPECT_EQ(loaded->GetMaxHealth(), 100.0f);
    EXPECT_EQ(loaded->GetModelID(), 0u) << "model 5 names no model definition here";
    EXPECT_EQ(loaded->GetLastFrameUnfaded(), 29u);
    EXPECT_EQ(loaded->GetLastFrameFaded(), 0u);
    EXPECT_EQ(loaded->GetPropertyList()->GetString("m_sMood"), "grim");
    // The test adds only m_sMood itself. The entity's health also shows in the property list under
    // this name and must follow the loaded value.
    EXPECT_EQ(loaded->GetPropertyList()->GetFloat("m_fHealth"), 42.0f);
    ASSERT_NE(loaded->GetScriptInstance(), nullptr);
    int level = 0;
    loaded->GetScriptInstance()->CallFunction("GetLevel", "*>i", &level);
    EXPECT_EQ(level, 9);
    EXPECT_TRUE(EntityTest::Recorded().empty()) << "no OnConstruct for a restored script";
    ASSERT_EQ(loaded->GetGroups().size(), entity->GetGroups().size());
    for (size_t i = 0; i < loaded->GetGroups().size(); ++i)
        EXPECT_EQ(loaded->GetGroups()[i]->GetName(), entity->GetGroups()[i]->GetName());
    EXPECT_EQ(loaded->GetGroupMembershipCount(), entity->GetGroupMembershipCount());
    EXPECT_EQ(loaded->GetShaderAssignment(), nullptr) << "runtime components are BaseInit's to make";
    EXPECT_NE(loaded->GetScanner(), nullptr) << "the scanner is saved with its entity";

    // The loaded record is written again the same, model name aside (the id is 0 now).
    entity->SetModel(0);
    EXPECT_EQ(Save(loaded), Save(entity));
    // The loaded groups hold the loaded entity; let them go before the fixture clears up.
    while (!loaded->GetGroups().empty())
        loaded->RemoveFromGroup(loaded->GetGroups().front());
}

TEST_F(EntityArchiveTest, OlderRecordsReadWithTheirVersionGates)
{
    for (int32_t iVersion : {2, 3, 4, 5, 6, 7})
    {
        SCOPED_TRACE(iVersion);
        // Only version 4 gets a prop, which covers the bare-reference form of the older records.
        const bool bProp = iVersion == 4;
        VArchive out;
        out << uint8_t(1);
        out.WriteStringBinary("GameEntity");
        WriteOldBody(out, iVersion, bProp);

        VisLogCapture log;
        VArchive in(out.GetBuffer());
        VSmartPtr<GameEntity> loaded = in.ReadObject<GameEntity>();
        // Zero bytes left shows that the reader took exactly the fields this version holds,
        // neither stopping early nor running on.
        EXPECT_EQ(in.GetBytesLeft(), 0u);
        ASSERT_TRUE(in.Close());
        ASSERT_TRUE(loaded);
        EXPECT_EQ(log.Count(VLogLevel_e::Warning), 0u);
        EXPECT_EQ(loaded->GetDefinition(), nullptr);
        EXPECT_EQ(loaded->GetHealth(), 30.0f);
        EXPECT_EQ(loaded->GetMaxHealth(), 50.0f);
        EXPECT_EQ(loaded->GetAnimationStartTick(), 5);
        EXPECT_EQ(loaded->GetTargetAngle(), 12.0f);
        EXPECT_TRUE(loaded->IsAnimationQueueLooping());
        // Below version 4 the record has no such flag and the default is false; the fade flag on
        // the next line defaults to true below version 6.
        EXPECT_EQ(loaded->IsAnimationQueueRandom(), iVersion >= 4);
        EXPECT_EQ(loaded->IsFadeVisible(), iVersion < 6);
        EXPECT_EQ(loaded->GetLastFrameFaded(), 17u);
        EXPECT_EQ(loaded->GetLastFrameUnfaded(), 29u);
        const std::vector<uint32_t> textures = iVersion >= 7 ? std::vector<uint32_t>({8, 9}) : std::vector<uint32_t>();
        EXPECT_EQ(loaded->GetDetailTextures(), textures);
        ASSERT_EQ(loaded->GetAnimationQueue().size(), 1u);
        const GameEntity::AnimationRequest& request = loaded->GetAnimationQueue().front();
        EXPECT_TRUE(request.m_bBlend) << "a version-1 request keeps the default blend";
        EXPECT_FALSE(request.m_bRandomStart);
        EXPECT_EQ(request.m_fQueuedMarker, 0.0f);
        ASSERT_EQ(loaded->GetAnimationProps().size(), bProp ? 1u : 0u);
        if (bProp)
        {
            const GameEntity::AnimationPropEntry& prop = *loaded->GetAnimationProps().front();
            EXPECT_NE(prop.m_spProp, nullptr);
            // The old record holds nothing but the reference, so the remaining fields of the entry
            // must come from defaults.
            EXPECT_TRUE(prop.m_bAttached);
            EXPECT_EQ(prop.m_iLastUsedTick, 0u);
            EXPECT_TRUE(prop.m_sBone.empty());
        }
    }
}

TEST_F(EntityArchiveTest, TruncatedRecordsHandOutNothing)
{
    GameEntity* entity = GameEntityManager::sm_singleton.Create("Hut", VisVector_cl(250, -130, 10), VisVector_cl());
    ASSERT_NE(entity, nullptr);
    entity->AddToWorld(nullptr);
    const std::vector<uint8_t> bytes = Save(entity);
    // Steps of 7 give 8, 15, 22 and so on, so the cuts land at varying offsets within the fields.
    // The bound is strict, so the complete record is never tried.
    for (size_t keep = 8; keep < bytes.size(); keep += 7)
    {
        VisLogCapture log;
        VArchive in(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(keep)));
        GameEntity* loaded = in.ReadObject<GameEntity>();
        EXPECT_EQ(loaded, nullptr) << keep;
        EXPECT_FALSE(in.Close()) << keep;
        EXPECT_GE(log.Count(VLogLevel_e::Warning), 1u) << keep;
    }
}
