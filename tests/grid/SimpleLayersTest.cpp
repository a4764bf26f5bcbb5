// The concrete map layers: their type records, names, cell types, colours and overlay
// techniques; the estate layer's flagging; the overlay masks; the logic layer's script hook;
// the spread layer's search stamps; the archive records; and how the terrain manager creates,
// dispatches and releases them.

#include "framework/LibraryStartup.h"
#include "grid/ChannelLayer.h"
#include "grid/ContextLayer.h"
#include "grid/DebugLayer.h"
#include "grid/EntityLayer.h"
#include "grid/EstateLayer.h"
#include "grid/LogicLayer.h"
#include "grid/OccupancyLayer.h"
#include "grid/ShroudLayer.h"
#include "grid/SpreadLayer.h"
#include "grid/TempLayer.h"
#include "nimbral/FileManager.h"
#include "nimbral/FrameworkCallbacks.h"
#include "nimbral/ScriptTools.h"
#include "players/Estate.h"
#include "players/EstateManager.h"
#include "players/Player.h"
#include "terrain/TerrainManager.h"
#include "vision/VArchive.h"
#include "vision/VScriptResourceManager.h"
#include "vision/VisError.h"

#include "TestSupport.h"

#include "GridSizeKeeper.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace TorvaneBase;

namespace
{
// Runs each test on a 16 x 16 grid with a temporary data directory, into which a test can write a
// logic script before it initialises a LogicLayer. The terrain, script and file services are
// shared by the whole process, so TearDown has to undo what a test left in them.
class SimpleLayersTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // 3200 / 200 gives 16 cells a side, so cell (x, y) has index x + y * 16 and the last index
        // is 255. The indices and rectangles the tests expect are worked out from this size.
        ASSERT_TRUE(Location::SetSize(200.0f, 200.0f * 16.0f)); // 16 x 16 cells
        Nimbral::FileManager::Instance().SetDataDirectory(m_Dir.Path().string());
        // Archives re-create layers by class name.
        Vision::GetTypeManager().RegisterModule(&g_TorvaneModule);
    }
    void TearDown() override
    {
        Vision::GetTypeManager().UnregisterModule(&g_TorvaneModule);
        // Layers made by CreateLayers stay in the singleton's slots until the world is unloaded.
        // They go before the script system is reset, since the logic layer among them may hold a
        // script instance.
        TerrainManager::sm_singleton.OnBeforeWorldUnloaded();
        Nimbral::ScriptTools::Reset();
        Nimbral::FileManager::Instance().Reset();
    }

    // The logic layer's script, recording its calls in globals the test reads back.
    void WriteLogicScript(const std::string& sOnAreaChanged = R"(
function OnAreaChanged(self, x0, y0, x1, y1)
  areas[#areas + 1] = string.format("%d,%d,%d,%d", x0, y0, x1, y1)
  lastSelf = self
end)")
    {
        // The handler text is appended to a fixed part, so passing an empty string gives a script
        // that binds and counts its calls but has no OnAreaChanged. The globals at the top are set
        // when the script is run, which is why a new instance starts with an empty list and zero
        // counts.
        m_Dir.Write(LogicLayer::SCRIPT_FILE, R"(
areas = {}
constructs = 0
inits = 0
function OnConstruct(self) constructs = constructs + 1 end
function OnInit(self) inits = inits + 1; initSelf = self end
function Areas() return table.concat(areas, ";") end
function Counts() return constructs, inits end
function LastSelf() return lastSelf end
function InitSelf() return initSelf end
)" + sOnAreaChanged);
    }

    // Gives null when the layer has no script bound; the tests for a missing file, for DeInit and
    // for unloading depend on that.
    static VScriptInstance* ScriptOf(Layer* pLayer)
    {
        return Nimbral::ScriptTools::GetScriptInstance(pLayer, "test", false);
    }
    static std::string Areas(Layer* pLayer)
    {
        std::string areas = "<none>";
        if (VScriptInstance* script = ScriptOf(pLayer))
            script->CallFunction("Areas", ">s", &areas);
        return areas;
    }

    TestSupport::TempDir m_Dir;

private:
    GridTestSupport::GridSizeKeeper m_GridSize;
    // No world is loaded here, so every layer made warns; keep that off the test output.
    VisLogCapture m_Quiet;
};

// One row of expectations for a layer class. The same rows drive the type record test and the
// archive round trip.
struct LayerCase
{
    const char* m_szClass;
    const char* m_szName;
    // The cell type, told by its range: the largest value accepted (none for 64-bit cells)
    // and whether -1 reads back as -1.
    std::optional<int64_t> m_iMax;
    // A row without a maximum must set this to true: the test reads the maximum as the expected
    // value for unsigned cells, and reading an empty optional is undefined.
    bool m_bSigned;
    const char* m_szTechnique;
};

