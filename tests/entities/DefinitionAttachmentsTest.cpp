// What an entity's definition makes for it: the holder's lists, the "DefinitionProps" label,
// previews that get bare proxies, wall sockets, removal, and the holder's record. The
// definitions are a small file written by the test.

#include "EntityTestSupport.h"

#include "entities/DecorationPoint.h"
#include "entities/EntityGroup.h"
#include "entities/GameEntity.h"
#include "entities/GameEntityDefinition.h"
#include "entities/GameEntityDefinitionAttachments.h"
#include "entities/GameEntityProxy.h"
#include "players/Estate.h"
#include "players/EstateManager.h"
#include "players/Player.h"
#include "players/PlayerManager.h"
#include "scenario/Portal.h"
#include "terrain/DecorationManager.h"
#include "vision/VArchive.h"
#include "vision/VisError.h"
#include "vision/VisLighting.h"
#include "vision/VisionEngine.h"
#include "vision/VolumetricCone.h"
#include "walls/WallConnection.h"
#include "walls/WallManager.h"

#include <algorithm>
#include <cmath>
#include <vector>

using namespace TorvaneBase;

namespace
{
// Every record takes this rotation, so local offsets are not turned and a world position is the
// keep's position plus the record's: the effect at x 10 on a keep at x 1000 stands at 1010.
const char* const IDENTITY =
    R"(<rotation m11="1" m12="0" m13="0" m21="0" m22="1" m23="0" m31="0" m32="0" m33="1"/>)";

// The text is cut into raw literals so that the rotation can be spliced in between. Several
// records are there for their edge cases: two banners of one name, a "ghost" of a type with no
// definition, and an effect whose path SetUp never writes. The tests assert exact counts from this
// text, so a record added to the keep changes the expected numbers in several of them.
std::string Definitions()
{
    const std::string r = IDENTITY;
    return R"(<definitions type="GenericEntityDefinition">
  <flag name="Flag"/>
  <keep name="Keep">
    <light name="lamp" type="Point" lens_flare="false"><position x="0" y="0" z="100"/>)" +
           r + R"(<color a="255" r="200" g="100" b="50"/><projection angle="30" texture="p.dds"/>
      <corona enabled="true" texture="c.dds" scale="2" mode="Distance"/><shadows world="true" object="false"/>
      <attenuation radius="500" intensity="1.5" intensity_multiplier="2" texture="a.dds"/></light>
    <particle name="fire" path="particles/fire.vpfx" scale="3"><position x="10" y="0" z="0"/>)" +
           r + R"(</particle>
    <particle name="gone" path="particles/missing.vpfx" scale="1"><position x="0" y="0" z="0"/>)" +
           r + R"(</particle>
    <attachment name="banner" type="Flag"><position x="1" y="0" z="0"/>)" +
           r + R"(</attachment>
    <attachment name="banner" type="Flag"><position x="2" y="0" z="0"/>)" +
           r + R"(</attachment>
    <attachment name="ghost" type="Nothing"><position x="3" y="0" z="0"/>)" +
           r + R"(</attachment>
    <volumetriccone density="0.5" length="300" start_size="10" start_distance="5"><position x="0" y="0" z="50"/>)" +
           r + R"(<color r="10" g="20" b="30" a="7"/><angle x="90" y="40"/></volumetriccone>
    <decorationpoint><position x="0" y="50" z="0"/><decoration_style name="banner" entity="Flag"/></decorationpoint>
    <portal><target x="9" y="9" z="0"/><points><point x="0" y="0" z="0"/><point x="1" y="0" z="0"/>
      <point x="1" y="1" z="0"/><point x="0" y="1" z="0"/></points></portal>
    <footprint><min x="-50" y="-50" z="0"/><max x="50" y="50" z="10"/></footprint>
    <collisionplane><min x="-5" y="-5" z="0"/><max x="5" y="5" z="1"/></collisionplane>
    <wallconnectionpoint><position x="100" y="0" z="0"/><script_userdata value="east"/></wallconnectionpoint>
    <wallconnectionpoint><position x="-100" y="0" z="0"/><script_userdata value="west"/></wallconnectionpoint>
  </keep>
</definitions>)";
}

// Each test starts with the definitions loaded and no entity made; a test builds its own keeps or
// a holder of its own. The code under test lives in process-wide singletons, so SetUp and TearDown
// have to balance.
class DefinitionAttachmentsTest : public EntityTest::EntityFixture
{
protected:
    // The effect files must be on disk before an entity is created, since an effect without its
    // file gets no entry. The definitions file likewise has to be written before it is loaded.
    void SetUp() override
    {
        EntityFixture::SetUp();
        Write("particles/fire.vpfx", "fire");
        Write("particles/attachment_point_shield.vpfx", "shield");
        Write("definitions/test.xml", Definitions());
        GameEntityManager::sm_singleton.LoadDefinitions("definitions/test.xml");
    }

