#pragma once
// The entity quadtree: a complete tree over the world's x-y extent, built once per world load,
// in which entities are listed by their bounding boxes so that spatial queries read only the
// nodes near their centre.
//
// An entity is listed at the deepest node whose single child cannot hold it alone: a box that
// overlaps two or more children of a node stays at that node; one within a leaf stays in the
// leaf. Overlap counts touching, on both axes. A box outside every child of the root is not
// listed at all.
//
// Lists keep slot order for determinism: a removal leaves a null hole, holes are reused oldest
// first, and the sixth hole compacts the list (entries keep their order and learn their new
// slots). The child mask marks the subtrees that list anything, so a search skips empty ones
// and yields the lists in pre-order (node, then children 0 to 3).
//
// Entities with collision planes (the few a unit can stand on) are listed a second time in
// their node's plane list, kept in slot order, and every node counts those of its subtree: the
// ground search of every walking unit reads only them, in the order the whole lists would give
// them, instead of every unit around.
//
// Every node carries a stamp that changes whenever its item list does (an entity listed or let
// go, a compaction, a reset), and a subtree stamp that changes whenever any list of its subtree
// does; stamps come from one counter of the process, so no two changes anywhere share one. With
// its index (numbered in the tree from the root's 0 up), they let a reader keep what it worked out
// from a list, or from a subtree, for as long as that stays as it was.