// The maxima follow the cell widths: 255 for 8 bits unsigned, 65535 for 16 bits unsigned and 32767
// for 16 bits signed. The height layer has no row here; the terrain manager test looks at it
// separately.
const LayerCase LAYERS[] = {
    {"EstateLayer", "Estate", 255, false, "TerrainTextureOverlay"},
    {"LogicLayer", "Logic", 65535, false, "TerrainIndexedTextureOverlay"},
    {"ContextLayer", "Context", 65535, false, "TerrainIndexedTextureOverlay"},
    {"SpreadLayer", "Spread", 65535, false, "TerrainIndexedTextureOverlay"},
    {"EntityLayer", "Entity", std::nullopt, true, "TerrainIndexedTextureOverlay"},
    {"TempLayer", "Temp", 32767, true, "TerrainIndexedTextureOverlay"},
    {"DebugLayer", "Debug", 32767, true, "TerrainIndexedTextureOverlay"},
    {"ShroudLayer", "Shroud", 32767, true, "TerrainIndexedTextureOverlay"},
    {"OccupancyLayer", "Occupancy", 65535, false, "TerrainIndexedTextureOverlay"},
    {"ChannelLayer", "Channel", 255, false, "TerrainIndexedTextureOverlay"},
};

// Makes a layer from its class name through the module's type table, or gives null for an unknown
// name. The layer is not initialised, so a test that needs cells must call Init itself. The cast
// holds only for names of classes derived from Layer.
VSmartPtr<Layer> Create(const char* szClass)
{
    const VType* type = g_TorvaneModule.FindType(szClass);
    if (!type)
        return nullptr;
    return static_cast<Layer*>(type->CreateInstance());
}

// Builds the rectangles that pending changes are compared with. The second corner is exclusive:
// A(0, 0, 3, 1) covers x 0 to 2 in row 0.
Area A(int x0, int y0, int x1, int y1)
{
    return Area(Location(static_cast<int16_t>(x0), static_cast<int16_t>(y0)),
                Location(static_cast<int16_t>(x1), static_cast<int16_t>(y1)));
}

// Records which layers dispatched, in order.
class OrderListener : public IVisCallbackHandler_cl
{
public:
    // The listeners share the caller's vector by reference, so names from different layers end up
    // in one list in call order. The vector must outlive the listeners.
    OrderListener(std::vector<std::string>& order, const char* szName) : m_Order(order), m_sName(szName) {}
    // The callback data is not needed: each listener is registered with a single layer, so its
    // stored name tells who dispatched.
    void OnHandleCallback(IVisCallbackDataObject_cl* pData) override
    {
        (void)pData;
        m_Order.push_back(m_sName);
    }
    std::vector<std::string>& m_Order;
    std::string m_sName;
};
} // namespace

TEST_F(SimpleLayersTest, TypeRecordsNamesCellTypesAndTechniques)
{
    for (const LayerCase& c : LAYERS)
    {
        SCOPED_TRACE(c.m_szClass);
        const VType* type = g_TorvaneModule.FindType(c.m_szClass);
        ASSERT_NE(type, nullptr);
        // The direct base must be Layer itself, with no class in between.
        EXPECT_EQ(type->m_pBaseClass, Layer::GetClassTypeId());
        VSmartPtr<Layer> layer = Create(c.m_szClass);
        ASSERT_TRUE(layer);
        EXPECT_STREQ(layer->GetClassName(), c.m_szClass);
        EXPECT_STREQ(layer->GetName(), c.m_szName);
        EXPECT_TRUE(layer->IsViewableByLocalPlayer());
        EXPECT_STREQ(layer->GetOverlayTechnique().AsChar(), c.m_szTechnique);

        layer->Init();
        EXPECT_EQ(layer->GetAtIndex(255), 0);
        const Location cell(3, 4);
        // With 64-bit cells there is no larger int64_t to try, and adding 1 to the maximum would
        // overflow, so the upper bound is checked just for the narrower types.
        if (c.m_iMax)
        {
            layer->Set(cell, *c.m_iMax, false, false);
            EXPECT_EQ(layer->GetAtIndex(3 + 4 * 16), *c.m_iMax);
            // For the estate layer this writes 256. The cell must keep its 255 instead of storing
            // the low byte, which would be 0.
            layer->Set(cell, *c.m_iMax + 1, false, false);
            EXPECT_EQ(layer->GetAtIndex(3 + 4 * 16), *c.m_iMax) << "above the cell type: refused";
        }
        layer->Set(cell, -1, false, false);
        EXPECT_EQ(layer->GetAtIndex(3 + 4 * 16), c.m_bSigned ? -1 : *c.m_iMax);
    }
}