    // The mode switches and managers outlive a test, so whatever a test may have changed is put
    // back here, even if it stopped at a failed ASSERT. A decoration point left in the registry,
    // for one, would break the next test that asserts the registry's size.
    void TearDown() override
    {
        GameFramework::Instance().SetReducedMode(false);
        Vision::Editor.SetInEditor(false, 0);
        EstateManager::sm_instance.Reset();
        PlayerManager::sm_singleton.Reset();
        EntityFixture::TearDown();
        DecorationManager::sm_singleton.DeInit();
        VisParticleGroupManager_cl::GlobalManager().Reset();
        WallManager::m_sInstance.Clear();
    }

    // The keep stands at x 1000 with no rotation, so a world position can be told from a local one
    // in the expectations. Create has already applied the definition's attachments when it
    // returns.
    GameEntity* MakeKeep()
    {
        return GameEntityManager::sm_singleton.Create("Keep", VisVector_cl(1000, 0, 0), VisVector_cl());
    }

    // Counts what hangs on the entity itself, not what the holder lists; the two differ once the
    // labelled props are removed. The comparison adds 1 or 0 for each attachment.
    static size_t CountLabelled(const GameEntity* pEntity)
    {
        size_t n = 0;
        for (const auto& attachment : pEntity->GetAttachments())
            n += attachment.m_sLabel == "DefinitionProps";
        return n;
    }

    // As a member it is constructed before SetUp and destroyed after TearDown, so the whole test,
    // entity creation included, runs within its scope.
    Nimbral::ScopedSimulationTick m_Tick;
};
} // namespace

// One keep is made and each kind of record is followed to its list in the holder, then to the
// entity's labelled attachments. The lists are asserted for size before their first element is
// read, since an empty list would otherwise be indexed.
TEST_F(DefinitionAttachmentsTest, EveryRecordIsMadeAndAttachedUnderOneLabel)
{
    GameEntity* pKeep = MakeKeep();
    ASSERT_NE(pKeep, nullptr);
    GameEntityDefinitionAttachments* pHolder = pKeep->GetDefinitionAttachments();
    ASSERT_NE(pHolder, nullptr);

    ASSERT_EQ(pHolder->GetLights().size(), 1u);
    // The expected multiplier is the record's intensity_multiplier of 2, not its intensity of 1.5.
    // The record writes its colour as a, r, g, b while VColorRef is given r, g, b, a here.
    const VisLightSource_cl& light = *pHolder->GetLights()[0];
    EXPECT_EQ(light.m_fRadius, 500.0f);
    EXPECT_EQ(light.m_fMultiplier, 2.0f);
    EXPECT_EQ(light.m_Colour, VColorRef(200, 100, 50, 255));
    // Nothing in the record asks for an animated colour: the flicker curve and its duration of 15
    // are set by the code for this light.
    EXPECT_TRUE(light.m_bAnimColour);
    EXPECT_EQ(light.m_sAnimCurve, "textures/particles_and_effects/flame_flicker.dds");
    EXPECT_EQ(light.m_fAnimDuration, 15.0f);
    // The light is checked by its local position, so the keep's x of 1000 does not appear here,
    // unlike in the effect's position below.
    EXPECT_EQ(light.m_vLocalPosition, VisVector_cl(0, 0, 100));

    // The missing effect file leaves no entry.
    ASSERT_EQ(pHolder->GetParticles().size(), 1u);
    EXPECT_EQ(pHolder->GetParticles()[0]->GetScaling(), 3.0f);
    // World position: 1000 of the keep plus 10 of the record.
    EXPECT_EQ(pHolder->GetParticles()[0]->GetPosition(), VisVector_cl(1010, 0, 0));

    // Two records of one name make two entities; the map keeps the later. A type without a
    // definition makes nothing outside a preview.
    ASSERT_EQ(pHolder->GetAttachedEntities().size(), 1u);
    GameEntity* pBanner = pHolder->GetAttachedEntity("banner");
    ASSERT_NE(pBanner, nullptr);
    // The banner records stand at x 1 and x 2, so 1002 shows that the map holds the second one.
    EXPECT_EQ(pBanner->GetPosition(), VisVector_cl(1002, 0, 0));
    EXPECT_FALSE(pBanner->IsStatic());
    EXPECT_TRUE(pBanner->IsInWorld());
    EXPECT_EQ(pBanner->GetLockstepPosition(), VisVector_cl(1002, 0, 0));
    // The map can show only one banner, so both are counted through the keep's attachments. An
    // attachment may have no object, hence the null check before the type test.
    int iFlags = 0;
    for (const auto& attachment : pKeep->GetAttachments())
        if (attachment.m_spObject && attachment.m_spObject->IsOfType(GameEntity::GetClassTypeId()))
            ++iFlags;
    EXPECT_EQ(iFlags, 2);

    ASSERT_EQ(pHolder->GetVolumetricCones().size(), 1u);
    const VolumetricCone_cl& cone = *pHolder->GetVolumetricCones()[0];
    // The factor agrees with twice the tangent of half the record's x angle: 2 * tan(45 degrees) =
    // 2. The y angle of 40 would give about 0.73. The tolerance covers the rounding of the
    // trigonometry.
    EXPECT_NEAR(cone.m_fWidthFactor, 2.0f, 0.01f);
    // The record's alpha is 7, yet the cone is opaque: only red, green and blue are taken from it.
    EXPECT_EQ(cone.m_Colour, VColorRef(10, 20, 30, 255));
    EXPECT_EQ(cone.m_fStartDistance, 5.0f);
    EXPECT_EQ(cone.m_fLength, 300.0f);

    ASSERT_EQ(pHolder->GetDecorationPoints().size(), 1u);
    DecorationPoint* pPoint = pHolder->GetDecorationPoints()[0];
    EXPECT_STREQ(pPoint->GetDecorationDefinition("banner"), "Flag");
    EXPECT_EQ(pPoint->GetPosition(), VisVector_cl(1000, 50, 0));
    // Making the keep also enters its point in the global registry, which is where snapping looks
    // for it.
    ASSERT_EQ(DecorationManager::sm_singleton.GetDecorationPoints().size(), 1u);

    EXPECT_EQ(pHolder->GetPortals().size(), 1u);
    // The boxes are plain data in the holder and not attached objects, so they are absent from the
    // labelled count below.
    EXPECT_EQ(pHolder->GetFootprintBoxes().size(), 1u);
    EXPECT_EQ(pHolder->GetCollisionBoxes().size(), 1u);
    // Sockets only come from the build command.
    EXPECT_TRUE(pHolder->GetWallConnections().empty());

    // light, effect, two banners, cone, point, portal.
    EXPECT_EQ(CountLabelled(pKeep), 7u);
    // The result tells whether anything was removed, so the second call, finding no labelled
    // attachment, returns false.
    EXPECT_TRUE(pKeep->RemoveDefinitionProps());
    EXPECT_EQ(CountLabelled(pKeep), 0u);
    EXPECT_FALSE(pKeep->RemoveDefinitionProps());
    // The holder's lists stay.
    EXPECT_EQ(pHolder->GetLights().size(), 1u);
    EXPECT_EQ(pHolder->GetPortals().size(), 1u);
}

