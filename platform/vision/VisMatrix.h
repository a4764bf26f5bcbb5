#pragma once
// A 4x4 float matrix, element (row r, column c) stored at index 4r + c. Points are column
// vectors: p' = M p, so the translation is column 3 (indices 3, 7 and 11).

#include "vision/VisVector.h"

class VisMatrix4x4_cl
{
public:
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

    float& At(int r, int c) { return m[4 * r + c]; }
    float At(int r, int c) const { return m[4 * r + c]; }

    VisVector_cl GetTranslation() const { return {m[3], m[7], m[11]}; }
    void SetTranslation(const VisVector_cl& t)
    {
        m[3] = t.x;
        m[7] = t.y;
        m[11] = t.z;
    }
    VisVector_cl TransformPoint(const VisVector_cl& p) const
    {
        return {m[0] * p.x + m[1] * p.y + m[2] * p.z + m[3], m[4] * p.x + m[5] * p.y + m[6] * p.z + m[7],
                m[8] * p.x + m[9] * p.y + m[10] * p.z + m[11]};
    }
    bool operator==(const VisMatrix4x4_cl& o) const
    {
        for (int i = 0; i < 16; ++i)
            if (m[i] != o.m[i])
                return false;
        return true;
    }
};

// A 3x3 float matrix, element (row r, column c) at index 3r + c.
class VisMatrix3x3_cl
{
public:
    float m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

    float& At(int r, int c) { return m[3 * r + c]; }
    float At(int r, int c) const { return m[3 * r + c]; }
    bool operator==(const VisMatrix3x3_cl& o) const
    {
        for (int i = 0; i < 9; ++i)
            if (m[i] != o.m[i])
                return false;
        return true;
    }
};
