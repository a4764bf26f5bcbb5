#pragma once
// One hit of a line trace: where, how far along the ray, the surface normal there, and the
// terrain sector that was hit (null for anything else).

#include "vision/VisVector.h"

class VTerrainSector;

struct VisTraceLineInfo_t
{
    bool detected = false;
    float distance = 0.0f;
    VisVector_cl touchPoint;
    VisVector_cl normal;
    VTerrainSector* pSector = nullptr;
};