// Create has applied the definition once, so the explicit call is the second pass. Lights and
// collision boxes grow from 1 to 2, the footprint stays at 1, and the entity map stays at 1
// because it is keyed by name and "banner" is already in it.
TEST_F(DefinitionAttachmentsTest, ApplyingAgainAppendsAllButTheFootprints)
{
    GameEntity* pKeep = MakeKeep();
    pKeep->ApplyDefinitionAttachments();
    GameEntityDefinitionAttachments* pHolder = pKeep->GetDefinitionAttachments();
    EXPECT_EQ(pHolder->GetLights().size(), 2u);
    EXPECT_EQ(pHolder->GetCollisionBoxes().size(), 2u);
    EXPECT_EQ(pHolder->GetFootprintBoxes().size(), 1u);
    EXPECT_EQ(pHolder->GetAttachedEntities().size(), 1u);
}

// A proxy shows a definition without being a game entity. Setting the definition is what makes its
// attachments, and these are proxies in turn.
TEST_F(DefinitionAttachmentsTest, APreviewAttachesBareProxies)
{
    // The entity is created by class name and returned as a base pointer; the cast is valid only
    // because that name and the type cast to agree.
    auto* pProxy = static_cast<GameEntityProxy*>(
        Nimbral::EntityManager::Instance().CreateEntity("GameEntityProxy", VisVector_cl(0, 0, 0)));
    ASSERT_NE(pProxy, nullptr);
    pProxy->SetDefinition(GameEntityManager::sm_singleton.GetDefinition("Keep"));
    GameEntityDefinitionAttachments* pHolder = pProxy->GetDefinitionAttachments();
    ASSERT_NE(pHolder, nullptr);
    // Two names are left from three attachment records: "banner", given twice, and "ghost", for
    // which a real keep makes nothing.
    ASSERT_EQ(pHolder->GetAttachedEntities().size(), 2u);
    GameEntity* pGhost = pHolder->GetAttachedEntity("ghost");
    ASSERT_NE(pGhost, nullptr);
    EXPECT_TRUE(pGhost->IsOfType(GameEntityProxy::GetClassTypeId()));
    // The type "Nothing" names no definition, so this proxy exists without one, while the banner's
    // proxy below carries "Flag".
    EXPECT_EQ(pGhost->GetDefinition(), nullptr);
    GameEntity* pBanner = pHolder->GetAttachedEntity("banner");
    EXPECT_TRUE(pBanner->IsOfType(GameEntityProxy::GetClassTypeId()));
    EXPECT_EQ(pBanner->GetDefinition(), GameEntityManager::sm_singleton.GetDefinition("Flag"));
    // Proxies are not in the game: not in the world.
    EXPECT_FALSE(pBanner->IsInWorld());
}

