/*
 * Records which cells of a grid layer changed and passes them on, and gives derived layers shape
 * writers, neighbourhood tests, a debug overlay and an archive record. The base value accessors
 * store nothing; derived layers supply the storage. Pending rectangles gather until
 * DispatchChanges hands them to the callback's listeners, then to UpdateScript, and empties the
 * list. The shape writers turn an entity or hull into cells and send them through ApplyUpdate to
 * Set, Flag or Unflag. Init must come before SetDebugOverlayVisible, which does nothing on an
 * uninitialised layer.
 */
#include "grid/Layer.h"

#include "entities/GameEntity.h"
#include "framework/LibraryStartup.h"
#include "grid/AreaIterator.h"
#include "grid/ConvexHullIterator.h"
#include "grid/FootprintIterator.h"
#include "grid/ObstacleIterator.h"
#include "grid/SquareSpread.h"
#include "nimbral/OrientedBoundingBox.h"
#include "pathfinding/ConvexHull2D.h"
#include "terrain/TerrainManager.h"
#include "vision/VArchive.h"
#include "vision/VisDebugRenderer.h"
#include "vision/VisError.h"
#include "vision/VisRenderHookDataObject.h"
#include "vision/VisionEngine.h"

#include <algorithm>

namespace TorvaneBase
{
V_IMPLEMENT_DYNCREATE(Layer, VisTypedEngineObject_cl, &g_TorvaneModule)

namespace
{
// 64-bit sums and differences wrap, as the 64-bit cells do.
int64_t WrappingAdd(int64_t a, int64_t b)
{
    // The sum is formed in unsigned arithmetic because signed overflow is undefined in C++, while
    // unsigned overflow wraps.
    return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
int64_t WrappingSubtract(int64_t a, int64_t b)
{
    return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}
} // namespace

Layer::Layer()
{
    // Layers are made while the terrain manager sets up a world (its own eleven) or once it
    // has (the estates' layers, layers read from a save game). Any other moment means the
    // layer is sized for a grid that has not been fixed yet.
    const TerrainManager& terrain = TerrainManager::sm_singleton;
    if (!terrain.IsLoaded() && !terrain.IsLoading())
        Vision::Error.Warning("WARNING: A layer is getting created before the terrain manager is "
                              "initialized. This might cause problems!");
}

Layer::~Layer() = default;

void Layer::Init()
{
    if (m_bInitialized)
        return;
    m_PendingChanges.clear();
    // Code that edits m_PendingChanges must call this afterwards: AddCellChange skips its scan on
    // the strength of m_uChangesGeneration, and a stale match there would lose a change.
    ChangesAltered();
    m_bInitialized = true;
}

void Layer::DeInit()
{
    if (!m_bInitialized)
        return;
    RemoveAllComponents();
    m_spOverlayTexture = nullptr;
    m_spOverlayPass = nullptr;
    Vision::Callbacks.OnRenderHook.DeregisterCallback(this);
    // Pending changes are not emptied here; the next Init does that. Clearing the flag is what
    // lets Init run again.
    m_bInitialized = false;
}

const char* Layer::GetName() const
{
    return "<omitted>";
}

int64_t Layer::GetAtIndex(int iIndex) const
{
    (void)iIndex;
    return 0;
}

void Layer::SetAtIndex(int iIndex, int64_t iValue)
{
    (void)iIndex;
    (void)iValue;
}

void Layer::UpdateScript(const Area& area)
{
    // The script hook of a layer. The base layer has no script; the logic layer overrides
    // this to call its script's "OnAreaChanged" with signature "*iiii" (the layer, then
    // min.x, min.y, max.x and max.y of the area) when its script defines that function.
    (void)area;
}

bool Layer::And(const Location& cell, int64_t iValue) const
{
    (void)cell;
    (void)iValue;
    return false;
}

bool Layer::Or(const Location& cell, int64_t iValue) const
{
    (void)cell;
    (void)iValue;
    return false;
}

void Layer::Add(const Location& cell, int64_t iValue)
{
    (void)cell;
    (void)iValue;
}

void Layer::Subtract(const Location& cell, int64_t iValue)
{
    (void)cell;
    (void)iValue;
}

bool Layer::IsFlagged(const Location& cell, int64_t iValue) const
{
    (void)cell;
    (void)iValue;
    return false;
}

void Layer::Flag(const Location& cell, int64_t iValue, bool bNotify)
{
    (void)cell;
    (void)iValue;
    (void)bNotify;
}

void Layer::Unflag(const Location& cell, int64_t iValue, bool bNotify)
{
    (void)cell;
    (void)iValue;
    (void)bNotify;
}

int64_t Layer::Get(const Location& cell) const
{
    // Starts at 0 so that the result is defined even if an override of GetValue leaves its
    // argument untouched.
    int64_t value = 0;
    GetValue(cell, value);
    return value;
}

void Layer::GetValue(const Location& cell, int64_t& iValue) const
{
    (void)cell;
    iValue = 0;
}

void Layer::Set(const Location& cell, int64_t iValue, bool bNotify, bool bMerge)
{
    (void)cell;
    (void)iValue;
    (void)bNotify;
    (void)bMerge;
}

void Layer::SetWithMask(const Location& cell, int64_t iValue, int64_t iMask, bool bNotify)
{
    (void)cell;
    (void)iValue;
    (void)iMask;
    (void)bNotify;
}

bool Layer::IsViewableByLocalPlayer() const
{
    return false;
}

VColorRef Layer::GetDebugColor(int64_t iValue) const
{
    (void)iValue;
    return VColorRef(0, 0, 0, 0);
}

bool Layer::GetValueAtIndex(int iIndex, int64_t& iValue) const
{
    (void)iIndex;
    (void)iValue;
    // False tells the caller that iValue was not written, unlike GetValue, which sets it to 0.
    return false;
}

// ---- changes -------------------------------------------------------------------------

void Layer::SetInvalid()
{
    // One rectangle over the whole map replaces the list, since it covers whatever on-map changes
    // were pending.
    m_PendingChanges.assign(1, Area(Location(0, 0), Location(Location::DIMENSION, Location::DIMENSION)));
    ChangesAltered();
}

void Layer::DispatchChanges()
{
    if (m_PendingChanges.empty())
        return;
    if (m_ChangeCallback.GetCallbackCount() > 0)
    {
        // Listeners read a copy: one that writes to this layer while it walks the list would
        // otherwise see the list grow (and move) under it.
        const std::vector<Area> changes = m_PendingChanges;
        // The data points at the local copy, which ends with this block. A listener that needs the
        // areas later must copy them.
        LayerDispatchChangesCallbackData data(&m_ChangeCallback, &changes);
        m_ChangeCallback.TriggerCallbacks(&data);
    }
    // The script hook may record further changes; they are appended and reached here too,
    // so the length is read anew on every step.
    for (size_t i = 0; i < m_PendingChanges.size(); ++i)
    {
        // Taken by value, not by reference: UpdateScript may append to the list, and a
        // reallocation would leave a reference dangling.
        const Area area = m_PendingChanges[i];
        if (area.min.x != area.max.x || area.min.y != area.max.y)
            UpdateScript(area);
    }
    m_PendingChanges.clear();
    ChangesAltered();
}

bool Layer::AreasTouch(const Area& a, const Area& b)
{
    // Growing by one cell makes edge and corner neighbours count as touching. Cell (3,3) grows to
    // (2,2)-(5,5), so cell (4,3) touches it because 4 < 5, while cell (5,3) does not because 5 < 5
    // fails.
    Area grown(Location(static_cast<int16_t>(a.min.x - 1), static_cast<int16_t>(a.min.y - 1)),
               Location(static_cast<int16_t>(a.max.x + 1), static_cast<int16_t>(a.max.y + 1)));
    grown.Clamp();
    return b.min.x < grown.max.x && b.min.y < grown.max.y && grown.min.x < b.max.x && grown.min.y < b.max.y;
}

void Layer::AddChange(const Area& area, bool bMerge)
{
    if (!bMerge)
    {
        // Unmerged changes are appended without a scan, which is quick but lengthens the list by
        // one entry per call, duplicates included.
        m_PendingChanges.push_back(area);
        ChangesAltered();
        UpdateDebugOverlay(area);
        return;
    }
    MergeChange(area);
    UpdateDebugOverlay(area);
}

bool Layer::MergeChange(const Area& area)
{
    // Finds the first pending area that touches the new one; that entry takes it in. Without such
    // an entry the area is appended.
    size_t i = 0;
    while (i < m_PendingChanges.size() && !AreasTouch(m_PendingChanges[i], area))
        ++i;
    if (i == m_PendingChanges.size())
    {
        m_PendingChanges.push_back(area);
        ChangesAltered();
        return true;
    }
    Area& merged = m_PendingChanges[i];
    // Kept for the comparison at the end, which tells whether the merge changed anything.
    const Area before = merged;
    merged.Merge(area);
    // The grown rectangle may now touch later entries: fold them in. Earlier entries are not
    // looked at again.
    bool absorbed = false;
    for (size_t j = i + 1; j < m_PendingChanges.size(); ++j)
    {
        Area& other = m_PendingChanges[j];
        if (!AreasTouch(other, merged))
            continue;
        if (!other.IsEmpty())
        {
            if (merged.IsEmpty())
            {
                // An empty rectangle still has a position, and taking the minimum and maximum with
                // it would stretch the result towards that point, so the other area is taken over
                // whole.
                merged = other;
            }
            else
            {
                merged.min.x = std::min(merged.min.x, other.min.x);
                merged.min.y = std::min(merged.min.y, other.min.y);
                merged.max.x = std::max(merged.max.x, other.max.x);
                merged.max.y = std::max(merged.max.y, other.max.y);
            }
        }
        // Equal corners mark the entry as absorbed. It is erased after the loop, so the indices
        // stay valid while the loop runs.
        other.min = other.max;
        absorbed = true;
    }
    if (absorbed)
    {
        // Erasing starts behind entry i, so the reference merged remains valid for the test below.
        auto first = m_PendingChanges.begin() + static_cast<std::ptrdiff_t>(i + 1);
        m_PendingChanges.erase(
            std::remove_if(first, m_PendingChanges.end(), [](const Area& a) { return a.IsEmpty(); }),
            m_PendingChanges.end());
    }
    // False means the list is exactly as before, as when cell (4,4) is written again while
    // (3,3)-(6,6) is pending. AddCellChange relies on this to remember the write.
    if (!absorbed && merged == before)
        return false;
    ChangesAltered();
    return true;
}

size_t Layer::UnchangedWriteSlot(int32_t iCellKey)
{
    // Multiplicative hash: the product wraps at 32 bits and the shift keeps its top 10, giving 0
    // to 1023. Key 1 lands in slot 632 and key 2 in slot 241. The table must have at least 1024
    // slots.
    return (static_cast<uint32_t>(iCellKey) * 2654435761u) >> 22;
}

void Layer::AddCellChange(const Location& cell, bool bMerge)
{
    Area area(cell, Location(static_cast<int16_t>(cell.x + 1), static_cast<int16_t>(cell.y + 1)));
    area.Clamp();
    if (!bMerge)
    {
        AddChange(area, bMerge);
        return;
    }
    // Scripts rewrite the same cells over and over; once such a write has left the list as it
    // was, the scan (linear in the list) need not run again until the list changes.
    const int32_t iKey = (static_cast<int32_t>(cell.y) << 16) | static_cast<uint16_t>(cell.x);
    // iKey holds y in the upper 16 bits and x in the lower, so x = 5, y = 2 gives 131077. The
    // unsigned cast of x stops a negative x from overwriting the bits of y.
    const size_t slot = UnchangedWriteSlot(iKey);
    if (!m_UnchangedWrites.empty())
    {
        // Different cells can share a slot, so the full key is compared. The dimension is compared
        // as well, because clamping depends on the map's size.
        const UnchangedWrite& seen = m_UnchangedWrites[slot];
        if (seen.uGeneration == m_uChangesGeneration && seen.iCellKey == iKey &&
            seen.iDimension == Location::DIMENSION)
        {
            // The cell's value may have changed even though the pending list has not, so the
            // overlay is still redrawn.
            UpdateDebugOverlay(area);
            return;
        }
    }
    if (!MergeChange(area))
    {
        // The table is allocated at the first write that changes nothing, so a layer without such
        // writes carries no table.
        if (m_UnchangedWrites.empty())
            m_UnchangedWrites.resize(UNCHANGED_WRITE_SLOTS);
        // A colliding cell simply replaces the earlier entry; the loser costs one more scan, not a
        // wrong answer.
        m_UnchangedWrites[slot] = UnchangedWrite{m_uChangesGeneration, iKey, Location::DIMENSION};
    }
    UpdateDebugOverlay(area);
}

// ---- shape writers and neighbourhood tests --------------------------------------------

void Layer::ApplyUpdate(const Location& cell, int64_t iValue, LayerUpdateType eType, bool bNotify)
{
    switch (eType)
    {
    case LayerUpdateType::SET:
        Set(cell, iValue, bNotify, true);
        break;
    case LayerUpdateType::FLAG:
        Flag(cell, iValue, bNotify);
        break;
    case LayerUpdateType::UNFLAG:
        Unflag(cell, iValue, bNotify);
        break;
    case LayerUpdateType::ADD:
        // The value is read, changed and written back, so applying the same shape twice adds
        // twice.
        Set(cell, WrappingAdd(Get(cell), iValue), bNotify, false);
        break;
    case LayerUpdateType::SUBTRACT:
        Set(cell, WrappingSubtract(Get(cell), iValue), bNotify, false);
        break;
    case LayerUpdateType::CLEAR_IF_VALUE:
        // Clears a stamp without harming a later one: clearing 7 leaves a cell that has since been
        // set to 9.
        if (Get(cell) == iValue)
            Set(cell, 0, bNotify, true);
        break;
    case LayerUpdateType::SET_IF_CLEAR:
        // The first writer keeps the cell; later values do not replace a non-zero one.
        if (Get(cell) == 0)
            Set(cell, iValue, bNotify, true);
        break;
    default:
        break;
    }
}

void Layer::ApplyToHull(const ConvexHull2D& hull, int64_t iValue, LayerUpdateType eType,
                        const VisMatrix4x4_cl* pMatrix)
{
    for (ConvexHullIterator it(hull, pMatrix); !it.IsEnd(); it.Next())
        ApplyUpdate(it.GetLocation(), iValue, eType, true);
}

void Layer::UpdateFromFootprints(GameEntity* pEntity, int64_t iValue, LayerUpdateType eType, float fScale)
{
    if (!pEntity)
        return;
    // Centre-test mode takes a cell when its midpoint lies in a box. The iterator can yield
    // off-map cells, so they are dropped here.
    for (FootprintIterator it(pEntity, true, fScale); !it.IsEnd(); it.Next())
        if (it.GetLocation().IsValidMapLocation())
            ApplyUpdate(it.GetLocation(), iValue, eType, true);
}

void Layer::UpdateFromObstacles(GameEntity* pEntity, int64_t iValue, LayerUpdateType eType, float fScale)
{
    if (!pEntity)
        return;
    for (ObstacleIterator it(pEntity, false, fScale); !it.IsEnd(); it.Next())
        ApplyUpdate(it.GetLocation(), iValue, eType, true);
}

void Layer::ApplyFromMesh(GameEntity* pEntity, int64_t iValue, LayerUpdateType eType)
{
    if (!pEntity || !pEntity->GetMesh())
        return;
    ConvexHull2D hull;
    // The hull is built at unit scale without a matrix; the world matrix is applied when
    // ApplyToHull walks the cells.
    hull.GenerateFromModel(pEntity->GetMesh(), nullptr, VisVector_cl(1.0f, 1.0f, 1.0f));
    const VisMatrix4x4_cl world = pEntity->GetWorldMatrix();
    ApplyToHull(hull, iValue, eType, &world);
}

float Layer::GetPercentageOfAreaCoveredByEntity(GameEntity* pEntity, int64_t iValue) const
{
    VisBoundingBox_cl localBox;
    if (!pEntity || !pEntity->GetBoundingBox(localBox))
        return 0.0f;
    Nimbral::OrientedBoundingBox box(localBox);
    box *= pEntity->GetWorldMatrix();
    const VisBoundingBox_cl bounds = box.GetAABB();
    Location maxCell(bounds.m_vMax);
    maxCell.x = static_cast<int16_t>(maxCell.x + 1);
    maxCell.y = static_cast<int16_t>(maxCell.y + 1);
    Area area(Location(bounds.m_vMin), maxCell);
    area.Clamp();

    const float size = Location::SIZE;
    uint32_t iCovered = 0;
    uint32_t iUncovered = 0;
    for (AreaIterator it(area); !it.IsEnd(); it.Next())
    {
        const Location& cell = it.GetLocation();
        if (!cell.IsValidMapLocation())
            continue;
        const VisVector_cl vCorner(static_cast<float>(cell.x) * size, static_cast<float>(cell.y) * size,
                                   0.0f);
        const VisVector_cl vFar(static_cast<float>(cell.x + 1) * size, static_cast<float>(cell.y + 1) * size,
                                0.0f);
        // The bounding rectangle of a rotated box includes cells the box misses. They are left out
        // of both counts, or they would lower the result.
        if (!box.Intersects2D(Nimbral::OrientedBoundingBox(VisBoundingBox_cl(vCorner, vFar))))
            continue;
        if (And(cell, iValue))
            ++iCovered;
        else
            ++iUncovered;
    }
    // Without a counted cell the division would be 0 / 0, so a box wholly off the map yields 0.
    if (iCovered + iUncovered == 0)
        return 0.0f;
    // The result is a fraction from 0 to 1, not a percentage: 3 covered cells out of 4 give 0.75.
    return static_cast<float>(iCovered) / static_cast<float>(iCovered + iUncovered);
}

bool Layer::IsSurroundedByFlag(const Location& cell, int64_t iValue) const
{
    if (!cell.IsValidMapLocation() || !And(cell, iValue))
        return false;
    SquareSpread spread(cell, 2);
    // The loop's first Next steps past the spread's starting cell; the centre has already been
    // tested above.
    for (spread.Next(); !spread.IsEnd(); spread.Next())
        if (!And(spread.GetLocation(), iValue))
            return false;
    return true;
}

bool Layer::IsEdgeOfFlag(const Location& cell, int64_t iValue) const
{
    if (!cell.IsValidMapLocation() || !IsFlagged(cell, iValue))
        return false;
    SquareSpread spread(cell, 2);
    // One unflagged neighbour settles the answer. A flagged cell whose visited neighbours are all
    // flagged is interior, so it returns false.
    for (spread.Next(); !spread.IsEnd(); spread.Next())
        if (!IsFlagged(spread.GetLocation(), iValue))
            return true;
    return false;
}

// ---- debug overlay --------------------------------------------------------------------

void Layer::UpdateDebugOverlay(const Area& area)
{
    // The texture doubles as the visibility switch: hiding the overlay releases it, and writes
    // then skip this work.
    if (!m_spOverlayTexture)
        return;
    const int width = area.max.x - area.min.x;
    const int height = area.max.y - area.min.y;
    if (width < 1 || height < 1)
        return;
    std::vector<uint8_t> texels(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0);
    size_t k = 0;
    for (AreaIterator it(area); !it.IsEnd(); it.Next(), ++k)
    {
        const VColorRef color = GetDebugColor(Get(it.GetLocation()));
        // Texels are packed as RGBA bytes in the iterator's row-by-row order. In an area 3 wide,
        // the second cell of the second row has k = 4 and fills bytes 16 to 19.
        texels[4 * k + 0] = color.r;
        texels[4 * k + 1] = color.g;
        texels[4 * k + 2] = color.b;
        texels[4 * k + 3] = color.a;
    }
    m_spOverlayTexture->UpdateRect(0, area.min.x, area.min.y, width, height, width * 4, texels.data());
}

void Layer::SetDebugOverlayVisible(bool bVisible)
{
    if (!m_bInitialized)
        return;
    if (!bVisible)
    {
        Vision::Callbacks.OnRenderHook.DeregisterCallback(this);
        // The pass stays for the next showing.
        m_spOverlayTexture = nullptr;
        return;
    }
    if (!m_spOverlayTexture)
        m_spOverlayTexture = VTextureObject::CreateEmpty2DTexture(OVERLAY_TEXTURE_NAME, Location::DIMENSION,
                                                                  Location::DIMENSION);
    if (!m_spOverlayPass)
        m_spOverlayPass =
            VCompiledShaderPass::CreateFromLibrary(OVERLAY_SHADER_LIBRARY, m_sOverlayTechnique.AsChar());
    Vision::Callbacks.OnRenderHook.RegisterCallback(this);
    // Writes made while the overlay was hidden did not reach the texture, so the whole map is
    // drawn on showing.
    UpdateDebugOverlay(Area(Location(0, 0), Location(Location::DIMENSION, Location::DIMENSION)));
}

void Layer::OnHandleCallback(IVisCallbackDataObject_cl* pData)
{
    if (!pData || pData->m_pSender != &Vision::Callbacks.OnRenderHook || !m_spOverlayTexture)
        return;
    const VisRenderHookDataObject_cl* hook = dynamic_cast<const VisRenderHookDataObject_cl*>(pData);
    if (!hook || hook->m_iEntryConst != VRH_GROUND_OVERLAYS)
        return;
    const VString label = VString::Printf("Layer '%s'", GetName());
    Vision::Message.Print(0, Vision::DebugRenderer.GetScreenHeight() - 30, label.AsChar());
    if (m_spOverlayPass)
        m_spOverlayPass->SetConstant("fLocationDimension", static_cast<float>(Location::DIMENSION));
    // The terrain sectors are drawn again with the pass once an engine terrain is present to
    // hand them over.
}

int64_t Layer::GetCallbackSortingKey(VisCallback_cl* pCallback)
{
    return pCallback == &Vision::Callbacks.OnRenderHook ? RENDER_HOOK_SORTING_KEY : 0;
}

// ---- archive --------------------------------------------------------------------------
//   int32  version (1)
//   bool   initialised
void Layer::Serialize(VArchive& ar)
{
    VisTypedEngineObject_cl::Serialize(ar);
    if (ar.IsSaving())
    {
        ar << ARCHIVE_VERSION << m_bInitialized;
        return;
    }
    int32_t version = 0;
    ar >> version;
    // A failed read is caught before the version test; otherwise the initial 0 would be reported
    // as an unsupported version.
    if (ar.IsFailed())
        return;
    if (version != ARCHIVE_VERSION)
    {
        Vision::Error.Warning("Layer::Serialize : unsupported layer record version %d", version);
        ar.Fail("unsupported layer record version");
        return;
    }
    bool initialized = false;
    ar >> initialized;
    // The flag is taken over after a successful read, so a truncated archive leaves the layer's
    // state as it was.
    if (!ar.IsFailed())
        m_bInitialized = initialized;
}

void Layer::SerializeClassVersion(VArchive& ar, int32_t iVersion)
{
    if (ar.IsSaving())
    {
        ar << iVersion;
        return;
    }
    int32_t version = 0;
    // The version must be read even though its value is ignored, or the next read would start four
    // bytes too early.
    ar >> version;
    (void)version;
}
} // namespace TorvaneBase
