// Map sound emitters following the time of day through their "daytime" parameter, and text
// entities printing their text on the screen.

#include "EntityTestSupport.h"

#include "entities/MapSoundEmitter.h"
#include "entities/TextEntity.h"
#include "environment/DayManager.h"
#include "nimbral/SoundUtils.h"
#include "vision/VArchive.h"
#include "vision/VisDebugRenderer.h"
#include "vision/VisRenderHookDataObject.h"
#include "vision/VisRenderLoopHelper.h"
#include "vision/VisRenderer.h"
#include "vision/VisionEngine.h"

using namespace TorvaneBase;
using Parameter = Nimbral::SoundEmitter::Parameter_s;

namespace
{
// Checks sound emitters and text entities through the global objects they listen to: the
// renderer's time of day, the day manager's callback, the table of declared sound events and the
// render hook. SetUp declares two events and installs a time of day starting at 0.25. A test then
// changes the time, raises the callback or starts the sound, and compares the list of parameters
// the emitter has sent. The text tests raise the render hook instead and read what was put in the
// overlay. Since this state is global, TearDown has to undo it after each test.
class EmitterTest : public EntityTest::EntityFixture
{
protected:
    void SetUp() override
    {
        EntityFixture::SetUp();
        // The order of the names matters: parameter IDs count from 0, so "volume" is 0 and
        // "daytime" is 1, the ID the tests below expect in every sent pair.
        Nimbral::SoundUtils::DeclareEvent("ambience/river", {"volume", "daytime"});
        Nimbral::SoundUtils::DeclareEvent("ambience/wind", {"volume"});
        m_spTimeOfDay = new VTimeOfDay(0.25f, 0.25f, 0.75f);
        Vision::Renderer.SetTimeOfDayHandler(m_spTimeOfDay);
    }

    void TearDown() override
    {
        // The renderer lets go of the time of day before the fixture drops its own reference, and
        // the base fixture is torn down last, the reverse of SetUp.
        Vision::Renderer.SetTimeOfDayHandler(nullptr);
        m_spTimeOfDay = nullptr;
        Nimbral::SoundUtils::UnloadAll();
        EntityFixture::TearDown();
    }

    // Raises the callback by hand. Tests call it after SetDayTime to deliver the change to the
    // emitters that have joined.
    static void TimeOfDayChanged() { DayManager::ms_instance.OnTimeOfDayChanged.TriggerCallbacks(); }

    VSmartPtr<VTimeOfDay> m_spTimeOfDay;
};

// Raises the render hook for a single stage. The stage travels in the data object, so a listener
// has to compare it with its own before drawing.
void RenderHook(int iEntry)
{
    VisRenderHookDataObject_cl data(&Vision::Callbacks.OnRenderHook, iEntry);
    Vision::Callbacks.OnRenderHook.TriggerCallbacks(&data);
}
} // namespace

TEST_F(EmitterTest, DayTimeIsSentWhenTheEventIsSetAndThenOnlyWhenItChanges)
{
    VSmartPtr<MapSoundEmitter> spEmitter = new MapSoundEmitter();
    spEmitter->SetEventName("ambience/river");
    EXPECT_EQ(spEmitter->GetDayTimeParameter(), 1);
    // Setting the event sends the current time at once, with no callback and before the sound is
    // started.
    EXPECT_EQ(spEmitter->GetSentParameters(), (std::vector<Parameter>{{1, 0.25f}}));

    TimeOfDayChanged();
    spEmitter->StartSound();
    EXPECT_EQ(spEmitter->GetSentParameters().size(), 1u) << "the same day time is not sent again";

    m_spTimeOfDay->SetDayTime(0.5f);
    TimeOfDayChanged();
    // The second trigger finds 0.5 already sent, so the list grows by one pair and not two.
    TimeOfDayChanged();
    EXPECT_EQ(spEmitter->GetSentParameters(), (std::vector<Parameter>{{1, 0.25f}, {1, 0.5f}}));

    m_spTimeOfDay->SetDayTime(0.75f);
    // No callback is raised after the change to 0.75, so starting the sound has to read the time
    // itself.
    spEmitter->StartSound();
    EXPECT_TRUE(spEmitter->IsPlaying());
    EXPECT_EQ(spEmitter->GetSentParameters().back(), (Parameter{1, 0.75f})) << "starting sends a changed time";
}

TEST_F(EmitterTest, WithoutARendererTimeOfDayTheDayTimeIsZero)
{
    Vision::Renderer.SetTimeOfDayHandler(nullptr);
    VSmartPtr<MapSoundEmitter> spEmitter = new MapSoundEmitter();
    spEmitter->SetEventName("ambience/river");
    EXPECT_EQ(spEmitter->GetSentParameters(), (std::vector<Parameter>{{1, 0.0f}}));
}