TEST_F(SimpleLayersTest, DebugColours)
{
    struct Case
    {
        const char* m_szClass;
        // The value -1 switches the filter off and is not treated as a mask with all bits set: a
        // logic cell of 0 shares no bit with it, yet it still gets opaque black instead of the
        // transparent colour.
        int64_t m_iMask; // for the logic and context layers
        int64_t m_iValue;
        VColorRef m_Colour;
    };
    // The grey shades come from the low byte of the value: 0x1234 gives 0x34, and -1 in the debug
    // layer gives 255. For logic cells the mask decides only whether the cell shows: 0x0141 &
    // 0x0040 is not 0, so the full grey 0x41 appears, while 0x0141 & 0x0002 is 0 and gives
    // transparent.
    const Case cases[] = {
        {"EstateLayer", -1, 0, {127, 127, 127, 128}}, // no estate owns the ID
        {"EstateLayer", -1, 3, {127, 127, 127, 128}},
        {"LogicLayer", -1, 0x0141, {0x41, 0x41, 0x41, 255}},
        {"LogicLayer", -1, 0, {0, 0, 0, 255}},
        {"LogicLayer", 0x0040, 0x0141, {0x41, 0x41, 0x41, 255}},
        {"LogicLayer", 0x0002, 0x0141, {0, 0, 0, 0}},
        {"LogicLayer", 0x10000, 0x0141, {0, 0, 0, 0}}, // only the low 16 bits of the mask count
        {"ContextLayer", 0x0004, 0x0004, {255, 255, 255, 128}},
        {"ContextLayer", 0x0004, 0x0007, {255, 255, 255, 128}},
        {"ContextLayer", 0x0004, 0x0003, {0, 0, 0, 0}},
        {"ContextLayer", 0x0004, 0x10004, {255, 255, 255, 128}}, // low 16 bits of the value
        {"ContextLayer", -1, 0, {255, 255, 255, 128}},
        {"SpreadLayer", -1, 12345, {255, 0, 0, 255}},
        {"EntityLayer", -1, 0, {0, 0, 0, 255}},
        {"EntityLayer", -1, -7, {100, 100, 100, 255}},
        {"TempLayer", -1, -3, {0, 0, 255, 255}},
        {"DebugLayer", -1, 0x1234, {0x34, 0x34, 0x34, 255}},
        {"DebugLayer", -1, -1, {255, 255, 255, 255}},
        {"ShroudLayer", -1, 0x0105, {5, 5, 5, 255}},
        {"OccupancyLayer", -1, 9, {127, 127, 127, 255}},
        {"ChannelLayer", -1, 3, {255, 0, 255, 255}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.m_szClass) + " value " + std::to_string(c.m_iValue));
        // No Init is needed, because GetDebugColor works on the value passed in and not on a
        // stored cell.
        VSmartPtr<Layer> layer = Create(c.m_szClass);
        ASSERT_TRUE(layer);
        // The two mask setters belong to the concrete classes, so the casts pick out the layers
        // that have one; for the other classes both give null and the row's mask is ignored.
        if (auto* logic = dynamic_cast<LogicLayer*>(layer.GetPtr()))
            logic->SetDebugOverlayMask(c.m_iMask);
        if (auto* context = dynamic_cast<ContextLayer*>(layer.GetPtr()))
            context->SetDebugOverlayMask(c.m_iMask);
        EXPECT_EQ(layer->GetDebugColor(c.m_iValue), c.m_Colour);
    }
}

TEST_F(SimpleLayersTest, EstateColourIsTheOwnersHalfTransparent)
{
    EstateManager& estates = EstateManager::sm_instance;
    Estate* owned = estates.CreateEstate();
    Estate* unowned = estates.CreateEstate();
    ASSERT_NE(owned, nullptr);
    ASSERT_NE(unowned, nullptr);
    VSmartPtr<Player> player = new Player(1);
    player->SetColor(VColorRef(10, 200, 30, 255));
    owned->SetPlayer(player);

    VSmartPtr<EstateLayer> estate = new EstateLayer();
    // Red, green and blue are the player's own, but the alpha of 255 is replaced by 128 so that
    // the terrain shows through.
    EXPECT_EQ(estate->GetDebugColor(owned->GetID()), VColorRef(10, 200, 30, 128));
    EXPECT_EQ(estate->GetDebugColor(unowned->GetID()), VColorRef(127, 127, 127, 128));
    EXPECT_EQ(estate->GetDebugColor(200), VColorRef(127, 127, 127, 128)) << "no estate with that ID";
    EXPECT_EQ(estate->GetDebugColor(-1), VColorRef(127, 127, 127, 128));
    // The estates live in the global manager while the player is held by this test, so the link
    // between them is cut before the manager is reset.
    owned->SetPlayer(nullptr);
    estates.Reset();
}

