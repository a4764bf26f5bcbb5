#pragma once
// The last axis-aligned world box an entity worked out, with what it was worked out from.
//
// Turning a box's corners into the world (and, for a lockstep pose, taking the sines and
// cosines of its angles first) costs far more than comparing its inputs, and an entity that
// stands still is asked for the same box again and again: the mouse pick asks for every
// entity's box every frame. The inputs are compared bit for bit, so a remembered box is always
// the one the computation would give again, and nothing that reads it can tell it was
// remembered. One memo serves one computation of one entity.

#include "vision/VisBoundingBox.h"
#include "vision/VisMatrix.h"
#include "vision/VisVector.h"

#include <cstdint>

namespace TorvaneBase
{
class TransformedBoxMemo
{
public:
    // The inputs of one computation: the local box, then the pose, either a lockstep position
    // and angles (which make its matrix) or the sixteen entries of a matrix. The two kinds never
    // match each other: their lengths differ.
    struct Key_s
    {
        uint8_t m_iCount = 0;
        float m_Values[6 + 16] = {};

        Key_s() = default;
        Key_s(const VisBoundingBox_cl& local, const VisVector_cl& vPosition, const VisVector_cl& vAngles);
        Key_s(const VisBoundingBox_cl& local, const VisMatrix4x4_cl& matrix);
    };

    // True, with the box, when the last stored key is the same as this one (never before the
    // first store).
    bool Find(const Key_s& key, VisBoundingBox_cl& box) const;
    void Store(const Key_s& key, const VisBoundingBox_cl& box);

private:
    Key_s m_Key;
    VisBoundingBox_cl m_Box;
};
} // namespace TorvaneBase
