#pragma once
// An axis-aligned box by its minimum and maximum corners.

#include "vision/VisVector.h"

class VisBoundingBox_cl
{
public:
    VisBoundingBox_cl() = default;
    VisBoundingBox_cl(const VisVector_cl& vMin, const VisVector_cl& vMax) : m_vMin(vMin), m_vMax(vMax) {}

    VisVector_cl m_vMin;
    VisVector_cl m_vMax;
};
