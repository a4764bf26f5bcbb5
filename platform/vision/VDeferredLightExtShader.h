#pragma once
// The engine's deferred light pass: the pass its shader libraries use to light the G-buffer,
// which a game may derive from so that the engine makes the game's class (by name) for those
// passes. The stand-in adds nothing to the compiled pass it is.

#include "vision/VCompiledShaderPass.h"

class VDeferredLightExtShader : public VCompiledShaderPass
{
    V_DECLARE_DYNCREATE(VDeferredLightExtShader)
};