TEST_F(EmitterTest, AnEventWithoutTheParameterGetsNoDayTime)
{
    VSmartPtr<MapSoundEmitter> spEmitter = new MapSoundEmitter();
    for (const char* szEvent : {"ambience/wind", "no/such/event", ""})
    {
        spEmitter->SetEventName(szEvent);
        EXPECT_EQ(spEmitter->GetDayTimeParameter(), -1) << szEvent;
    }
    // 0.6 differs from the initial 0.25, so an unchanged value can't be the reason that nothing is
    // sent.
    m_spTimeOfDay->SetDayTime(0.6f);
    TimeOfDayChanged();
    spEmitter->StartSound();
    EXPECT_TRUE(spEmitter->GetSentParameters().empty());
}

// Setting the event again must not join the time-of-day callback again: one change, one send.
TEST_F(EmitterTest, SettingTheEventAgainJoinsTheTimeOfDayOnceAndSendsTheNewEventItsValue)
{
    VSmartPtr<MapSoundEmitter> spEmitter = new MapSoundEmitter();
    spEmitter->SetEventName("ambience/river");
    spEmitter->SetEventName("ambience/river");
    spEmitter->SetEventName("ambience/river");
    // A new event forgets the last value sent: 0.25 goes out three times although the time never
    // changed.
    EXPECT_EQ(spEmitter->GetSentParameters().size(), 3u) << "each new event gets the day time";
    spEmitter->ClearSentParameters();
    m_spTimeOfDay->SetDayTime(0.4f);
    TimeOfDayChanged();
    EXPECT_EQ(spEmitter->GetSentParameters(), (std::vector<Parameter>{{1, 0.4f}}));
    // This drops the only reference. An emitter still joined to the callback would be called after
    // its destruction by the next trigger.
    spEmitter = nullptr;
    TimeOfDayChanged(); // a destroyed emitter has left the callback
}

TEST_F(EmitterTest, ARestoredEmitterLooksItsParameterUpAgain)
{
    VSmartPtr<MapSoundEmitter> spEmitter = new MapSoundEmitter();
    spEmitter->SetEventName("ambience/river");
    VArchive out;
    out.WriteObject(spEmitter.GetPtr());
    VArchive in(out.GetBuffer());
    VSmartPtr<MapSoundEmitter> spLoaded = in.ReadObject<MapSoundEmitter>();
    ASSERT_TRUE(in.Close());
    ASSERT_TRUE(spLoaded);
    EXPECT_EQ(spLoaded->GetEventName(), "ambience/river");
    EXPECT_EQ(spLoaded->GetDayTimeParameter(), 1);
    // SetEventName is never called on the loaded emitter, so loading itself has to find the ID and
    // send the day time.
    EXPECT_EQ(spLoaded->GetSentParameters(), (std::vector<Parameter>{{1, 0.25f}}));
}

TEST_F(EmitterTest, DebugTextShowsTheLastDayTimeOnlyWithTheParameter)
{
    Vision::DebugRenderer.Clear();
    VSmartPtr<MapSoundEmitter> spEmitter = new MapSoundEmitter();
    spEmitter->SetEventName("ambience/wind");
    spEmitter->DebugRender(&Vision::DebugRenderer, " x");
    spEmitter->SetEventName("ambience/river");
    spEmitter->DebugRender(&Vision::DebugRenderer, " x");
    const auto& texts = Vision::DebugRenderer.GetTexts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].m_sText, "ambience/wind x");
    EXPECT_EQ(texts[1].m_sText, "ambience/river p:daytime: 0.250000 x");
}

// Project files declare events and their parameters, one "event" line each.
TEST_F(EmitterTest, ProjectFilesDeclareTheirEvents)
{
    // Removes the events declared by SetUp, so that "ambience/river" can only be found if the
    // project file declared it.
    Nimbral::SoundUtils::UnloadAll();
    Write("sound/list.txt", "# projects\nambience.fdp\nmissing.fdp\n");
    Write("sound/ambience.fdp", "# river and wind\nevent ambience/river volume daytime\nsound x\nevent ambience/bell\n");
    ASSERT_TRUE(Nimbral::SoundUtils::LoadProjectsAndInitFromList("sound", (m_Dir.Path() / "sound/list.txt").c_str()));
    // "missing.fdp" is never written, yet it counts as a loaded project; the "#" line does not.
    EXPECT_EQ(Nimbral::SoundUtils::GetLoadedProjects().size(), 2u);
    // -7 is neither a valid ID nor the -1 used for "no parameter", so reading 1 afterwards proves
    // the lookup wrote it.
    int iID = -7;
    EXPECT_TRUE(Nimbral::SoundUtils::GetEventInfoParameterID("ambience/river", "daytime", iID));
    EXPECT_EQ(iID, 1);
    EXPECT_TRUE(Nimbral::SoundUtils::HasEvent("ambience/bell"));
    // A failed lookup must leave the output alone: iID still holds 1 from the river lookup, as
    // checked at the end.
    EXPECT_FALSE(Nimbral::SoundUtils::GetEventInfoParameterID("ambience/bell", "daytime", iID));
    EXPECT_FALSE(Nimbral::SoundUtils::HasEvent("sound"));
    EXPECT_EQ(iID, 1);
}

