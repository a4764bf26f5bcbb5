#pragma once
// One weather condition while it lasts: begun when it becomes current (or the sky switch
// changes), ended before the next one, updated every simulation tick and every rendered frame.

#include "vision/VRefCounter.h"

namespace TorvaneBase
{
class Weather : public VRefCounter
{
public:
    virtual void Begin() = 0;
    virtual void End() = 0;
    virtual void UpdateTick() {}
    virtual void UpdateFrame(float fDeltaTime) { (void)fDeltaTime; }
};
} // namespace TorvaneBase
