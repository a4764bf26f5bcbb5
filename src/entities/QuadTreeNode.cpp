/*
 * Splits a rectangle of the world into nested quarters and files each entity under one node, so
 * that circle searches can pass over whole branches. Insertion reads the entity's world box, lets
 * FindNode pick the node and has List store the pointer. Removal tries the slot number kept in the
 * entity first and goes down by the box only when that fails. Both carry their change up to the
 * ancestors, whose stamps, child masks and plane counts must agree with the lists below. Nodes
 * hold raw pointers, so an entity has to be taken out before it is freed.
 */
#include "entities/QuadTreeNode.h"

#include "entities/GameEntity.h"
#include "nimbral/Math.h"

#include <algorithm>
#include <cmath>

namespace TorvaneBase
{
// Raised before each use, so the first stamp given is 1. The increment is a plain one: nodes are
// to be made and changed by one thread at a time.
uint64_t QuadTreeNode::s_iLastStamp = 0;

// The way bounds start at infinities that let every finite box through, and Subdivide narrows them
// for children. m_iSubtreeStamp copies m_iStamp, which works because m_iStamp is declared before
// it.
QuadTreeNode::QuadTreeNode(const VisBoundingBox_cl& box, QuadTreeNode* pParent, uint8_t iIndexInParent)
    : m_Box(box), m_SubtreeMin{box.m_vMin.x, box.m_vMin.y}, m_SubtreeMax{box.m_vMax.x, box.m_vMax.y},
      m_WayMinAtMost{INFINITY, INFINITY}, m_WayMinAbove{-INFINITY, -INFINITY},
      m_WayMaxAtLeast{-INFINITY, -INFINITY}, m_WayMaxBelow{INFINITY, INFINITY}, m_iIndexInParent(iIndexInParent),
      m_pParent(pParent), m_iStamp(++s_iLastStamp), m_iSubtreeStamp(m_iStamp)
{
    if (pParent)
    {
        // Only the root's counter is used for numbering. Subdivide makes all four children before
        // going deeper, so the root's get 1 to 4 and those of child 0 get 5 to 8.
        QuadTreeNode* pRoot = pParent;
        while (pRoot->m_pParent)
            pRoot = pRoot->m_pParent;
        m_iIndex = pRoot->m_iNodeCount++;
    }
}

// One new stamp goes to this node and to the subtree stamp of each node up to the root, so an
// ancestor's subtree stamp equals that of the latest change below it.
void QuadTreeNode::Touch()
{
    m_iStamp = ++s_iLastStamp;
    for (QuadTreeNode* pNode = this; pNode; pNode = pNode->m_pParent)
        pNode->m_iSubtreeStamp = m_iStamp;
}

// Entities still listed are written to here, so they must be alive. The children are destroyed
// after this body and release their own entities the same way.
QuadTreeNode::~QuadTreeNode()
{
    for (GameEntity* pEntity : m_Items)
        if (pEntity)
        {
            pEntity->SetQuadTreeSlot(-1);
            pEntity->SetQuadTreeEntry(nullptr);
        }
}

int QuadTreeNode::DepthForWidth(float fWidth)
{
    int iDepth = 0;
    // A width of 1000 goes to 500, then 250, giving depth 2; exactly 400 gives 0. The width must
    // be finite, as halving infinity would never end the loop.
    while (fWidth > 400.0f)
    {
        fWidth = fWidth / 2.0f;
        ++iDepth;
    }
    return iDepth;
}

// Builds the whole subtree first and moves this node's entities last, so each goes straight to its
// final node instead of one level at a time.
void QuadTreeNode::Subdivide(int iDepth)
{
    if (iDepth <= 0)
        return;
    const float hx = (m_Box.m_vMax.x - m_Box.m_vMin.x) * 0.5f;
    const float hy = (m_Box.m_vMax.y - m_Box.m_vMin.y) * 0.5f;
    const float x0 = m_Box.m_vMin.x, y0 = m_Box.m_vMin.y;
    const float z0 = m_Box.m_vMin.z, z1 = m_Box.m_vMax.z;
    for (uint8_t i = 0; i < 4; ++i)
    {
        // Bit 0 of the index picks the high x half and bit 1 the high y half, the numbering
        // FindNode uses to choose a child. Over 0 to 800, the columns are 0 to 400 and 400 to 800:
        // they share the edge, so a box touching 400 meets both.
        const float cx = x0 + ((i & 1) ? hx : 0.0f);
        const float cy = y0 + ((i & 2) ? hy : 0.0f);
        const float ex = (i & 1) ? x0 + 2.0f * hx : x0 + hx;
        const float ey = (i & 2) ? y0 + 2.0f * hy : y0 + hy;
        m_pChildren[i] = std::make_unique<QuadTreeNode>(
            VisBoundingBox_cl(VisVector_cl(cx, cy, z0), VisVector_cl(ex, ey, z1)), this, i);
        GrowSubtreeBounds(m_pChildren[i]->m_Box);
    }
    // Children 0 and 2 share one x range and 1 and 3 the other (the same sums give them), as
    // 0 and 1 share one y range and 2 and 3 the other.
    for (int i = 0; i < 2; ++i)
    {
        const VisBoundingBox_cl& column = m_pChildren[i]->m_Box;
        const VisBoundingBox_cl& row = m_pChildren[2 * i]->m_Box;
        m_ChildX[2 * i] = column.m_vMin.x;
        m_ChildX[2 * i + 1] = column.m_vMax.x;
        m_ChildY[2 * i] = row.m_vMin.y;
        m_ChildY[2 * i + 1] = row.m_vMax.y;
    }
    for (uint8_t i = 0; i < 4; ++i)
    {
        QuadTreeNode& child = *m_pChildren[i];
        const float* ranges[2] = {m_ChildX, m_ChildY};
        for (int a = 0; a < 2; ++a)
        {
            // The way's range and the other's: meeting the first and not the second.
            const bool bHigh = (i >> a) & 1;
            // For x over 0 to 800, the low child asks for a box minimum of at most 400 and a
            // maximum from 0 up to but not including 400. The high child asks for a minimum above
            // 400, at most 800, and a maximum of at least 400.
            const float* way = ranges[a] + (bHigh ? 2 : 0);
            const float* other = ranges[a] + (bHigh ? 0 : 2);
            child.m_WayMinAtMost[a] = std::min(m_WayMinAtMost[a], way[1]);
            child.m_WayMaxAtLeast[a] = std::max(m_WayMaxAtLeast[a], way[0]);
            child.m_WayMinAbove[a] = bHigh ? std::max(m_WayMinAbove[a], other[1]) : m_WayMinAbove[a];
            child.m_WayMaxBelow[a] = bHigh ? m_WayMaxBelow[a] : std::min(m_WayMaxBelow[a], other[0]);
        }
        // The recursion comes after the way bounds are set, because the grandchildren's bounds are
        // narrowed from them.
        child.Subdivide(iDepth - 1);
    }
    // Must be cleared before the entities are listed again: FindNode stops at a leaf and would
    // hand them all back to this node.
    m_bLeaf = false;
    // New children, and this node's entities about to move down into them.
    Touch();
    if (m_iCount == 0)
        return;
    std::vector<GameEntity*> items = std::move(m_Items);
    // The list has been moved out, so this clears the count, holes and plane listings without
    // resetting the entities. Insert then counts everything afresh.
    Reset(false);
    for (GameEntity* pEntity : items)
        if (pEntity)
            pEntity->SetQuadTreeEntry(Insert(pEntity));
}

// Height is ignored and touching counts. The comparisons must match those of FindNode, or
// RemoveBelow could miss the child that lists an entity.
bool QuadTreeNode::Overlaps(const VisBoundingBox_cl& a, const VisBoundingBox_cl& b)
{
    return a.m_vMax.x >= b.m_vMin.x && a.m_vMin.x <= b.m_vMax.x && a.m_vMax.y >= b.m_vMin.y &&
           a.m_vMin.y <= b.m_vMax.y;
}

QuadTreeNode* QuadTreeNode::Insert(GameEntity* pEntity)
{
    if (!pEntity)
        return nullptr;
    VisBoundingBox_cl box;
    pEntity->GetWorldBoundingBox(box);
    return Insert(pEntity, box);
}

// The cast is sound because this method is itself not const. A root that was never subdivided is a
// leaf, so FindNode returns it for any box, even one outside it.
QuadTreeNode* QuadTreeNode::Insert(GameEntity* pEntity, const VisBoundingBox_cl& box)
{
    QuadTreeNode* pNode = const_cast<QuadTreeNode*>(FindNode(box));
    return pNode ? pNode->List(pEntity) : nullptr;
}

const QuadTreeNode* QuadTreeNode::FindNode(const VisBoundingBox_cl& box) const
{
    // A child overlaps the box when its column and its row both do; the count of children
    // that overlap is the product of the columns' and the rows' counts. Read from the node's
    // own copy of its children's ranges, the walk down touches one node a level.
    const QuadTreeNode* pNode = this;
    while (!pNode->m_bLeaf)
    {
        const float* x = pNode->m_ChildX;
        const float* y = pNode->m_ChildY;
        const bool bLowX = x[1] >= box.m_vMin.x && x[0] <= box.m_vMax.x;
        const bool bHighX = x[3] >= box.m_vMin.x && x[2] <= box.m_vMax.x;
        const bool bLowY = y[1] >= box.m_vMin.y && y[0] <= box.m_vMax.y;
        const bool bHighY = y[3] >= box.m_vMin.y && y[2] <= box.m_vMax.y;
        const int iColumns = int(bLowX) + int(bHighX), iRows = int(bLowY) + int(bHighY);
        // A box that is not a number fails every comparison and ends here too.
        if (iColumns == 0 || iRows == 0)
            return nullptr;
        // With columns split at 400, a box from x 390 to 410 meets both, so the product is at
        // least 2 and the box stays at this node.
        if (iColumns * iRows > 1)
            break;
        pNode = pNode->m_pChildren[(bHighX ? 1 : 0) | (bHighY ? 2 : 0)].get();
    }
    return pNode;
}

// Replaces the walk from the root by eight comparisons with bounds gathered over all levels above.
// The strict ones reject a box that merely touches the neighbouring column or row, since FindNode
// would have stopped higher up.
bool QuadTreeNode::IsOnWayDown(const VisBoundingBox_cl& box) const
{
    return box.m_vMin.x <= m_WayMinAtMost[0] && box.m_vMin.x > m_WayMinAbove[0] &&
           box.m_vMax.x >= m_WayMaxAtLeast[0] && box.m_vMax.x < m_WayMaxBelow[0] &&
           box.m_vMin.y <= m_WayMinAtMost[1] && box.m_vMin.y > m_WayMinAbove[1] &&
           box.m_vMax.y >= m_WayMaxAtLeast[1] && box.m_vMax.y < m_WayMaxBelow[1];
}

bool QuadTreeNode::RelistKeepsSlot(const GameEntity* pEntity) const
{
    // Taken out, the entity's slot becomes the only hole, and listing takes the oldest hole:
    // the same slot. The count and the masks go back to what they were on the same path.
    const uint32_t iSlot = static_cast<uint32_t>(pEntity->GetQuadTreeSlot());
    return m_FreeSlots.empty() && iSlot < m_Items.size() && m_Items[iSlot] == pEntity;
}

// The entity must not be listed elsewhere, as its old slot number is overwritten. The caller
// records the returned node as the entity's entry.
QuadTreeNode* QuadTreeNode::List(GameEntity* pEntity)
{
    uint32_t iSlot;
    if (!m_FreeSlots.empty())
    {
        // TakeOut appends holes at the back, so the front one is the oldest.
        iSlot = m_FreeSlots.front();
        m_FreeSlots.erase(m_FreeSlots.begin());
    }
    else
    {
        iSlot = static_cast<uint32_t>(m_Items.size());
        m_Items.push_back(nullptr);
    }
    m_Items[iSlot] = pEntity;
    Touch();
    // Set before ListPlanes, which places the entity by this number.
    pEntity->SetQuadTreeSlot(static_cast<int32_t>(iSlot));
    if (pEntity->HasCollisionPlanes())
        ListPlanes(pEntity);
    // Only the first entity in an empty node can change the masks above.
    if (++m_iCount == 1 && m_pParent)
        m_pParent->MarkChild(m_iIndexInParent);
    return this;
}

void QuadTreeNode::MarkChild(uint8_t iChild)
{
    // The climb can stop at a mask that is not zero, because its first bit already marked this
    // node in its parent.
    if (m_iChildMask == 0 && m_pParent)
        m_pParent->MarkChild(m_iIndexInParent);
    m_iChildMask = static_cast<uint8_t>(m_iChildMask | (1u << iChild));
}

void QuadTreeNode::UnmarkUpwards()
{
    QuadTreeNode* pNode = this;
    // Each parent is tested after its bit is cleared, so the climb ends at the first node that
    // still lists something or has another marked child.
    while (pNode->m_pParent && pNode->m_iCount == 0 && pNode->m_iChildMask == 0)
    {
        QuadTreeNode* pParent = pNode->m_pParent;
        pParent->m_iChildMask =
            static_cast<uint8_t>(pParent->m_iChildMask & ~(1u << pNode->m_iIndexInParent));
        pNode = pParent;
    }
}

bool QuadTreeNode::Remove(GameEntity* pEntity)
{
    if (!pEntity || pEntity->GetQuadTreeSlot() < 0)
        return false;
    if (TakeOut(pEntity))
        return true;
    // A leaf has no children to ask; their pointers are null.
    if (m_bLeaf)
        return false;
    VisBoundingBox_cl box;
    pEntity->GetWorldBoundingBox(box);
    return RemoveBelow(pEntity, box);
}

bool QuadTreeNode::RemoveHere(GameEntity* pEntity, const VisBoundingBox_cl& box)
{
    if (TakeOut(pEntity))
        return true;
    return !m_bLeaf && RemoveBelow(pEntity, box);
}

// Clears the slot number but leaves the entity's entry pointer to the caller, unlike Reset. A slot
// of -1 becomes 4294967295 in the cast and fails the size check.
bool QuadTreeNode::TakeOut(GameEntity* pEntity)
{
    const uint32_t iSlot = static_cast<uint32_t>(pEntity->GetQuadTreeSlot());
    // The listing node lets the entity go whatever its box says now: an entity moved without a
    // lockstep change would otherwise stay listed after it was freed.
    if (iSlot < m_Items.size() && m_Items[iSlot] == pEntity)
    {
        // Done while the slot is still valid: an entry with slot -1 left in the plane list would
        // break the order ListPlanes searches by.
        UnlistPlanes(pEntity);
        m_Items[iSlot] = nullptr;
        Touch();
        m_FreeSlots.push_back(iSlot);
        pEntity->SetQuadTreeSlot(-1);
        if (m_FreeSlots.size() > MAX_FREE_SLOTS)
            Compact();
        // Lowered before UnmarkUpwards, which looks for a count of zero.
        --m_iCount;
        UnmarkUpwards();
        return true;
    }
    return false;
}

bool QuadTreeNode::RemoveBelow(GameEntity* pEntity, const VisBoundingBox_cl& box)
{
    bool bRemoved = false;
    // The call stands before the "or", so each overlapping child is asked even after one has let
    // the entity go. By then the slot is -1, and the others return false.
    for (const std::unique_ptr<QuadTreeNode>& pChild : m_pChildren)
        if (Overlaps(pChild->m_Box, box))
            bRemoved = pChild->RemoveHere(pEntity, box) || bRemoved;
    return bRemoved;
}

// Ten slots with six holes become slots 0 to 3. Relative order is kept, so the plane list stays
// sorted without being rebuilt. No stamp is drawn here, as TakeOut has just drawn one.
void QuadTreeNode::Compact()
{
    std::vector<GameEntity*> items;
    items.reserve(m_Items.size() - m_FreeSlots.size());
    for (GameEntity* pEntity : m_Items)
        if (pEntity)
        {
            pEntity->SetQuadTreeSlot(static_cast<int32_t>(items.size()));
            items.push_back(pEntity);
        }
    m_Items = std::move(items);
    m_FreeSlots.clear();
}

// Goes up to the root, so each node's bounds contain those of all its descendants.
void QuadTreeNode::GrowSubtreeBounds(const VisBoundingBox_cl& box)
{
    for (QuadTreeNode* pNode = this; pNode; pNode = pNode->m_pParent)
    {
        pNode->m_SubtreeMin[0] = std::min(pNode->m_SubtreeMin[0], box.m_vMin.x);
        pNode->m_SubtreeMin[1] = std::min(pNode->m_SubtreeMin[1], box.m_vMin.y);
        pNode->m_SubtreeMax[0] = std::max(pNode->m_SubtreeMax[0], box.m_vMax.x);
        pNode->m_SubtreeMax[1] = std::max(pNode->m_SubtreeMax[1], box.m_vMax.y);
    }
}

bool QuadTreeNode::SubtreeInside(const VisVector_cl& vCentre, float fRadius) const
{
    // The same double differences the circle test takes: rounding keeps their order, so a box
    // within these bounds is never farther than the farthest corner, and passes that test.
    const double dx = std::max(std::abs(static_cast<double>(vCentre.x) - m_SubtreeMin[0]),
                               std::abs(static_cast<double>(vCentre.x) - m_SubtreeMax[0]));
    const double dy = std::max(std::abs(static_cast<double>(vCentre.y) - m_SubtreeMin[1]),
                               std::abs(static_cast<double>(vCentre.y) - m_SubtreeMax[1]));
    const double r = fRadius;
    // For bounds 0 to 800 on both axes and centre (400, 400), the sum is 320000: radius 566
    // (320356) holds the subtree, 565 (319225) does not.
    return dx * dx + dy * dy <= r * r;
}

bool QuadTreeNode::MeetsCircle(const VisVector_cl& vCentre, float fRadius) const
{
    return Nimbral::Math::IntersectAABBCircle(m_Box, vCentre, fRadius);
}

// Appends pointers to the nodes' own lists, not copies: they follow later changes, and may contain
// null holes the reader has to skip.
void QuadTreeNode::Search(std::vector<const std::vector<GameEntity*>*>& out, const VisVector_cl& vCentre,
                          float fRadius) const
{
    // Every list met, nothing passed over.
    struct Lists
    {
        std::vector<const std::vector<GameEntity*>*>& m_Out;
        bool Enter(const QuadTreeNode&) const { return true; }
        uint32_t List(const QuadTreeNode& node)
        {
            m_Out.push_back(&node.m_Items);
            return node.m_iCount;
        }
        void Leave(const QuadTreeNode&, uint32_t) const {}
    } lists{out};
    Walk(lists, vCentre, fRadius);
}

void QuadTreeNode::ListPlanes(GameEntity* pEntity)
{
    // The slots of the plane list's entries are in order: the new one goes where its slot says.
    const int32_t iSlot = pEntity->GetQuadTreeSlot();
    // With slots 2 and 7 listed, slot 4 goes in before 7. Appending would not do, since a reused
    // hole can lie below slots already listed.
    const auto at = std::lower_bound(m_PlaneItems.begin(), m_PlaneItems.end(), iSlot,
                                     [](const GameEntity* pListed, int32_t iValue)
                                     { return pListed->GetQuadTreeSlot() < iValue; });
    m_PlaneItems.insert(at, pEntity);
    AddPlaneCount(1);
}

// Searches by address instead of asking HasCollisionPlanes, whose answer may have changed since
// the entity was listed. Finding nothing is normal.
void QuadTreeNode::UnlistPlanes(GameEntity* pEntity)
{
    const auto it = std::find(m_PlaneItems.begin(), m_PlaneItems.end(), pEntity);
    if (it == m_PlaneItems.end())
        return;
    m_PlaneItems.erase(it);
    AddPlaneCount(-1);
}

// Each node's count covers its own plane list and those below, so a listing must be added and
// taken off exactly once.
void QuadTreeNode::AddPlaneCount(int32_t iDelta)
{
    for (QuadTreeNode* pNode = this; pNode; pNode = pNode->m_pParent)
        pNode->m_iPlaneCount = static_cast<uint32_t>(static_cast<int32_t>(pNode->m_iPlaneCount) + iDelta);
}

// Compares the present answer with the plane list, so repeated calls change nothing. No stamp is
// drawn, because stamps follow the item list only.
void QuadTreeNode::RefreshPlanes(GameEntity* pEntity)
{
    const uint32_t iSlot = static_cast<uint32_t>(pEntity->GetQuadTreeSlot());
    if (iSlot >= m_Items.size() || m_Items[iSlot] != pEntity)
        return;
    const bool bListed = std::find(m_PlaneItems.begin(), m_PlaneItems.end(), pEntity) != m_PlaneItems.end();
    if (pEntity->HasCollisionPlanes() && !bListed)
        ListPlanes(pEntity);
    else if (!pEntity->HasCollisionPlanes() && bListed)
        UnlistPlanes(pEntity);
}

void QuadTreeNode::SearchPlanes(std::vector<const std::vector<GameEntity*>*>& out, const VisVector_cl& vCentre,
                                float fRadius) const
{
    // The plane count prunes here instead of the child mask, so a branch full of entities without
    // planes is left at once. Plane lists have no holes, as entries are erased.
    if (m_iPlaneCount == 0 || !Nimbral::Math::IntersectAABBCircle(m_Box, vCentre, fRadius))
        return;
    if (!m_PlaneItems.empty())
        out.push_back(&m_PlaneItems);
    if (m_bLeaf)
        return;
    for (const std::unique_ptr<QuadTreeNode>& pChild : m_pChildren)
        pChild->SearchPlanes(out, vCentre, fRadius);
}

void QuadTreeNode::Reset(bool bRecursive)
{
    if (!m_PlaneItems.empty())
    {
        // Taken off before the list is cleared, while its size is still known, so the ancestors'
        // counts stay right.
        AddPlaneCount(-static_cast<int32_t>(m_PlaneItems.size()));
        m_PlaneItems.clear();
    }
    for (GameEntity* pEntity : m_Items)
        if (pEntity)
        {
            pEntity->SetQuadTreeSlot(-1);
            pEntity->SetQuadTreeEntry(nullptr);
        }
    // An already empty list draws no stamp, so what readers kept from it stays valid.
    if (!m_Items.empty())
        Touch();
    m_Items.clear();
    m_iCount = 0;
    m_FreeSlots.clear();
    m_iChildMask = 0;
    if (bRecursive && !m_bLeaf)
        for (const std::unique_ptr<QuadTreeNode>& pChild : m_pChildren)
            pChild->Reset(true);
}
} // namespace TorvaneBase