TEST_F(SimpleLayersTest, OverlayMaskRefreshesTheWholeOverlay)
{
    VSmartPtr<ContextLayer> context = new ContextLayer();
    EXPECT_EQ(context->GetDebugOverlayMask(), -1);
    context->Init();
    context->Set(Location(2, 3), 0x0004, true, true);
    context->Set(Location(5, 5), 0x0001, true, true);
    context->SetDebugOverlayVisible(true);
    VTextureObject* texture = context->GetOverlayTexture();
    ASSERT_NE(texture, nullptr);
    // Mask -1: every cell white, even those holding 0.
    EXPECT_EQ(texture->GetTexel(0, 0), VColorRef(255, 255, 255, 128));
    // The upload count is the evidence that a new mask redraws the texture by itself: no cell
    // changes and no dispatch is called between the two readings.
    const int uploads = texture->GetUploadCount();
    context->SetDebugOverlayMask(0x0004);
    EXPECT_EQ(context->GetDebugOverlayMask(), 0x0004);
    EXPECT_GT(texture->GetUploadCount(), uploads);
    // Cell (2, 3) holds 4 and 4 & 4 is not 0, so it stays white. Cell (5, 5) holds 1, which shares
    // no bit with the mask, and turns transparent like the empty cells.
    for (int16_t y = 0; y < 16; ++y)
        for (int16_t x = 0; x < 16; ++x)
            EXPECT_EQ(texture->GetTexel(x, y),
                      (x == 2 && y == 3) ? VColorRef(255, 255, 255, 128) : VColorRef(0, 0, 0, 0))
                << x << "," << y;

    VSmartPtr<LogicLayer> logic = new LogicLayer();
    logic->Init();
    logic->Set(Location(1, 1), 0x0141, true, true);
    logic->SetDebugOverlayVisible(true);
    EXPECT_EQ(logic->GetOverlayTexture()->GetTexel(1, 1), VColorRef(0x41, 0x41, 0x41, 255));
    // 0x0141 & 0x0002 is 0, so the cell that was grey a moment ago must become transparent without
    // being written again.
    logic->SetDebugOverlayMask(0x0002);
    EXPECT_EQ(logic->GetOverlayTexture()->GetTexel(1, 1), VColorRef(0, 0, 0, 0));
    logic->SetDebugOverlayVisible(false);
    context->SetDebugOverlayVisible(false);
}

TEST_F(SimpleLayersTest, EstateLayerAssignsAndClearsIds)
{
    VSmartPtr<EstateLayer> estate = new EstateLayer();
    estate->Init();
    // These writes pass false for the change notice and so stay out of the pending list. Otherwise
    // the rectangle compared below would also take in x = 3.
    for (int16_t x = 0; x < 4; ++x)
        estate->Set(Location(x, 0), 5, false, false);
    // The shape writers' FLAG and UNFLAG go through the overrides.
    for (int16_t x = 0; x < 2; ++x)
        estate->ApplyUpdate(Location(x, 0), 3, LayerUpdateType::FLAG, true);
    // An estate ID is a number and not a set of bits. Or-ing 3 into 5 would give 7, the ID of some
    // other estate.
    EXPECT_EQ(estate->Get(Location(0, 0)), 3) << "assigned, not 3 | 5";
    EXPECT_EQ(estate->Get(Location(1, 0)), 3);
    EXPECT_EQ(estate->Get(Location(2, 0)), 5);
    estate->ApplyUpdate(Location(2, 0), 9, LayerUpdateType::UNFLAG, true);
    // Clearing just the bits of 9 from 5 would leave 4, so a result of 0 shows that the value
    // passed in plays no part.
    EXPECT_EQ(estate->Get(Location(2, 0)), 0) << "cleared whatever the value";
    estate->Unflag(Location(0, 0), 1, true);
    EXPECT_EQ(estate->Get(Location(0, 0)), 0);
    // The changes were merged into one rectangle.
    EXPECT_EQ(estate->GetPendingChanges(), (std::vector<Area>{A(0, 0, 3, 1)}));
    // The range rule still holds: 256 is refused.
    estate->Flag(Location(3, 0), 256, true);
    // The cell still holds the 5 from the set-up. Cut down to 8 bits, 256 would have been stored
    // as 0.
    EXPECT_EQ(estate->Get(Location(3, 0)), 5);
}

