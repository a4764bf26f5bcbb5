/*
 * Registers the light pass as a type derived from VCompiledShaderPass.
 */
#include "vision/VDeferredLightExtShader.h"

V_IMPLEMENT_DYNCREATE(VDeferredLightExtShader, VCompiledShaderPass, &g_VisionEngineModule)