// Remove reports whether the object was in one of the lists it searches, and for effects and cones
// it also ends the object.
TEST_F(DefinitionAttachmentsTest, RemoveForgetsOnlyWhatItHolds)
{
    GameEntity* pKeep = MakeKeep();
    GameEntityDefinitionAttachments* pHolder = pKeep->GetDefinitionAttachments();
    // These references keep the objects alive after the holder lets go of its own; without them
    // the checks on the removed effect and cone would read freed objects.
    VSmartPtr<VisLightSource_cl> spLight = pHolder->GetLights()[0];
    VSmartPtr<VisParticleEffect_cl> spEffect = pHolder->GetParticles()[0];
    VSmartPtr<VolumetricCone_cl> spCone = pHolder->GetVolumetricCones()[0];
    VSmartPtr<GameEntity> spBanner = pHolder->GetAttachedEntity("banner");
    VSmartPtr<DecorationPoint> spPoint = pHolder->GetDecorationPoints()[0];

    // The holder does list this point, but Remove does not search the decoration points; the list
    // still has its one entry at the end of the test.
    EXPECT_FALSE(pHolder->Remove(spPoint));
    EXPECT_FALSE(pHolder->Remove(pKeep));
    EXPECT_FALSE(pHolder->Remove(nullptr));
    EXPECT_TRUE(pHolder->Remove(spLight));
    // The first call took the light out, so the same pointer is no longer found.
    EXPECT_FALSE(pHolder->Remove(spLight));
    EXPECT_TRUE(pHolder->Remove(spEffect));
    EXPECT_TRUE(spEffect->IsFinished());
    EXPECT_TRUE(pHolder->Remove(spCone));
    EXPECT_TRUE(spCone->m_bDisposed);
    // The engine's detach message reaches the holder through the entity.
    pKeep->MessageFunction(GameEntity::MESSAGE_OBJECT_DETACHED, reinterpret_cast<intptr_t>(spBanner.GetPtr()),
                           0);
    // Only the later banner was in the map, so its detachment alone empties it.
    EXPECT_TRUE(pHolder->GetAttachedEntities().empty());
    EXPECT_TRUE(pHolder->GetLights().empty() && pHolder->GetParticles().empty() &&
                pHolder->GetVolumetricCones().empty());
    EXPECT_EQ(pHolder->GetDecorationPoints().size(), 1u);
}

TEST_F(DefinitionAttachmentsTest, WallSocketsAreCountedAndHeld)
{
    GameEntity* pKeep = MakeKeep();
    // The result is the number of sockets made, one for each wallconnectionpoint record.
    EXPECT_EQ(pKeep->CreateWallConnections(), 2);
    const auto& sockets = pKeep->GetDefinitionAttachments()->GetWallConnections();
    ASSERT_EQ(sockets.size(), 2u);
    EXPECT_EQ(sockets[0]->GetOwner(), pKeep);
    // The sockets keep the order of the records: east at 1000 + 100, then west at 1000 - 100.
    EXPECT_EQ(sockets[0]->GetPosition(), VisVector_cl(1100, 0, 0));
    EXPECT_EQ(sockets[1]->GetPosition(), VisVector_cl(900, 0, 0));

    GameEntity* pFlag = GameEntityManager::sm_singleton.Create("Flag", VisVector_cl(), VisVector_cl());
    // The flag's definition has no socket records, so the call is valid and makes none.
    EXPECT_EQ(pFlag->CreateWallConnections(), 0);
}