TEST_F(SimpleLayersTest, LogicLayerCallsItsScriptPerChangedArea)
{
    WriteLogicScript();
    VSmartPtr<LogicLayer> logic = new LogicLayer();
    logic->Init();
    VScriptInstance* script = ScriptOf(logic);
    ASSERT_NE(script, nullptr);
    VScriptComponent* component = VScriptResourceManager::GetScriptComponent(logic);
    ASSERT_NE(component, nullptr);
    // OnAreaChanged is not among the component's events: the layer calls it directly when it
    // dispatches its changes.
    EXPECT_EQ(component->GetScriptEvents(), "OnConstruct|OnInit");
    int constructs = -1, inits = -1;
    script->CallFunction("Counts", ">ii", &constructs, &inits);
    EXPECT_EQ(constructs, 1);
    EXPECT_EQ(inits, 0) << "OnInit is for a loaded layer";

    // One cell: max exclusive.
    logic->Set(Location(5, 7), 1, true, true);
    logic->DispatchChanges();
    EXPECT_EQ(Areas(logic), "5,7,6,8");
    LogicLayer* self = nullptr;
    // The script kept the self argument of its last call. Reading it back as an object shows that
    // the script is handed the layer itself.
    script->CallFunction("LastSelf", ">o", &self);
    EXPECT_EQ(self, logic.GetPtr());

    // Two separate rectangles, then the whole map.
    logic->Set(Location(0, 0), 1, true, true);
    // The last argument asks for merging. (0, 0) and (1, 1) join into 0,0,2,2, while (10, 12) is
    // set without merging and keeps a rectangle of its own, so one dispatch makes two script
    // calls.
    logic->Set(Location(1, 1), 1, true, true);
    logic->Set(Location(10, 12), 1, true, false);
    logic->DispatchChanges();
    EXPECT_EQ(Areas(logic), "5,7,6,8;0,0,2,2;10,12,11,13");
    // Invalidating the layer reports the whole 16 x 16 map as a single area, not cell by cell.
    logic->SetInvalid();
    logic->DispatchChanges();
    EXPECT_EQ(Areas(logic), "5,7,6,8;0,0,2,2;10,12,11,13;0,0,16,16");
    // Init again does nothing: the script is not bound twice.
    logic->Init();
    script->CallFunction("Counts", ">ii", &constructs, &inits);
    EXPECT_EQ(constructs, 1);
}

TEST_F(SimpleLayersTest, LogicLayerWithoutScriptOrFunctionDoesNothing)
{
    // No script file at all.
    {
        VisLogCapture log;
        VSmartPtr<LogicLayer> logic = new LogicLayer();
        logic->Init();
        EXPECT_EQ(VScriptResourceManager::GetScriptComponent(logic), nullptr);
        logic->Set(Location(1, 1), 1, true, true);
        logic->DispatchChanges();
        // The layer counts as valid again because dispatching empties the pending list even when
        // there is no script to call.
        EXPECT_TRUE(logic->IsValid());
        EXPECT_EQ(log.Count(VLogLevel_e::Warning), 1u) << "only the creation warning";
    }
    // A script without "OnAreaChanged".
    WriteLogicScript("");
    VisLogCapture log;
    VSmartPtr<LogicLayer> logic = new LogicLayer();
    logic->Init();
    ASSERT_NE(ScriptOf(logic), nullptr);
    logic->Set(Location(1, 1), 1, true, true);
    logic->DispatchChanges();
    EXPECT_EQ(Areas(logic), "");
    EXPECT_EQ(log.Count(VLogLevel_e::Warning), 1u);
}

TEST_F(SimpleLayersTest, LogicLayerDeInitDropsTheScriptAndInitBindsItAgain)
{
    WriteLogicScript();
    VSmartPtr<LogicLayer> logic = new LogicLayer();
    logic->Init();
    ASSERT_NE(ScriptOf(logic), nullptr);
    logic->DeInit();
    EXPECT_EQ(ScriptOf(logic), nullptr);
    // This change is dispatched while no script is bound. The instance made by the next Init must
    // not hear of it, which is why its list is expected to be empty.
    logic->Set(Location(2, 2), 1, true, true);
    logic->DispatchChanges(); // no script: nothing called
    // After DeInit the layer is no longer initialised, so this Init does its full work, unlike a
    // repeated Init on a live layer, which does nothing.
    logic->Init();
    VScriptInstance* script = ScriptOf(logic);
    ASSERT_NE(script, nullptr);
    EXPECT_EQ(Areas(logic), "") << "a fresh instance";
    int constructs = -1, inits = -1;
    script->CallFunction("Counts", ">ii", &constructs, &inits);
    EXPECT_EQ(constructs, 1);
}

