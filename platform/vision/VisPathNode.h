#pragma once
// A node of an engine path: its position, the in and out control vertices of the curve
// through it (relative to the position) and a type byte whose meaning is the path's user's.

#include "vision/VisVector.h"

#include <cstdint>

class VisPathNode_cl
{
public:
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
};