// A holder filled by hand, with no owning entity, is written and read back. Each list gets values
// that differ from a default object's or a count that shows how duplicates are treated.
TEST_F(DefinitionAttachmentsTest, TheRecordRoundTripsWithoutPortals)
{
    GameEntityDefinitionAttachments holder;
    VSmartPtr<VisLightSource_cl> spLight = new VisLightSource_cl(5, 250.0f);
    holder.AddLight(spLight);
    VSmartPtr<VisParticleEffect_cl> spEffect =
        new VisParticleEffect_cl("particles/fire.vpfx", VisVector_cl(1, 2, 3));
    holder.AddParticle(spEffect);
    // Both entities are owned here as well, so the first outlives its replacement in the map. Only
    // the second is given a position, which identifies it after reading.
    VSmartPtr<GameEntity> spFirst = new GameEntity(), spSecond = new GameEntity();
    spSecond->SetPosition(VisVector_cl(7, 8, 9));
    holder.SetAttachedEntity("banner", spFirst);
    holder.SetAttachedEntity("banner", spSecond);
    VSmartPtr<VolumetricCone_cl> spCone = new VolumetricCone_cl();
    spCone->m_fWidthFactor = 2.0f;
    holder.AddVolumetricCone(spCone);
    VSmartPtr<DecorationPoint> spPoint = new DecorationPoint();
    spPoint->SetDecorationDefinition("banner", "Flag");
    holder.AddDecorationPoint(spPoint);
    holder.AddPortal(VSmartPtr<Portal>(new Portal()));
    // The box is off centre in height, its centre being (0, 0, 1.5), so a centre lost in the
    // record would not pass unnoticed as the origin.
    Nimbral::OrientedBoundingBox box(VisBoundingBox_cl(VisVector_cl(-1, -2, 0), VisVector_cl(1, 2, 3)));
    holder.AddFootprintBox(box);
    holder.AddCollisionBox(box);
    holder.AddCollisionBox(box);

    VArchive out;
    out.WriteObject(&holder);
    VArchive in(out.GetBuffer());
    // ReadObject hands over a raw pointer; this holder belongs to no entity, so the unique_ptr
    // deletes it.
    std::unique_ptr<GameEntityDefinitionAttachments> pRead(in.ReadObject<GameEntityDefinitionAttachments>());
    ASSERT_TRUE(in.Close());
    ASSERT_NE(pRead, nullptr);
    ASSERT_EQ(pRead->GetLights().size(), 1u);
    EXPECT_EQ(pRead->GetLights()[0]->m_fRadius, 250.0f);
    EXPECT_EQ(pRead->GetLights()[0]->m_iType, 5);
    ASSERT_EQ(pRead->GetParticles().size(), 1u);
    EXPECT_EQ(pRead->GetParticles()[0]->GetPosition(), VisVector_cl(1, 2, 3));
    // Only the later of the two entities of one name is written.
    ASSERT_EQ(pRead->GetAttachedEntities().size(), 1u);
    EXPECT_EQ(pRead->GetAttachedEntity("banner")->GetPosition(), VisVector_cl(7, 8, 9));
    ASSERT_EQ(pRead->GetVolumetricCones().size(), 1u);
    EXPECT_EQ(pRead->GetVolumetricCones()[0]->m_fWidthFactor, 2.0f);
    ASSERT_EQ(pRead->GetDecorationPoints().size(), 1u);
    EXPECT_STREQ(pRead->GetDecorationPoints()[0]->GetDecorationDefinition("banner"), "Flag");
    // One portal was added above, but portals are not part of the record.
    EXPECT_TRUE(pRead->GetPortals().empty());
    ASSERT_EQ(pRead->GetFootprintBoxes().size(), 1u);
    EXPECT_EQ(pRead->GetFootprintBoxes()[0].GetCenter(), box.GetCenter());
    EXPECT_EQ(pRead->GetFootprintBoxes()[0].GetExtents(), box.GetExtents());
    // The same box was added twice, and both copies are kept: boxes are not compared with each
    // other.
    EXPECT_EQ(pRead->GetCollisionBoxes().size(), 2u);

    // A comparing archive leaves this machine's lights, effects and cones out.
    VArchive compared;
    // The mode has to be set before the holder is written, as it decides what goes into the
    // buffer. The same holder then gives fewer bytes than the ordinary archive did.
    compared.SetComparing(true);
    compared.WriteObject(&holder);
    EXPECT_LT(compared.GetBuffer().size(), out.GetBuffer().size());
}

// A count in a record is checked against the bytes that are left before any element is read, so a
// damaged count cannot cause a long run of reads past the end.
TEST_F(DefinitionAttachmentsTest, CountsBeyondTheBytesLeftAreRefused)
{
    // Empty lists up to the footprint boxes, then a count with one box (60 bytes) and the last
    // two counts behind it: 64 bytes hold one box, not two.
    for (const auto& [iCount, bFails] : std::vector<std::pair<uint16_t, bool>>{{1, false}, {2, true}})
    {
        VArchive out;
        // The record begins with its version; 1 is the one accepted, so a failure here can only
        // come from the count.
        out << int32_t(1);
        for (int i = 0; i < 5; ++i)
            out << uint16_t(0);
        out << iCount;
        // Fifteen floats of 4 bytes make the 60 bytes of one box. A count of 2 would need 120, and
        // only 64 are left.
        for (int i = 0; i < 15; ++i)
            out << 1.0f;
        out << uint16_t(0) << uint16_t(0);
        VArchive in(out.GetBuffer());
        GameEntityDefinitionAttachments holder;
        VisLogCapture log;
        holder.Serialize(in);
        EXPECT_EQ(in.IsFailed(), bFails) << iCount;
        // A refused count leaves the list empty: the one box that would have fitted is not read
        // either.
        EXPECT_EQ(holder.GetFootprintBoxes().size(), bFails ? 0u : 1u);
    }
}

// The body is the same for each version, eight empty counts, and is valid under version 1. The
// version alone therefore decides the outcome, and both a lower and a higher one fail the archive.
TEST_F(DefinitionAttachmentsTest, ARecordOfAnotherVersionIsRefused)
{
    for (const auto& [iVersion, bRefused] :
         std::vector<std::pair<int32_t, bool>>{{0, true}, {1, false}, {2, true}})
    {
        VArchive out;
        out << iVersion;
        for (int i = 0; i < 8; ++i)
            out << uint16_t(0);
        VArchive in(out.GetBuffer());
        GameEntityDefinitionAttachments holder;
        VisLogCapture log;
        holder.Serialize(in);
        EXPECT_EQ(in.IsFailed(), bRefused) << iVersion;
    }
}