TEST_F(SimpleLayersTest, LoadedLogicLayerGetsItsScriptAndOnInit)
{
    WriteLogicScript();
    VSmartPtr<LogicLayer> logic = new LogicLayer();
    logic->Init();
    // Written without a change notice, so the area list checked at the end holds nothing but the
    // change made after loading.
    logic->Set(Location(4, 4), 0x41, false, false);
    VArchive out;
    out.WriteObject(logic);

    VArchive in(out.GetBuffer());
    VSmartPtr<LogicLayer> loaded = in.ReadObject<LogicLayer>();
    ASSERT_TRUE(loaded);
    // The script component comes back with the layer's record, its globals restored.
    ASSERT_NE(ScriptOf(loaded), nullptr);
    // The original layer is still alive, so comparing the two instances shows that the loaded
    // layer has its own script state and does not share one.
    EXPECT_NE(ScriptOf(loaded), ScriptOf(logic));
    EXPECT_TRUE(in.Close());
    VScriptInstance* script = ScriptOf(loaded);
    ASSERT_NE(script, nullptr);
    EXPECT_EQ(loaded->Components().size(), 1u) << "one script, not a second one bound on load";
    int constructs = -1, inits = -1;
    script->CallFunction("Counts", ">ii", &constructs, &inits);
    // OnConstruct ran once before saving, so the restored global is already 1 and another call
    // would make it 2. The OnInit count was saved as 0, so its 1 comes from the load.
    EXPECT_EQ(constructs, 1) << "the saved count, with no second OnConstruct";
    EXPECT_EQ(inits, 1);
    LogicLayer* self = nullptr;
    script->CallFunction("InitSelf", ">o", &self);
    // Here self must be the loaded layer and not the one that was written out.
    EXPECT_EQ(self, loaded.GetPtr());
    EXPECT_EQ(loaded->Get(Location(4, 4)), 0x41);
    loaded->Set(Location(3, 3), 1, true, true);
    loaded->DispatchChanges();
    EXPECT_EQ(Areas(loaded), "3,3,4,4");
}

TEST_F(SimpleLayersTest, SpreadLayerStampsAcrossSearches)
{
    VSmartPtr<SpreadLayer> spread = new SpreadLayer();
    // The counter starts at 0, the value unstamped cells hold, so a search has to take its ID from
    // GetNextID before it stamps or tests anything.
    EXPECT_EQ(spread->GetCurrentID(), 0);
    spread->Init();
    const uint16_t first = spread->GetNextID();
    EXPECT_EQ(first, 1);
    spread->Stamp(Location(1, 1), first);
    spread->Stamp(Location(2, 1), first);
    EXPECT_TRUE(spread->IsVisited(Location(1, 1), first));
    EXPECT_FALSE(spread->IsVisited(Location(3, 1), first));
    // ID 0 is the telling one to ask with: an off-map cell that simply read as 0 would match it
    // and count as visited.
    EXPECT_FALSE(spread->IsVisited(Location(-1, 1), 0)) << "off the map is never visited";

    const uint16_t second = spread->GetNextID();
    EXPECT_EQ(second, 2);
    // A cell counts as visited when its stamp equals the search's ID. Taking a new ID therefore
    // makes the old stamps stale at once, with no clearing of the layer between searches.
    EXPECT_FALSE(spread->IsVisited(Location(1, 1), second)) << "stamped by the first search only";
    spread->Stamp(Location(1, 1), second);
    EXPECT_TRUE(spread->IsVisited(Location(1, 1), second));
    EXPECT_EQ(spread->Get(Location(2, 1)), first);
    // Stamps are merged changes; the spread layer is never dispatched, so they just collect.
    EXPECT_EQ(spread->GetPendingChanges(), (std::vector<Area>{A(1, 1, 3, 2)}));
    // A second Init keeps the counter.
    spread->Init();
    EXPECT_EQ(spread->GetNextID(), 3);
}

TEST_F(SimpleLayersTest, SpreadLayerCounterWrapsToAFreshId)
{
    VSmartPtr<SpreadLayer> spread = new SpreadLayer();
    spread->Init();
    spread->Stamp(Location(0, 0), spread->GetNextID()); // ID 1
    uint16_t id = 1;
    // Uses up the IDs to the top of the 16-bit range, so the next request has to wrap.
    while (id != 65535)
        id = spread->GetNextID();
    spread->Stamp(Location(1, 0), id);
    EXPECT_EQ(spread->Get(Location(1, 0)), 65535);

    // Past 65535: never 0 (which every unstamped cell holds), and ID 1 is fresh again.
    const uint16_t wrapped = spread->GetNextID();
    EXPECT_EQ(wrapped, 1);
    EXPECT_EQ(spread->GetCurrentID(), 1);
    // ID 1 is being given out a second time. Had the first stamp survived the wrap, the new search
    // would take (0, 0) for visited and skip it.
    EXPECT_FALSE(spread->IsVisited(Location(0, 0), wrapped)) << "old stamp of ID 1 forgotten";
    EXPECT_FALSE(spread->IsVisited(Location(5, 5), wrapped));
    // The wrap clears the whole layer, not just the stamps equal to the ID about to be reused:
    // this cell held 65535 and is 0 as well.
    EXPECT_EQ(spread->Get(Location(1, 0)), 0);
    EXPECT_EQ(spread->GetNextID(), 2);
}

