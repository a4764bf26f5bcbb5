/*
 * Converts heights to 7-bit bands and back, and updates the cells after terrain edits and entity
 * stamps. The layer listens to the terrain callback from construction to destruction, and samples
 * a changed sector again at its cell centres. StampEntityHeight depends on the entity layer: it
 * alters the cells that carry the entity's GUID there, adding the entity's band when stamping and
 * returning to the terrain's band when un-stamping.
 */
#include "grid/HeightLayer.h"

#include "entities/GameEntity.h"
#include "framework/LibraryStartup.h"
#include "grid/AreaIterator.h"
#include "grid/ConvexHullIterator.h"
#include "grid/EntityLayer.h"
#include "nimbral/FrameworkCallbacks.h"
#include "nimbral/TerrainModifiedDataObject.h"
#include "terrain/TerrainManager.h"
#include "vision/VArchive.h"
#include "vision/VTerrainSector.h"

#include <algorithm>
#include <cmath>

namespace TorvaneBase
{
V_IMPLEMENT_DYNCREATE(HeightLayer, Layer, &g_TorvaneModule)

namespace
{
constexpr float QUANT_STEPS = 127.0f;

// The span the 7-bit bands cover: (high + 2000) - low, in 32-bit floats.
float HeightSpan()
{
    const TerrainManager& terrain = TerrainManager::sm_singleton;
    const float top = terrain.GetMaxHeight() + TerrainManager::HEIGHT_HEADROOM;
    return top - terrain.GetMinHeight();
}

int64_t ClampBand(float fBand)
{
    // NaN (no range recorded yet) and everything below the range fall to band 0.
    if (!(fBand > 0.0f))
        return 0;
    // The upper limit is tested before the cast, because converting a float too large for int64_t
    // is undefined.
    if (fBand >= QUANT_STEPS)
        return static_cast<int64_t>(QUANT_STEPS);
    return static_cast<int64_t>(fBand);
}
} // namespace

HeightLayer::HeightLayer()
{
    Nimbral::FrameworkCallbacks::OnTerrainChanged.RegisterCallback(this);
}

HeightLayer::~HeightLayer()
{
    Nimbral::FrameworkCallbacks::OnTerrainChanged.DeregisterCallback(this);
}

const char* HeightLayer::GetName() const
{
    return "Height";
}

VColorRef HeightLayer::GetDebugColor(int64_t iValue) const
{
    // The low byte holds band and raised bit together, so a raised cell shows brighter: band 63
    // draws as 63, and as 191 once raised.
    const uint8_t low = static_cast<uint8_t>(iValue & 0xFF);
    return VColorRef(low, low, low, 255);
}

int64_t HeightLayer::Quantise(float fHeight)
{
    const float offset = fHeight - TerrainManager::sm_singleton.GetMinHeight();
    const float ratio = offset / HeightSpan();
    // With a low of 0 and a high of 1000 the span is 3000, so height 1500 gives 0.5 * 127 = 63.5,
    // which the cast cuts to band 63.
    const float band = ratio * QUANT_STEPS;
    return ClampBand(band);
}

int64_t HeightLayer::QuantiseSpan(float fSpan)
{
    // A difference has no origin, so the terrain's low is not subtracted here as it is in
    // Quantise.
    const float ratio = fSpan / HeightSpan();
    const float band = ratio * QUANT_STEPS;
    return ClampBand(band);
}

float HeightLayer::GetHeightOfValue(int64_t iValue)
{
    const float low = TerrainManager::sm_singleton.GetMinHeight();
    // The mask drops the raised bit. Truncation is not undone: over a low of 0 and a span of 3000,
    // band 63 returns about 1488 for a height that was 1500.
    const float fraction = static_cast<float>(iValue & HEIGHT_MASK) / QUANT_STEPS;
    const float span = HeightSpan();
    const float above = span * fraction;
    return low + above;
}

void HeightLayer::Serialize(VArchive& ar)
{
    LayerTemplate::Serialize(ar);
    SerializeClassVersion(ar, CLASS_ARCHIVE_VERSION);
}

void HeightLayer::OnHandleCallback(IVisCallbackDataObject_cl* pData)
{
    Layer::OnHandleCallback(pData);
    if (!pData || pData->m_pSender != &Nimbral::FrameworkCallbacks::OnTerrainChanged)
        return;
    auto* change = dynamic_cast<Nimbral::TerrainModifiedDataObject*>(pData);
    if (!change || change->m_iChange != Nimbral::TerrainModifiedDataObject::CHANGE_HEIGHTS || !change->m_pSector)
        return;
    // The cells from the box's minimum corner up to (not including) its maximum corner's cell.
    const VisBoundingBox_cl& box = change->m_pSector->GetDefaultBoundingBox();
    Area area(Location(box.m_vMin), Location(box.m_vMax));
    area.Clamp();
    const TerrainManager& terrain = TerrainManager::sm_singleton;
    for (int16_t y = area.min.y; y < area.max.y; ++y)
        for (int16_t x = area.min.x; x < area.max.x; ++x)
        {
            const Location cell(x, y);
            Set(cell, Quantise(terrain.GetHeightAtPosition(cell.GetMidPosition())), true, true);
        }
}

void HeightLayer::StampEntityHeight(GameEntity* pEntity, bool bStamp)
{
    if (!pEntity)
        return;
    const TerrainManager& terrain = TerrainManager::sm_singleton;
    const EntityLayer* entities = terrain.GetEntityLayer();
    if (!entities)
        return;
    VisBoundingBox_cl bounds;
    pEntity->GetBoundingBox(bounds);
    const int64_t qEntity = QuantiseSpan(bounds.m_vMax.z - bounds.m_vMin.z);
    const int64_t guid = static_cast<int64_t>(pEntity->GetUniqueID());
    const VisMatrix4x4_cl matrix = pEntity->GetWorldMatrix();

    for (const ConvexHull2D* hull : pEntity->GetFootprintHulls())
    {
        if (!hull)
            continue;
        for (ConvexHullIterator it(*hull, &matrix); !it.IsEnd(); it.Next())
        {
            const Location& cell = it.GetLocation();
            // Cells stamped with another GUID are left alone. The entity layer must therefore
            // still hold this entity's GUID when its height is taken back.
            if (entities->Get(cell) != guid)
                continue;
            // A cell wholly inside the hull takes the entity's height band: the ground's band
            // plus the entity's own height, capped at the top band. Un-stamping restores the
            // ground's band.
            const VisVector_cl corner = cell.GetPosition();
            const float size = Location::SIZE;
            // A convex hull that contains the four corners of a square contains the whole square,
            // so no further points are tested.
            const bool whole = hull->IsPointInside(corner, &matrix) &&
                               hull->IsPointInside(VisVector_cl(corner.x + size, corner.y, 0.0f), &matrix) &&
                               hull->IsPointInside(VisVector_cl(corner.x, corner.y + size, 0.0f), &matrix) &&
                               hull->IsPointInside(VisVector_cl(corner.x + size, corner.y + size, 0.0f), &matrix);
            if (whole)
            {
                const int64_t ground = Quantise(terrain.GetHeightAtPosition(cell.GetMidPosition()));
                // Ground band 100 plus entity band 40 is capped at 127. The cap loses the sum, so
                // un-stamping samples the terrain again rather than subtracting.
                const int64_t value = bStamp ? std::min<int64_t>(ground + qEntity, HEIGHT_MASK) : ground;
                Set(cell, value | (Get(cell) & RAISED_FLAG), true, false);
            }
            // Cells the hull covers in part get the raised bit too, but keep their height band.
            if (bStamp)
                Flag(cell, RAISED_FLAG, true);
            else
                Unflag(cell, RAISED_FLAG, true);
        }
    }
    DispatchChanges();
}
} // namespace TorvaneBase