// Definitions that attach themselves, or each other in a ring, are made once each: the record
// that would apply a definition already being applied further up warns and is skipped.
TEST_F(DefinitionAttachmentsTest, ADefinitionAttachingItselfOrARingIsAppliedOnceAlongTheChain)
{
    // An attachment record of the type at the origin.
    const auto attach = [](const char* szName, const char* szType)
    {
        return std::string("<attachment name=\"") + szName + "\" type=\"" + szType +
               R"("><position x="0" y="0" z="0"/>)" + IDENTITY + "</attachment>";
    };
    // This file is loaded on top of the one from SetUp, whose "Flag" definition RingB still uses.
    // RingB lists its way back to RingA before the flag, so the flag also shows that a skipped
    // record does not end the pass over the rest.
    Write("definitions/rings.xml",
          "<definitions type=\"GenericEntityDefinition\"><loop name=\"Loop\">" + attach("self", "Loop") +
              "</loop><ring name=\"RingA\">" + attach("next", "RingB") + "</ring><ring name=\"RingB\">" +
              attach("next", "RingA") + attach("flag", "Flag") + "</ring></definitions>");
    GameEntityManager& manager = GameEntityManager::sm_singleton;
    manager.LoadDefinitions("definitions/rings.xml");
    // Each case names the definition to create and the single warning expected. For RingA the
    // chain is RingA, RingB, RingA again, so the warning names RingB as the one attaching.
    struct Case
    {
        const char* m_szDefinition;
        const char* m_szWarning;
    } cases[] = {
        {"Loop",
         "GameEntity::ApplyDefinitionAttachments : Definition 'Loop' attaches 'Loop', which is already "
         "being applied further up; Skipping."},
        {"RingA", "GameEntity::ApplyDefinitionAttachments : Definition 'RingB' attaches 'RingA', which is "
                  "already being applied further up; Skipping."},
    };
    for (const Case& c : cases)
    {
        VisLogCapture log;
        GameEntity* pEntity = manager.Create(c.m_szDefinition, VisVector_cl(0, 0, 0), VisVector_cl());
        ASSERT_NE(pEntity, nullptr) << c.m_szDefinition;
        // The whole list is compared, so one warning too many fails as well as a wrong text.
        EXPECT_EQ(log.GetTexts(VLogLevel_e::Warning), std::vector<std::string>{c.m_szWarning});
        // Loop has a single record, the one to itself, so skipping it leaves nothing attached.
        if (std::string(c.m_szDefinition) == "Loop")
            EXPECT_TRUE(pEntity->GetDefinitionAttachments()->GetAttachedEntities().empty());
        else
        {
            // RingB is made under RingA and still takes its flag; only its way back is skipped.
            GameEntity* pB = pEntity->GetDefinitionAttachments()->GetAttachedEntity("next");
            ASSERT_NE(pB, nullptr);
            EXPECT_EQ(pB->GetDefinition()->GetName(), "RingB");
            // A skipped record leaves no entry under its name, so the lookup gives null.
            EXPECT_EQ(pB->GetDefinitionAttachments()->GetAttachedEntity("next"), nullptr);
            EXPECT_NE(pB->GetDefinitionAttachments()->GetAttachedEntity("flag"), nullptr);
        }
    }
    // A preview of the ring: one proxy for RingB, none back.
    VisLogCapture log;
    auto* pPreview = static_cast<GameEntityProxy*>(
        Nimbral::EntityManager::Instance().CreateEntity("GameEntityProxy", VisVector_cl(0, 0, 0)));
    ASSERT_NE(pPreview, nullptr);
    // Setting the definition starts the same chain through proxies, and the guard against rings
    // has to hold there too.
    pPreview->SetDefinition(manager.GetDefinition("RingA"));
    GameEntity* pB = pPreview->GetDefinitionAttachments()->GetAttachedEntity("next");
    ASSERT_NE(pB, nullptr);
    EXPECT_EQ(pB->GetDefinitionAttachments()->GetAttachedEntity("next"), nullptr);
    EXPECT_EQ(log.Count(VLogLevel_e::Warning), 1u);
}

// The counts in the record are 16 bits wide, so 65535 is the largest that can be written; one more
// would wrap to 0 and put the reader out of step with the data.
TEST_F(DefinitionAttachmentsTest, ListsStopAtTheLargestArchivableCount)
{
    GameEntityDefinitionAttachments holder;
    for (size_t i = 0; i < GameEntityDefinitionAttachments::MAX_OBJECTS; ++i)
        ASSERT_TRUE(holder.AddCollisionBox(Nimbral::OrientedBoundingBox()));
    // A full list refuses the addition with false and is left as it was.
    EXPECT_FALSE(holder.AddCollisionBox(Nimbral::OrientedBoundingBox()));
    EXPECT_EQ(holder.GetCollisionBoxes().size(), 65535u);
}