TEST_F(SimpleLayersTest, ArchiveRecordsRoundTrip)
{
    for (const LayerCase& c : LAYERS)
    {
        SCOPED_TRACE(c.m_szClass);
        VSmartPtr<Layer> layer = Create(c.m_szClass);
        layer->Init();
        // 100 and 7 fit the narrowest cell type, so the same values work for each row.
        layer->SetAtIndex(17, 100);
        layer->SetAtIndex(255, 7);
        VArchive out;
        out.WriteObject(layer);

        VArchive in(out.GetBuffer());
        // The read asks only for the base type. The class name stored in the archive decides which
        // layer is made, and the class check below confirms it.
        VSmartPtr<Layer> loaded = static_cast<Layer*>(in.ReadObject(Layer::GetClassTypeId()));
        EXPECT_TRUE(in.Close());
        ASSERT_TRUE(loaded);
        EXPECT_STREQ(loaded->GetClassName(), c.m_szClass);
        EXPECT_TRUE(loaded->IsInitialized());
        EXPECT_EQ(loaded->GetAtIndex(17), 100);
        EXPECT_EQ(loaded->GetAtIndex(255), 7);
        EXPECT_EQ(loaded->GetAtIndex(18), 0);
    }

    // The simple layers' own record is the version alone, after the cells (and the empty
    // component list before them).
    VSmartPtr<TempLayer> temp = new TempLayer();
    temp->Init();
    VArchive out;
    // Calls Serialize directly instead of WriteObject, so the buffer holds the bare record and its
    // size can be counted exactly.
    temp->Serialize(out);
    const std::vector<uint8_t>& bytes = out.GetBuffer();
    // The sum is 545 bytes: 256 * 2 for the 16-bit cells of the temp layer, the last 4 for the
    // version, and 29 in front of the cells.
    ASSERT_EQ(bytes.size(), 8u + 8 + 4 + 1 + 4 + 4 + 256 * 2 + 4);
    // The version is 1, stored with its lowest byte first.
    EXPECT_EQ(std::vector<uint8_t>(bytes.end() - 4, bytes.end()), (std::vector<uint8_t>{1, 0, 0, 0}));

    // Cut short in the version: the archive fails and nothing is handed out.
    VSmartPtr<ShroudLayer> shroud = new ShroudLayer();
    shroud->Init();
    VArchive whole;
    whole.WriteObject(shroud);
    std::vector<uint8_t> cut = whole.GetBuffer();
    // Leaves two of the four version bytes. The cells before them are complete, so the read gets
    // as far as the layer's own record before it fails.
    cut.resize(cut.size() - 2);
    VisLogCapture log;
    VArchive in(cut);
    EXPECT_EQ(in.ReadObject<ShroudLayer>(), nullptr);
    EXPECT_TRUE(in.IsFailed());
    EXPECT_GE(log.Count(VLogLevel_e::Warning), 1u);
}

