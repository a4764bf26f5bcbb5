#pragma once
// A material of a mesh: what a shader needs of it (four material parameters, the ambient colour,
// the alpha-test threshold). Shared by the mesh and every shader set cloned from its set; kept
// as state, nothing is drawn.

#include "vision/VRefCounter.h"
#include "vision/VString.h"

#include <array>
#include <cstdint>

class VisSurface_cl : public VRefCounter
{
public:
    explicit VisSurface_cl(const char* szName = "") : m_sName(szName) {}

    const VString& GetName() const { return m_sName; }
    float GetAlphaTestThreshold() const { return m_fAlphaTestThreshold; }

    VString m_sName;
    // Specular, gloss and the two the shaders keep for their own use, in that order.
    std::array<float, 4> m_MaterialParams{0.0f, 0.0f, 0.0f, 0.0f};
    // Packed 0xAARRGGBB: red in bits 16 to 23, green 8 to 15, blue 0 to 7.
    uint32_t m_iAmbientColor = 0;
    float m_fAlphaTestThreshold = 0.0f;
};