// The two points are 10 apart, and each query is placed so that order, radius, height, style or
// occupancy alone decides which one is returned.
TEST_F(DefinitionAttachmentsTest, SnappingTakesTheFirstRegisteredFreePointAndIgnoresHeight)
{
    DecorationManager& decorations = DecorationManager::sm_singleton;
    // Points at (1000, 50, 0) and (1000, 60, 0) (the second keep 10 further), in that order.
    GameEntity* pFirst = MakeKeep();
    GameEntity* pSecond =
        GameEntityManager::sm_singleton.Create("Keep", VisVector_cl(1000, 10, 0), VisVector_cl());
    DecorationPoint* pA = pFirst->GetDefinitionAttachments()->GetDecorationPoints()[0];
    DecorationPoint* pB = pSecond->GetDefinitionAttachments()->GetDecorationPoints()[0];
    ASSERT_EQ(decorations.GetDecorationPoints().size(), 2u);

    // Nobody's entities: nothing outside the framework's tool mode, though in the engine's editor.
    Vision::Editor.SetInEditor(true, 0);
    // The query stands exactly on the second point, so only the mode can be the reason for finding
    // nothing.
    EXPECT_EQ(decorations.SnapToDecorationPoint(VisVector_cl(1000, 60, 0), 5.0f, "banner"), nullptr);
    Vision::Editor.SetInEditor(false, 0);
    GameFramework::Instance().SetReducedMode(true);
    // The first registered wins though the second is nearer; the radius counts on the ground.
    EXPECT_EQ(decorations.SnapToDecorationPoint(VisVector_cl(1000, 59, 0), 9.0f, "banner"), pA);
    // At 8.9 the first point is out of reach and the second is taken.
    EXPECT_EQ(decorations.SnapToDecorationPoint(VisVector_cl(1000, 59, 0), 8.9f, "banner"), pB);
    // The query is 1000 above the point but only 1 away on the ground, within the radius of 2.
    EXPECT_EQ(decorations.SnapToDecorationPoint(VisVector_cl(1001, 50, 1000), 2.0f, "banner"), pA);
    EXPECT_EQ(decorations.SnapToDecorationPoint(VisVector_cl(1000, 50, 0), 2.0f, "statue"), nullptr);
    // An occupied point is never chosen and keeps its marker when its style is shown.
    VSmartPtr<VisObject3D_cl> spDecoration = new VisObject3D_cl();
    // The first point is now taken, and the second is 10 away, so the next query with radius 2
    // finds nothing.
    pA->OccupyPoint(spDecoration);
    EXPECT_EQ(decorations.SnapToDecorationPoint(VisVector_cl(1000, 50, 0), 2.0f, "banner"), nullptr);
    EXPECT_FALSE(pA->IsShieldVisible());
    decorations.ShowDecorationPoints("banner", true);
    EXPECT_FALSE(pA->IsShieldVisible());
    EXPECT_TRUE(pB->IsShieldVisible());
    // Showing a style also hides the markers of the points that do not offer it.
    decorations.ShowDecorationPoints("statue", true);
    EXPECT_FALSE(pB->IsShieldVisible());
    decorations.ShowDecorationPoints("banner", true);
    decorations.ShowDecorationPoints("banner", false);
    EXPECT_FALSE(pB->IsShieldVisible());
    // Passing null frees the point. Its marker comes back although the last call hid the markers
    // of its style.
    pA->OccupyPoint(nullptr);
    EXPECT_TRUE(pA->IsShieldVisible());
    GameFramework::Instance().SetReducedMode(false);

    // A point that was never registered changes nothing when removed.
    VSmartPtr<DecorationPoint> spLoose = new DecorationPoint();
    decorations.RemoveDecorationPoint(spLoose);
    EXPECT_EQ(decorations.GetDecorationPoints().size(), 2u);
}