TEST_F(SimpleLayersTest, TerrainManagerCreatesDispatchesAndReleasesInOrder)
{
    WriteLogicScript();
    TerrainManager& terrain = TerrainManager::sm_singleton;
    EXPECT_EQ(terrain.GetLogicLayer(), nullptr);
    terrain.CreateLayers();

    struct Slot
    {
        TerrainManager::Layer_e m_eSlot;
        const char* m_szClass;
    };
    // The rows follow the order in which the manager dispatches, with the spread and channel
    // layers in between, so the expected list further down is this table without those two.
    const Slot slots[] = {
        {TerrainManager::LAYER_LOGIC, "LogicLayer"},   {TerrainManager::LAYER_CONTEXT, "ContextLayer"},
        {TerrainManager::LAYER_ESTATE, "EstateLayer"}, {TerrainManager::LAYER_SPREAD, "SpreadLayer"},
        {TerrainManager::LAYER_ENTITY, "EntityLayer"}, {TerrainManager::LAYER_CHANNEL, "ChannelLayer"},
        {TerrainManager::LAYER_TEMP, "TempLayer"},     {TerrainManager::LAYER_DEBUG, "DebugLayer"},
        {TerrainManager::LAYER_SHROUD, "ShroudLayer"}, {TerrainManager::LAYER_OCCUPANCY, "OccupancyLayer"},
    };
    for (const Slot& slot : slots)
    {
        Layer* layer = terrain.GetLayer(slot.m_eSlot);
        ASSERT_NE(layer, nullptr) << slot.m_szClass;
        EXPECT_STREQ(layer->GetClassName(), slot.m_szClass);
        EXPECT_TRUE(layer->IsInitialized()) << slot.m_szClass;
        EXPECT_EQ(layer->GetAtIndex(0), 0);
    }
    ASSERT_NE(terrain.GetHeightLayer(), nullptr);
    EXPECT_STREQ(terrain.GetLayer(TerrainManager::LAYER_HEIGHT)->GetClassName(), "HeightLayer");
    EXPECT_EQ(terrain.GetLogicLayer(), terrain.GetLayer(TerrainManager::LAYER_LOGIC));
    // The channel layer works from the context layer and must be given the manager's own one, not
    // a separate copy.
    EXPECT_EQ(terrain.GetChannelLayer()->GetContextLayer(), terrain.GetContextLayer());
    ASSERT_NE(ScriptOf(terrain.GetLogicLayer()), nullptr);

    // A layer already held stays.
    Layer* const spread = terrain.GetSpreadLayer();
    terrain.CreateLayers();
    EXPECT_EQ(terrain.GetSpreadLayer(), spread);

    // Every layer with a change, then one tick's dispatch: the fixed order, the spread layer
    // never, the channel layer through its own update.
    std::vector<std::string> order;
    // The layers are given the listeners' addresses, so each listener is allocated on its own;
    // stored by value they would move when the vector grows.
    std::vector<std::unique_ptr<OrderListener>> listeners;
    for (const Slot& slot : slots)
    {
        Layer* layer = terrain.GetLayer(slot.m_eSlot);
        listeners.push_back(std::make_unique<OrderListener>(order, slot.m_szClass));
        layer->GetChangeCallback().RegisterCallback(listeners.back().get());
        layer->Set(Location(1, 1), 1, true, true);
    }
    terrain.DispatchLayerChanges();
    EXPECT_EQ(order, (std::vector<std::string>{"LogicLayer", "ContextLayer", "EstateLayer", "EntityLayer",
                                               "TempLayer", "DebugLayer", "ShroudLayer", "OccupancyLayer"}));
    EXPECT_EQ(Areas(terrain.GetLogicLayer()), "1,1,2,2");
    // Not valid means that changes are still pending: the change set on the spread layer was left
    // where it was.
    EXPECT_FALSE(terrain.GetSpreadLayer()->IsValid());
    EXPECT_TRUE(terrain.GetChannelLayer()->IsValid()) << "its update empties its list";
    EXPECT_EQ(terrain.GetChannelLayer()->GetStage(), 1) << "the requested recalculation ran its first stage";

    // Nothing dispatches before set-up has finished.
    terrain.GetContextLayer()->Set(Location(2, 2), 1, true, true);
    // The tick is fired by hand while the manager does not count as loaded. The context change
    // made just before must survive it, so the layer is expected to be still invalid at the end.
    terrain.JoinCallbacks();
    Nimbral::FrameworkCallbacks::OnSimulationTick.TriggerCallbacks();
    terrain.DeInit();
    EXPECT_FALSE(terrain.IsLoaded());
    EXPECT_FALSE(terrain.GetContextLayer()->IsValid());

    // Unloading de-initialises each layer and empties every slot.
    VSmartPtr<Layer> logic = terrain.GetLogicLayer();
    // These references keep the layers alive after the manager empties its slots, so that their
    // state can be examined afterwards.
    VSmartPtr<Layer> channel = terrain.GetChannelLayer();
    VSmartPtr<Layer> context = terrain.GetContextLayer();
    terrain.OnBeforeWorldUnloaded();
    for (const Slot& slot : slots)
        EXPECT_EQ(terrain.GetLayer(slot.m_eSlot), nullptr);
    EXPECT_FALSE(logic->IsInitialized());
    EXPECT_EQ(ScriptOf(logic), nullptr);
    EXPECT_FALSE(channel->IsInitialized());
    // The channel layer listens to the context layer's changes. It has to leave that callback when
    // it is de-initialised, or the context layer would go on calling a layer that is no longer in
    // use.
    EXPECT_FALSE(context->GetChangeCallback().IsRegistered(channel));
}

TEST_F(SimpleLayersTest, SampleGameLogicScriptCountsChangedCells)
{
    // Replaces the temporary directory with the sample game's data, so this test runs the logic
    // script found there and not the recording one.
    Nimbral::FileManager::Instance().SetDataDirectory(TestSupport::SourceDir() + "/game");
    VisLogCapture log;
    VSmartPtr<LogicLayer> logic = new LogicLayer();
    logic->Init();
    VScriptInstance* script = ScriptOf(logic);
    ASSERT_NE(script, nullptr);
    EXPECT_TRUE(script->HasFunction("OnInit"));
    logic->SetInvalid();
    logic->DispatchChanges();
    logic->Set(Location(3, 3), 0x40, true, true);
    logic->DispatchChanges();
    // Starting from -1 makes a result that the call did not fill in stand out from a real count of
    // 0.
    int areas = -1, cells = -1, largest = -1;
    ASSERT_TRUE(script->CallFunction("GetChangeCounts", ">iii", &areas, &cells, &largest));
    EXPECT_EQ(areas, 2);
    // The first dispatch covers the whole map, 16 * 16 = 256 cells, and the second the single cell
    // (3, 3). That makes two areas, 257 cells in total and 256 as the largest.
    EXPECT_EQ(cells, 256 + 1);
    EXPECT_EQ(largest, 256);
    EXPECT_EQ(log.Count(VLogLevel_e::Warning), 1u) << "only the creation warning";
}
