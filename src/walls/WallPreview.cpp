/*
 * Turns the wall builder's planned changes into what is seen during a drag, and judges whether the
 * plan may stand. Start makes the cursor, Update first drops the rows whose line change has gone
 * and then lays or reuses the pieces of the rest, and TestPlacement reads the rows Update left
 * behind, so it judges the current plan only when it runs after Update. The rows are the state
 * these steps share. Pieces leave through RemoveGhost, because dropping a row alone would merely
 * let go of a reference. CollectNearWalls walks the existing wall graph for the entities the tests
 * have to ignore.
 */
#include "walls/WallPreview.h"

#include "assets/ModelManager.h"
#include "entities/GameEntityDefinitionAttachments.h"
#include "entities/GameEntityManager.h"
#include "entities/GameEntityProxy.h"
#include "entities/WallDefinition.h"
#include "nimbral/OrientedBoundingBox.h"
#include "placement/BaseBuilder.h"
#include "placement/PlacementProxy.h"
#include "players/PlayerManager.h"
#include "terrain/TerrainManager.h"
#include "vision/VDynamicMesh.h"
#include "walls/WallChanges.h"
#include "walls/WallConnection.h"
#include "walls/WallConnectionPoint.h"
#include "walls/WallLineData.h"
#include "walls/WallManager.h"
#include "walls/WallPointData.h"
#include "walls/WallRenderables.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