namespace
{
// The registry of live points: points leaving in any order (a world unloading) leave the
// others in the order they registered; a point registered twice is listed twice and leaves its
// first entry first.
// Outside the framework's tool mode a point is snapped to only on a building of the local
// player's estates: not on another player's, nor on one without an estate.
TEST_F(DefinitionAttachmentsTest, OutsideTheToolModeOnlyTheLocalPlayersPointsAreSnappedTo)
{
    // Ownership runs from player to estate to building, and only the lord is set as the local
    // player. The tool mode is off here, so that chain decides.
    Player* pLord = PlayerManager::sm_singleton.CreatePlayer("Lord", VColorRef());
    Player* pRival = PlayerManager::sm_singleton.CreatePlayer("Rival", VColorRef());
    Estate* pHome = EstateManager::sm_instance.CreateEstate();
    Estate* pAway = EstateManager::sm_instance.CreateEstate();
    pLord->AddEstate(pHome);
    pRival->AddEstate(pAway);
    PlayerManager::sm_singleton.SetLocalPlayer(pLord);
    // Keeps at x 1000 (the rival's), 3000 (nobody's) and 5000 (the lord's): points 50 north.
    GameEntityManager& manager = GameEntityManager::sm_singleton;
    // The keeps are 2000 apart and the radius is 5, so each query can reach only the point of its
    // own keep.
    struct Keep
    {
        float m_fX;
        Estate* m_pEstate;
        bool m_bSnapped;
    } keeps[] = {{1000, pAway, false}, {3000, nullptr, false}, {5000, pHome, true}};
    for (const Keep& k : keeps)
    {
        GameEntity* pKeep = manager.Create("Keep", VisVector_cl(k.m_fX, 0, 0), VisVector_cl());
        ASSERT_NE(pKeep, nullptr);
        // This is where the building gets its estate; null puts it in the world without one.
        pKeep->AddToWorld(k.m_pEstate);
        DecorationPoint* pPoint = pKeep->GetDefinitionAttachments()->GetDecorationPoints()[0];
        // For a keep that is not the local player's the call must return null, even though the
        // query stands exactly on its point.
        EXPECT_EQ(k.m_bSnapped ? pPoint : nullptr, DecorationManager::sm_singleton.SnapToDecorationPoint(
                                                       VisVector_cl(k.m_fX, 50, 0), 5.0f, "banner"))
            << k.m_fX;
    }
}

TEST_F(DefinitionAttachmentsTest, DecorationPointsLeaveTheRegistryInAnyOrderKeepingTheOthersInOrder)
{
    // The lists hold indices into the five points of the case. An index may be repeated, for a
    // point registered twice or removed more often than it was listed.
    struct Case
    {
        const char* m_szName;
        std::vector<int> m_Registered; // of points 0..4, in order
        std::vector<int> m_Leaving;
        std::vector<int> m_Left;
    };
    // In "twice listed, first entry first", removing 0 from 0, 1, 0, 2 takes the front entry and
    // leaves 1, 0, 2. In "behind holes", 1, 2, 3 and 0 leave 1, 2, 3, 0, 4, 0, so the 0 must still
    // find its earlier entry after others before it have gone, leaving 4, 0.
    const std::vector<Case> cases = {
        {"none leave", {0, 1, 2, 3}, {}, {0, 1, 2, 3}},
        {"front first", {0, 1, 2, 3}, {0, 1, 2}, {3}},
        {"back first", {0, 1, 2, 3}, {3, 2}, {0, 1}},
        {"scattered", {0, 1, 2, 3, 4}, {3, 0}, {1, 2, 4}},
        {"all", {0, 1, 2, 3, 4}, {4, 1, 3, 0, 2}, {}},
        {"twice listed, first entry first", {0, 1, 0, 2}, {0}, {1, 0, 2}},
        {"twice listed, both go", {0, 1, 0, 2}, {0, 1, 0}, {2}},
        {"twice listed, behind holes", {1, 2, 3, 0, 4, 0}, {1, 2, 3, 0}, {4, 0}},
        {"never listed", {0, 1}, {4, 2}, {0, 1}},
        {"leaving more often than listed", {0, 1}, {0, 0, 0}, {1}},
    };
    for (const Case& c : cases)
    {
        // A registry of its own for each case keeps the singleton out of it. The points are owned
        // by the vector below, so a removed one can still be passed in again.
        DecorationManager registry;
        std::vector<VSmartPtr<DecorationPoint>> points;
        for (int i = 0; i < 5; ++i)
            points.emplace_back(new DecorationPoint());
        for (int i : c.m_Registered)
            registry.AddDecorationPoint(points[static_cast<size_t>(i)]);
        for (int i : c.m_Leaving)
            registry.RemoveDecorationPoint(points[static_cast<size_t>(i)]);
        std::vector<DecorationPoint*> expected;
        for (int i : c.m_Left)
            expected.push_back(points[static_cast<size_t>(i)]);
        std::vector<DecorationPoint*> listed;
        // Pointers are compared, so the check covers which points are left, their order and their
        // repeats.
        for (const VSmartPtr<DecorationPoint>& spPoint : registry.GetDecorationPoints())
            listed.push_back(spPoint);
        EXPECT_EQ(listed, expected) << c.m_szName;
        // Those left still leave, in any order, after the list was read.
        for (auto it = c.m_Left.rbegin(); it != c.m_Left.rend(); ++it)
            registry.RemoveDecorationPoint(points[static_cast<size_t>(*it)]);
        // Each remaining entry was removed once, from the back, so a point listed twice has to
        // have been found twice.
        EXPECT_TRUE(registry.GetDecorationPoints().empty()) << c.m_szName;
    }
}

// A point can outlive the registry's DeInit, here through its own reference, and may then still
// ask to be removed. What it remembers of its old place must not be trusted.
TEST_F(DefinitionAttachmentsTest, ADeInitRegistryForgetsItsPoints)
{
    DecorationManager& decorations = DecorationManager::sm_singleton;
    VSmartPtr<DecorationPoint> spOld = new DecorationPoint();
    decorations.AddDecorationPoint(spOld);
    decorations.DeInit();
    VSmartPtr<DecorationPoint> spNew = new DecorationPoint();
    decorations.AddDecorationPoint(spNew);
    // The old point's slot is the new one's now: leaving, the old one takes nothing with it.
    decorations.RemoveDecorationPoint(spOld);
    ASSERT_EQ(decorations.GetDecorationPoints().size(), 1u);
    EXPECT_EQ(decorations.GetDecorationPoints()[0], spNew);
}
} // namespace