TEST_F(EmitterTest, TextIsPrintedAtTheProjectedPositionOnlyWhenNotEmpty)
{
    Vision::RenderLoopHelper.Clear();
    VSmartPtr<TextEntity> spText = new TextEntity();
    spText->SetPosition(100.0f, 200.0f, 30.0f);
    RenderHook(TextEntity::RENDER_HOOK_ENTRY);
    EXPECT_TRUE(Vision::RenderLoopHelper.GetOverlay().GetTexts().empty()) << "an empty text draws nothing";

    spText->SetText("Keep");
    RenderHook(VRH_GROUND_OVERLAYS);
    EXPECT_TRUE(Vision::RenderLoopHelper.GetOverlay().GetTexts().empty()) << "only at its stage";
    RenderHook(TextEntity::RENDER_HOOK_ENTRY);
    const auto& texts = Vision::RenderLoopHelper.GetOverlay().GetTexts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].m_sFont, TextEntity::FONT_FILE);
    EXPECT_EQ(texts[0].m_sText, "Keep");
    // x stays 100, and the height is taken off y: 200 - 30 = 170.
    EXPECT_EQ(texts[0].m_vPosition, VVertex2f(100.0f, 170.0f));
    EXPECT_EQ(texts[0].m_Color, VColorRef(255, 255, 255, 255));
    EXPECT_EQ(texts[0].m_fScale, 1.0f);
    EXPECT_FALSE(texts[0].m_bClipped);
    EXPECT_EQ(texts[0].m_fDepth, -1.0f);
    EXPECT_FALSE(Vision::RenderLoopHelper.IsInOverlayRendering());

    spText = nullptr;
    RenderHook(TextEntity::RENDER_HOOK_ENTRY);
    EXPECT_EQ(Vision::RenderLoopHelper.GetOverlay().GetTexts().size(), 1u) << "a destroyed text has left the hook";
    // The overlay is global and would otherwise keep this text for later tests.
    Vision::RenderLoopHelper.Clear();
}

TEST_F(EmitterTest, TextRecordRoundTripsAndAVersionZeroRecordHasNoText)
{
    VSmartPtr<TextEntity> spText = new TextEntity();
    spText->SetText("Gatehouse");
    VArchive out;
    out.WriteObject(spText.GetPtr());
    std::vector<uint8_t> bytes = out.GetBuffer();
    {
        VArchive in(bytes);
        VSmartPtr<TextEntity> spLoaded = in.ReadObject<TextEntity>();
        ASSERT_TRUE(in.Close());
        ASSERT_TRUE(spLoaded);
        EXPECT_EQ(spLoaded->GetText(), "Gatehouse");
    }
    // The record ends with version 1 and the text: a version-0 record stops after the version.
    const std::string sTail = "Gatehouse";
    auto it = std::search(bytes.begin(), bytes.end(), sTail.begin(), sTail.end());
    ASSERT_NE(it, bytes.end());
    // Find the version just before the text's length.
    const size_t at = static_cast<size_t>(it - bytes.begin()) - 8;
    // The text is preceded by a four-byte version and a four-byte length, hence the step back of
    // 8. The low byte comes first, so version 1 starts with a 1.
    ASSERT_EQ(bytes[at], 1);
    // Keeps everything before the version; the version, length and text are cut off.
    std::vector<uint8_t> old(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
    // Four zero bytes form version 0 and end the data. A loader that still tried to read a text
    // would run past the end.
    for (uint8_t b : {0, 0, 0, 0})
        old.push_back(b);
    VArchive in(old);
    VSmartPtr<TextEntity> spLoaded = in.ReadObject<TextEntity>();
    ASSERT_TRUE(in.Close());
    ASSERT_TRUE(spLoaded);
    EXPECT_TRUE(spLoaded->GetText().empty());
}