namespace TorvaneBase
{
const VColorRef WallPreview::INVALID_TINT(255, 0, 0, 255);

namespace
{
bool Contains(const std::vector<GameEntity*>& list, const GameEntity* pEntity)
{
    return std::find(list.begin(), list.end(), pEntity) != list.end();
}

// The technique text of a cut piece, as the renderer's cut-off shader takes it.
std::string CutTechnique(float fStart, float fEnd, float fLength)
{
    // The buffer has room for the fixed text and for three numbers as long as a float can print,
    // and snprintf would cut the text rather than overrun. A first piece cut at 0.05 on a model
    // 200 long ends in "vMinMaxCutoff=0.0500,1.0000; objectSpaceXSize=200.0000".
    char text[512];
    std::snprintf(text, sizeof(text),
                  "MaterialParams=%.4f,%.4f,%.4f,%.4f; MaterialAmbient=%.4f,%.4f,%.4f,1.0; "
                  "fAlphaTestThreshold=%.3f,0.0,0.0,0.0; vMinMaxCutoff=%.4f,%.4f; objectSpaceXSize=%.4f",
                  0.0, 0.0001, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, static_cast<double>(fStart),
                  static_cast<double>(fEnd), static_cast<double>(fLength));
    return text;
}
} // namespace

WallPreview::~WallPreview()
{
    Reset();
}

void WallPreview::RemoveGhost(Ghost_s& ghost)
{
    if (GameEntityProxy* pEntity = ghost.m_spEntity)
    {
        // Emptied first, so that code reached from Remove no longer finds the piece in its row.
        ghost.m_spEntity = nullptr;
        PlacementProxy::Remove(pEntity);
    }
}

// The cursor is made bare and then given the definition named as proxy entity; without a name, or
// without a definition of that name, it stays bare. The wall definition is kept as a plain pointer
// and has to outlive its use here. Rows already laid are left alone.
void WallPreview::Start(const WallDefinition* pDefinition)
{
    if (GameEntityProxy* pOld = m_spCursor)
    {
        m_spCursor = nullptr;
        PlacementProxy::Remove(pOld);
    }
    m_spCursor = PlacementProxy::Create(nullptr, VisVector_cl());
    if (m_spCursor && pDefinition && !pDefinition->GetProxyEntity().empty())
        if (GameEntityDefinition* pProxy =
                GameEntityManager::sm_singleton.GetDefinition(pDefinition->GetProxyEntity().c_str()))
            m_spCursor->SetDefinition(pProxy);
    m_pDefinition = pDefinition;
}

void WallPreview::Clear()
{
    for (auto& [iID, row] : m_Rows)
        for (Ghost_s& ghost : row.m_Ghosts)
            RemoveGhost(ghost);
    m_Rows.clear();
}

void WallPreview::Reset()
{
    Clear();
    if (GameEntityProxy* pCursor = m_spCursor)
    {
        m_spCursor = nullptr;
        PlacementProxy::Remove(pCursor);
    }
    m_pDefinition = nullptr;
}

void WallPreview::Update(const WallChanges& changes, bool bCanPlace)
{
    if (m_spCursor)
        m_spCursor->SetHighlighted(!bCanPlace, INVALID_TINT, TINT_FADE_IN, TINT_FADE_OUT);
    if (changes.GetLineChanges().empty())
    {
        Clear();
        return;
    }
    // Rows are matched by line change id. The iterator moves on only through erase's return value
    // or the explicit step, since an erased one is no longer valid.
    for (auto it = m_Rows.begin(); it != m_Rows.end();)
    {
        if (changes.FindLineChange(it->first))
        {
            ++it;
            continue;
        }
        for (Ghost_s& ghost : it->second.m_Ghosts)
            RemoveGhost(ghost);
        it = m_Rows.erase(it);
    }

    const uint32_t iModel = m_pDefinition ? m_pDefinition->GetConstructionModelID() : 0u;
    VDynamicMesh* pMesh = iModel ? ModelManager::Instance().GetModel(iModel, 0) : nullptr;
    // Without a construction model there is nothing to lay: no piece length.
    const VisBoundingBox_cl bounds =
        pMesh ? VisBoundingBox_cl(pMesh->GetBoundingBoxMin(), pMesh->GetBoundingBoxMax())
              : VisBoundingBox_cl();
    const float P = bounds.m_vMax.x - bounds.m_vMin.x;
    // Written as a negated comparison so that a NaN length is refused as well.
    if (!(P > 0.0f))
        return;
    const TerrainManager& terrain = TerrainManager::sm_singleton;
    for (const WallChanges::LineChange& line : changes.GetLineChanges())
    {
        const VisVector_cl a = changes.GetPointPosition(line.m_iFirstPoint).XYZ();
        const VisVector_cl b = changes.GetPointPosition(line.m_iSecondPoint).XYZ();
        VisVector_cl dir = b - a;
        const float fLength = dir.GetLength();
        // Without a length there is no direction: the division below would put infinities or NaN
        // into the piece positions.
        if (!(fLength > 0.0f) || !std::isfinite(fLength))
            continue;
        dir = dir * (1.0f / fLength);
        // From here lengths are counted in pieces. With P = 200 and a line of 500, m = 2.5, e =
        // 0.05 and iCount = int(2.45) + 1 = 3. The first piece starts at 0.05, which is 10 units
        // in; the third gets y = 2.5 - 2 - 0.05 = 0.45 and ends at 400 + 90 = 490, 10 units short
        // of the second point.
        const float m = fLength / P;
        const float e = END_MARGIN / P;
        const int iCount = static_cast<int>(m - e) + 1;

        Row_s& row = m_Rows[line.m_iID];
        row.m_iFirstPoint = line.m_iFirstPoint;
        row.m_iSecondPoint = line.m_iSecondPoint;
        // Surplus pieces are removed before the resize, which would only drop the references to
        // them.
        for (size_t i = static_cast<size_t>(iCount); i < row.m_Ghosts.size(); ++i)
            RemoveGhost(row.m_Ghosts[i]);
        row.m_Ghosts.resize(static_cast<size_t>(iCount));

        // A clamped line keeps the height of its joined end: the end where two lines meet.
        float fClampedZ = b.z;
        if (line.m_bClampedToHeight && changes.GetLinesAtPoint(line.m_iFirstPoint).size() == 2)
            fClampedZ = a.z;

        // Piece centres lie half a piece in from the first point and then one piece apart: 100,
        // 300, 500 for P = 200. The step sits in the loop header, so a piece that could not be
        // made still takes up its place.
        VisVector_cl c = a + dir * (P * 0.5f);
        for (int i = 0; i < iCount; ++i, c += dir * P)
        {
            Ghost_s& ghost = row.m_Ghosts[static_cast<size_t>(i)];
            // A reused piece keeps the definition and model it was made with; place, tint, cut and
            // footprint are renewed below.
            if (!ghost.m_spEntity)
            {
                GameEntityProxy* pPiece = PlacementProxy::Create(nullptr, c);
                if (!pPiece)
                    continue;
                ghost.m_spEntity = pPiece;
                pPiece->SetDefinition(const_cast<WallDefinition*>(m_pDefinition));
                pPiece->SetModel(iModel);
            }
            GameEntityProxy* pPiece = ghost.m_spEntity;
            // The height goes into a copy, because the next centre is reckoned from c, which has
            // to stay on the straight line between the two points.
            VisVector_cl vAt = c;
            vAt.z = line.m_bClampedToHeight ? fClampedZ : terrain.GetHeightAtPosition(c);
            pPiece->SetPosition(vAt);
            pPiece->SetDirection(dir);
            pPiece->SetHighlighted(!bCanPlace, INVALID_TINT, TINT_FADE_IN, TINT_FADE_OUT);

            // Back to a whole piece first: this ghost may have been the cut last piece when the
            // line was shorter.
            ghost.m_fCutStart = 0.0f;
            ghost.m_fCutEnd = 1.0f;
            ghost.m_bCut = false;
            if (i == 0)
            {
                ghost.m_fCutStart = e;
                ghost.m_bCut = true;
            }
            const float y = m - static_cast<float>(i) - e;
            if (y > 0.0f && y < 1.0f)
            {
                ghost.m_fCutEnd = y;
                ghost.m_bCut = true;
            }
            ghost.m_sTechnique =
                ghost.m_bCut ? CutTechnique(ghost.m_fCutStart, ghost.m_fCutEnd, P) : std::string();
            pPiece->SetShaderSet(nullptr);

            // The footprint shrinks with the visible part, so the placement test ignores what is
            // cut away. For bounds from -100 to 100 and a cut from 0.05 to 1, it runs from -90 to
            // 100.
            VisBoundingBox_cl footprint = bounds;
            if (ghost.m_bCut)
            {
                footprint.m_vMin.x = bounds.m_vMin.x + ghost.m_fCutStart * P;
                footprint.m_vMax.x = bounds.m_vMin.x + ghost.m_fCutEnd * P;
            }
            if (GameEntityDefinitionAttachments* pHolder = pPiece->GetDefinitionAttachments())
            {
                pHolder->ClearFootprintBoxes();
                pHolder->AddFootprintBox(Nimbral::OrientedBoundingBox(footprint));
            }
        }
    }
}

// The radius is tested at points, not at pieces: a line with one end inside brings all its pieces,
// and the walk stops at the far end if that lies outside. Pieces are added without a look for
// duplicates, so a line reached from both ends is listed twice.
void WallPreview::CollectNearWalls(WallPointData* pStart, std::vector<GameEntity*>& list,
                                   const VisVector_cl& vCentre, float fRadius)
{
    // A walk with its own stack: a ring of walls leads back to where it began.
    std::set<int64_t> visited;
    std::vector<VSmartPtr<WallPointData>> pending;
    if (pStart)
        pending.emplace_back(pStart);
    const WallManager& walls = WallManager::m_sInstance;
    const float fRadiusSquared = fRadius * fRadius;
    while (!pending.empty())
    {
        VSmartPtr<WallPointData> spPoint = pending.back();
        pending.pop_back();
        if (!visited.insert(spPoint->GetID()).second)
            continue;
        if ((vCentre - spPoint->GetPosition().XYZ()).GetLengthSquared() > fRadiusSquared)
            continue;
        if (RenderableWallPoint* pRenderable = walls.GetRenderablePointForID(spPoint->GetID()))
            if (GameEntity* pEntity = pRenderable->GetEntity())
            {
                // The list may come in filled by an earlier walk; a point whose piece it already
                // holds is not followed further.
                if (Contains(list, pEntity))
                    continue;
                list.push_back(pEntity);
            }
        // A building can join walls that share no line, so the points at its other sockets are
        // queued as well, once, when the building first enters the list.
        if (WallConnectionPoint* pMarker = spPoint->GetConnectionPoint())
            if (WallConnection* pSocket = pMarker->GetOwner())
                if (GameEntity* pBuilding = pSocket->GetOwner(); pBuilding && !Contains(list, pBuilding))
                {
                    list.push_back(pBuilding);
                    if (GameEntityDefinitionAttachments* pHolder = pBuilding->GetDefinitionAttachments())
                        for (const VSmartPtr<WallConnection>& spOther : pHolder->GetWallConnections())
                            if (spOther && spOther != pSocket && spOther->GetExternalPoint() &&
                                spOther->GetExternalPoint() != spPoint)
                                pending.emplace_back(spOther->GetExternalPoint());
                }
        for (int i = 0; i < 2; ++i)
        {
            WallLineData* pLine = spPoint->GetLine(i);
            RenderableWallLine* pRenderable = pLine ? walls.GetRenderableLineForID(pLine->GetID()) : nullptr;
            if (!pRenderable)
                continue;
            for (GameEntity* pPiece : pRenderable->GetPieces())
                if (pPiece)
                    list.push_back(pPiece);
            if (WallPointData* pOther = pLine->GetOtherPoint(spPoint))
                pending.emplace_back(pOther);
        }
    }
}

bool WallPreview::TestPlacement(WallConnectionPoint* pSnapped)
{
    std::vector<GameEntity*> ignore;
    if (pSnapped && pSnapped->GetWallPoint() && m_spCursor)
        CollectNearWalls(pSnapped->GetWallPoint(), ignore, m_spCursor->GetPosition(), NEAR_WALL_RADIUS);
    Player* pLocal = PlayerManager::sm_singleton.GetLocalPlayer();
    const WallManager& walls = WallManager::m_sInstance;
    bool bHavePrevious = false;
    float fPreviousZ = 0.0f;
    for (const auto& [iID, row] : m_Rows)
    {
        // The walls around the snapped marker are ignored for the whole plan, those around a row's
        // own ends for that row alone. An end the manager does not know adds nothing.
        std::vector<GameEntity*> local = ignore;
        for (int64_t iEnd : {row.m_iFirstPoint, row.m_iSecondPoint})
            if (WallPointData* pPoint = walls.FindWallPoint(iEnd))
                CollectNearWalls(pPoint, local, pPoint->GetPosition().XYZ(), NEAR_WALL_RADIUS);
        for (size_t i = 0; i < row.m_Ghosts.size(); ++i)
        {
            GameEntityProxy* pPiece = row.m_Ghosts[i].m_spEntity;
            if (!pPiece)
                continue;
            if (!BaseBuilder::TestPlacement(pLocal, pPiece, "GameEntity", &local, PIECE_TEST_FLAGS))
                return false;
            const float z = pPiece->GetPosition().z;
            // The previous height carries over from row to row, in order of line change id. A step
            // of 250 passes between two middle pieces but fails onto the last piece of a row;
            // exactly 200 still passes there, while exactly 600 fails everywhere.
            if (bHavePrevious)
            {
                const float fStep = std::fabs(z - fPreviousZ);
                const bool bLast = i + 1 == row.m_Ghosts.size();
                if (fStep >= MAX_HEIGHT_STEP || (bLast && fStep > MAX_END_STEP))
                    return false;
            }
            bHavePrevious = true;
            fPreviousZ = z;
        }
    }
    // The buildings the wall could hit show their footprints while dragging.
    BaseBuilder::DrawFootprints(&ignore, "GameEntity", INVALID_TINT);
    return BaseBuilder::TestPlacement(pLocal, m_spCursor, "GameEntity", &ignore,
                                      BaseBuilder::PLACEMENT_TEST_BUILDERS);
}
} // namespace TorvaneBase
