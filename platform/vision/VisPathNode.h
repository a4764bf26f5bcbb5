#pragma once
// A node of an engine path: its position, the in and out control vertices of the curve
// through it (relative to the position), how the segment leaving it is drawn (a straight line
// or a curve through the control vertices) and a type byte whose meaning is the path's user's.

#include "vision/VisVector.h"

#include <cstdint>

class VisPathNode_cl
{
public:
    enum NodeType_e : uint8_t
    {
        LINEAR = 0, // the segment to the next node is a straight line
        BEZIER = 1  // a cubic curve through this node's out and the next node's in control vertex
    };

    VisPathNode_cl() = default;
    VisPathNode_cl(const VisVector_cl& vPosition, const VisVector_cl& vControlIn, const VisVector_cl& vControlOut,
                   uint8_t iType)
        : m_vPosition(vPosition), m_vControlVertexIn(vControlIn), m_vControlVertexOut(vControlOut), m_iType(iType)
    {
    }

    VisVector_cl m_vPosition;
    VisVector_cl m_vControlVertexIn;
    VisVector_cl m_vControlVertexOut;
    uint8_t m_iType = 0;
    NodeType_e m_eNodeType = BEZIER;
};
