#pragma once
// Scene lighting, particles and time-of-day files as the game sets them up. Nothing is lit or
// drawn: light sources, their components, particle effects and the device probe keep what they
// are given so tests and tools can read it back.
//
// Time-of-day files ("effects/*.VTimeOfDay") are text in a small format of our own:
//   line 1:   "VTimeOfDay 1"           (the format name and version; other versions refused)
//   then:     "dawn <fraction>", "dusk <fraction>", "name <word>" lines, in any order
// Blank lines and lines starting with '#' are skipped; unknown keys are ignored. dawn and dusk
// bound the day window (0.25 and 0.75 when absent).

#include "vision/VColor.h"
#include "vision/VisRenderer.h"
#include "vision/VisVector.h"

#include <string>
#include <vector>

// A shader pass's four-float registers, by name. Only registers the technique declares exist.
class VisShaderRegisters
{
public:
    struct Register
    {
        std::string m_sName;
        float m_Values[4] = {0, 0, 0, 0};
    };
    void Declare(const char* szName);
    bool Has(const char* szName) const { return Find(szName) != nullptr; }
    // Nothing for a register that does not exist.
    void Set(const char* szName, float x, float y, float z, float w);
    const Register* Find(const char* szName) const;

private:
    std::vector<Register> m_Registers;
};

// A directional shadow map on a light.
class VShadowMapComponentSpotDirectional : public IVObjectComponent
{
    V_DECLARE_DYNAMIC(VShadowMapComponentSpotDirectional)
public:
    bool m_bEnabled = true;
    uint32_t m_iFilterBitmask = 0;
    int m_iGeometryTypes = 0;
    bool m_bSurfaceShadowShaders = false;
    int m_iCascades = 1;
    float m_CascadeRanges[2] = {0, 0};
    int m_iMapSize = 0;
    int m_iMappingMode = 0;
};

// Makes a light follow the sun (kind 0) or the moon (kind 1) of the time-of-day object.
class VTimeOfDayComponent : public IVObjectComponent
{
    V_DECLARE_DYNAMIC(VTimeOfDayComponent)
public:
    int m_iAttachmentKind = 0;
};

class VisLightSource_cl : public VisTypedEngineObject_cl
{
    V_DECLARE_DYNAMIC(VisLightSource_cl)
public:
    // Lights join the scene when made and leave it on RemoveFromScene (or when released).
    VisLightSource_cl(int iType, float fRadius);
    ~VisLightSource_cl() override;
    void RemoveFromScene();
    bool IsInScene() const { return m_bInScene; }

    int m_iType;
    float m_fRadius;
    VColorRef m_Colour = VColorRef(255, 255, 255, 255);
    VisVector_cl m_vDirection = VisVector_cl(0, 0, -1);
    bool m_bCastShadows[2] = {false, false};
    int m_iAttenuation = 0;
    bool m_bCorona = false;
    uint32_t m_iVisibleBitmask = 0xFFFFFFFFu;
    float m_fMultiplier = 1.0f;

private:
    bool m_bInScene = true;
};

// A running particle effect instance.
class VisParticleEffect_cl : public VRefCounter
{
public:
    VisParticleEffect_cl(const std::string& sFile, const VisVector_cl& vPosition)
        : m_sFile(sFile), m_vPosition(vPosition)
    {
    }
    void SetPosition(const VisVector_cl& vPosition) { m_vPosition = vPosition; }
    const VisVector_cl& GetPosition() const { return m_vPosition; }
    void SetFinished() { m_bFinished = true; }
    bool IsFinished() const { return m_bFinished; }
    const std::string& GetFile() const { return m_sFile; }

private:
    std::string m_sFile;
    VisVector_cl m_vPosition;
    bool m_bFinished = false;
};

// A loaded particle file: loading succeeds when the file system has the file.
class VisParticleEffectFile_cl : public VRefCounter
{
public:
    explicit VisParticleEffectFile_cl(std::string sFile) : m_sFile(std::move(sFile)) {}
    VisParticleEffect_cl* CreateParticleEffectInstance(const VisVector_cl& vPosition,
                                                       const VisVector_cl& vOrientation);
    const std::string& GetFile() const { return m_sFile; }

private:
    std::string m_sFile;
};

class VisParticleGroupManager_cl
{
public:
    static VisParticleGroupManager_cl& GlobalManager();
    // Null when the file is missing.
    VisParticleEffectFile_cl* LoadFromFile(const char* szFile);
    // Every instance created and not yet released, oldest first.
    std::vector<VisParticleEffect_cl*> GetLiveInstances() const;
    void Reset();

private:
    friend class VisParticleEffectFile_cl;
    std::vector<VSmartPtr<VisParticleEffectFile_cl>> m_Files;
    std::vector<VWeakPtr<VisParticleEffect_cl>> m_Instances;
};

// The graphics device as far as the game probes it.
class VisDevice_cl
{
public:
    // Creates and releases a depth-stencil texture; false when told to fail.
    bool ProbeDepthStencilTexture(int iWidth, int iHeight) const;
    void SetDepthStencilProbeFails(bool bFails) { m_bProbeFails = bFails; }

private:
    bool m_bProbeFails = false;
};

// The scene's lights and the renderer's ambient values.
class VisLightingState_cl
{
public:
    std::vector<VisLightSource_cl*> m_Lights;
    float m_GlobalAmbient[4] = {0, 0, 0, 1};
    // 0xAARRGGBB.
    uint32_t m_iAmbientColour = 0;
    void Reset();
};

namespace Vision
{
extern VisDevice_cl Device;
extern VisLightingState_cl Lighting;

// Reads a time-of-day file through the file system (names resolved as every data file is);
// null, and nothing else happens, when it is missing or not in the format above.
VTimeOfDay* ReadTimeOfDayFile(const char* szFile);
} // namespace Vision