#include "vision/VisBoundingBox.h"
#include "vision/VisVector.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace TorvaneBase
{
class GameEntity;

class QuadTreeNode
{
public:
    static constexpr uint8_t ROOT_INDEX = 255;
    // Holes a list tolerates before it compacts.
    static constexpr size_t MAX_FREE_SLOTS = 5;

    QuadTreeNode(const VisBoundingBox_cl& box, QuadTreeNode* pParent, uint8_t iIndexInParent);
    ~QuadTreeNode();
    QuadTreeNode(const QuadTreeNode&) = delete;
    QuadTreeNode& operator=(const QuadTreeNode&) = delete;

    // The number of halvings of the width until it is at most 400 (computed in float).
    static int DepthForWidth(float fWidth);
    // Gives every node down to the depth its four children; entities listed here are listed
    // again from this node.
    void Subdivide(int iDepth);

    // The node that lists the entity, or null (no entity, or a box outside every child).
    QuadTreeNode* Insert(GameEntity* pEntity);
    // The node Insert would list a box at, or null; lists nothing.
    const QuadTreeNode* FindNode(const VisBoundingBox_cl& box) const;
    // Whether the walk of FindNode from the root passes this node for the box: at every node
    // above, the box meets the column and the row of the way here and not the others. True
    // means the root's FindNode and this node's give the same node (the root is on the way of
    // every box of numbers); false says nothing (a box on a line between children, or one that
    // is no number, is left to the whole walk).
    bool IsOnWayDown(const VisBoundingBox_cl& box) const;
    // Lists the entity here, as Insert does at the node FindNode gave.
    QuadTreeNode* ListHere(GameEntity* pEntity) { return List(pEntity); }
    // Whether taking the entity out and listing it here again would leave every list, slot,
    // count and mask as it is: the entity holds its slot here and there is no hole for the
    // listing to take instead.
    bool RelistKeepsSlot(const GameEntity* pEntity) const;
    // Called on the node that listed the entity: its slot here is cleared whatever its box
    // says now, so an entity moved without notice still leaves. Elsewhere the box leads the
    // way down.
    bool Remove(GameEntity* pEntity);
    // Appends the item lists of every node that lists entities and meets the circle.
    void Search(std::vector<const std::vector<GameEntity*>*>& out, const VisVector_cl& vCentre,
                float fRadius) const;
    // The walk of Search for a reader of its own: visitor.Enter(node) says whether a subtree is
    // worth going into at all (false: passed over, as a subtree that meets no circle);
    // visitor.List(node) is called, in Search's order, for each node entered that lists
    // anything, and gives back what it took from there; visitor.Leave(node, taken) follows once
    // the node's subtree has been walked, with what List took at the node (0 when not called).
    template <class Visitor> void Walk(Visitor& visitor, const VisVector_cl& vCentre, float fRadius) const
    {
        if (!visitor.Enter(*this) || !MeetsCircle(vCentre, fRadius))
            return;
        // A circle around most of the map (an archer's reach) holds whole subtrees: every test
        // below would pass.
        if (!m_bLeaf && SubtreeInside(vCentre, fRadius))
        {
            WalkAll(visitor);
            return;
        }
        const uint32_t iTaken = m_iCount > 0 ? visitor.List(*this) : 0;
        if (!m_bLeaf)
            for (int i = 0; i < 4; ++i)
                if (m_iChildMask & (1u << i))
                    m_pChildren[i]->Walk(visitor, vCentre, fRadius);
        visitor.Leave(*this, iTaken);
    }
    // Walk for a subtree the circle holds whole: no tests.
    template <class Visitor> void WalkAll(Visitor& visitor) const
    {
        if (!visitor.Enter(*this))
            return;
        const uint32_t iTaken = m_iCount > 0 ? visitor.List(*this) : 0;
        if (!m_bLeaf)
            for (int i = 0; i < 4; ++i)
                if (m_iChildMask & (1u << i))
                    m_pChildren[i]->WalkAll(visitor);
        visitor.Leave(*this, iTaken);
    }
    // As Search, for the plane lists: only entities with collision planes, in the same order.
    void SearchPlanes(std::vector<const std::vector<GameEntity*>*>& out, const VisVector_cl& vCentre,
                      float fRadius) const;
    // Called on the node that lists the entity when whether it has collision planes may have
    // changed (a new definition): its plane listing follows, its slot stays.
    void RefreshPlanes(GameEntity* pEntity);
    // Unlists everything here (and below, when recursive).
    void Reset(bool bRecursive);

    const VisBoundingBox_cl& GetBox() const { return m_Box; }
    uint8_t GetIndexInParent() const { return m_iIndexInParent; }
    uint8_t GetChildMask() const { return m_iChildMask; }
    bool IsLeaf() const { return m_bLeaf; }
    QuadTreeNode* GetParent() const { return m_pParent; }
    QuadTreeNode* GetChild(int i) const { return m_pChildren[i].get(); }
    const std::vector<GameEntity*>& GetItems() const { return m_Items; }
    uint64_t GetStamp() const { return m_iStamp; }
    uint64_t GetSubtreeStamp() const { return m_iSubtreeStamp; }
    // Unique in the tree; the root's is 0.
    uint32_t GetIndex() const { return m_iIndex; }
    // Of the root: one past the largest index in the tree.
    uint32_t GetNodeCount() const { return m_iNodeCount; }
    // Whether the circle holds every box of the subtree (its farthest corner lies within).
    bool SubtreeInside(const VisVector_cl& vCentre, float fRadius) const;
    uint32_t GetCount() const { return m_iCount; }
    const std::vector<uint32_t>& GetFreeSlots() const { return m_FreeSlots; }
    const std::vector<GameEntity*>& GetPlaneItems() const { return m_PlaneItems; }
    // Entities with collision planes listed here and below.
    uint32_t GetPlaneCount() const { return m_iPlaneCount; }

private:
    static bool Overlaps(const VisBoundingBox_cl& a, const VisBoundingBox_cl& b);
    QuadTreeNode* Insert(GameEntity* pEntity, const VisBoundingBox_cl& box);
    QuadTreeNode* List(GameEntity* pEntity);
    // Clears the entity's slot when this node holds it there.
    bool TakeOut(GameEntity* pEntity);
    bool RemoveHere(GameEntity* pEntity, const VisBoundingBox_cl& box);
    // Asks every child whose box meets the entity's (all of them, no early stop).
    bool RemoveBelow(GameEntity* pEntity, const VisBoundingBox_cl& box);
    void MarkChild(uint8_t iChild);
    void UnmarkUpwards();
    void Compact();
    void ListPlanes(GameEntity* pEntity);
    void UnlistPlanes(GameEntity* pEntity);
    void AddPlaneCount(int32_t iDelta);
    // The item list changed: a new stamp here, and for the subtrees of this node and its ancestors.
    void Touch();

    bool MeetsCircle(const VisVector_cl& vCentre, float fRadius) const;
    // Widens the x-y bounds of the subtree of this node and of its ancestors by the box.
    void GrowSubtreeBounds(const VisBoundingBox_cl& box);

    VisBoundingBox_cl m_Box;
    // The x-y bounds of every box in the subtree: a child's box, made from halves of this one,
    // can reach an ulp past it.
    float m_SubtreeMin[2];
    float m_SubtreeMax[2];
    // Of an inner node: the x ranges of its low and high column of children (min, max, min,
    // max) and the y ranges of its low and high row.
    float m_ChildX[4] = {};
    float m_ChildY[4] = {};
    // The bounds of IsOnWayDown (x, y): of every level above, a box's minimum at most the way's
    // column (row) maximum and above the other's maximum when the way takes the high one; its
    // maximum at least the way's minimum and below the other's minimum when it takes the low
    // one. Unbounded at the root.
    float m_WayMinAtMost[2];
    float m_WayMinAbove[2];
    float m_WayMaxAtLeast[2];
    float m_WayMaxBelow[2];
    uint8_t m_iIndexInParent;
    uint8_t m_iChildMask = 0;
    bool m_bLeaf = true;
    QuadTreeNode* m_pParent;
    std::unique_ptr<QuadTreeNode> m_pChildren[4];
    std::vector<GameEntity*> m_Items;
    uint32_t m_iCount = 0;
    std::vector<uint32_t> m_FreeSlots;
    // The listed entities with collision planes, in slot order.
    std::vector<GameEntity*> m_PlaneItems;
    uint32_t m_iPlaneCount = 0;
    uint64_t m_iStamp;
    uint64_t m_iSubtreeStamp;
    uint32_t m_iIndex = 0;
    uint32_t m_iNodeCount = 1;

    static uint64_t s_iLastStamp;
};
} // namespace TorvaneBase
