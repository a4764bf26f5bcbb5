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
    V_DECLARE_DYNCREATE(VisLightSource_cl)
public:
    // Lights join the scene when made and leave it on RemoveFromScene (or when released).
    VisLightSource_cl(int iType, float fRadius);
    // A point light of radius 0 (what a saved light is read into).
    VisLightSource_cl() : VisLightSource_cl(1, 0.0f) {}
    ~VisLightSource_cl() override;
    // A light is in the scene once, in its own slot.
    VisLightSource_cl(const VisLightSource_cl&) = delete;
    VisLightSource_cl& operator=(const VisLightSource_cl&) = delete;
    void RemoveFromScene();
    bool IsInScene() const { return m_bInScene; }

    // The animated-colour curve: a texture whose colours the light runs through over the
    // duration, starting at the phase (0..1).
    void SetAnimCurve(const char* szCurve, float fDuration, float fPhase)
    {
        m_bAnimColour = true;
        m_sAnimCurve = szCurve ? szCurve : "";
        m_fAnimDuration = fDuration;
        m_fAnimPhase = fPhase;
    }
    // Placement relative to the object the light is attached to.
    void SetLocalPosition(const VisVector_cl& v) { m_vLocalPosition = v; }
    void SetLocalOrientation(const VisVector_cl& v) { m_vLocalOrientation = v; }

    // Record: int32 version (1); int32 type; float radius, intensity, multiplier; colour; bool
    // shadows (world, object), corona, lens flares; float corona scale; int32 corona scale
    // mode; strings corona texture, attenuation texture, projection texture; float projection
    // angle; bool animated colour; string curve; float duration, phase; vectors local position
    // and orientation.
    void Serialize(VArchive& ar) override;

    int m_iType;
    float m_fRadius;
    VColorRef m_Colour = VColorRef(255, 255, 255, 255);
    VisVector_cl m_vDirection = VisVector_cl(0, 0, -1);
    bool m_bCastShadows[2] = {false, false};
    int m_iAttenuation = 0;
    bool m_bCorona = false;
    uint32_t m_iVisibleBitmask = 0xFFFFFFFFu;
    float m_fMultiplier = 1.0f;
    float m_fIntensity = 0.0f;
    float m_fCoronaScale = 0.0f;
    int m_iCoronaScaleMode = 0;
    std::string m_sCoronaTexture;
    std::string m_sAttenuationTexture;
    bool m_bLensFlares = false;
    float m_fProjectionAngle = 0.0f;
    std::string m_sProjectionTexture;
    bool m_bAnimColour = false;
    std::string m_sAnimCurve;
    float m_fAnimDuration = 0.0f;
    float m_fAnimPhase = 0.0f;
    VisVector_cl m_vLocalPosition;
    VisVector_cl m_vLocalOrientation;

private:
    friend class VisLightingState_cl;
    bool m_bInScene = true;
    // The light's slot in the scene's list while it is in the scene.
    size_t m_iSceneSlot = 0;
};

// A running particle effect instance.
class VisParticleEffect_cl : public VisTypedEngineObject_cl
{
    V_DECLARE_DYNCREATE(VisParticleEffect_cl)
public:
    VisParticleEffect_cl() = default;
    VisParticleEffect_cl(const std::string& sFile, const VisVector_cl& vPosition)
        : m_sFile(sFile), m_vPosition(vPosition)
    {
    }
    void SetOrientation(const VisVector_cl& v) { m_vOrientation = v; }
    const VisVector_cl& GetOrientation() const { return m_vOrientation; }
    void SetScaling(float fScaling) { m_fScaling = fScaling; }
    float GetScaling() const { return m_fScaling; }
    void SetVisibleBitMask(uint32_t iMask) { m_iVisibleBitmask = iMask; }
    uint32_t GetVisibleBitMask() const { return m_iVisibleBitmask; }
    // Ends the effect at once (it stops emitting and is finished).
    void DisposeObject() { m_bFinished = true; }
    // Record: int32 version (1); string file; vectors position, orientation; float scaling;
    // uint32 visibility bitmask; bool finished.
    void Serialize(VArchive& ar) override;
    void SetPosition(const VisVector_cl& vPosition) { m_vPosition = vPosition; }
    const VisVector_cl& GetPosition() const { return m_vPosition; }
    void SetFinished() { m_bFinished = true; }
    bool IsFinished() const { return m_bFinished; }
    const std::string& GetFile() const { return m_sFile; }

private:
    std::string m_sFile;
    VisVector_cl m_vPosition;
    VisVector_cl m_vOrientation;
    float m_fScaling = 1.0f;
    uint32_t m_iVisibleBitmask = 0xFFFFFFFFu;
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
    // Scales every effect's fade distances (1 at start).
    void SetGlobalFadeDistanceScaling(float fScale) { m_fGlobalFadeDistanceScaling = fScale; }
    float GetGlobalFadeDistanceScaling() const { return m_fGlobalFadeDistanceScaling; }

private:
    friend class VisParticleEffectFile_cl;
    std::vector<VSmartPtr<VisParticleEffectFile_cl>> m_Files;
    std::vector<VWeakPtr<VisParticleEffect_cl>> m_Instances;
    float m_fGlobalFadeDistanceScaling = 1.0f;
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
    // The lights in the scene, in the order they joined it.
    std::vector<VisLightSource_cl*> GetLights() const;
    size_t GetLightCount() const { return m_Lights.size() - m_iHoles; }
    float m_GlobalAmbient[4] = {0, 0, 0, 1};
    // 0xAARRGGBB.
    uint32_t m_iAmbientColour = 0;
    // Empties the scene (the lights stay alive, out of the scene) and resets the ambient values.
    void Reset();

private:
    friend class VisLightSource_cl;
    void Add(VisLightSource_cl* pLight);
    void Remove(VisLightSource_cl* pLight);

    // Each light knows its slot, and one that leaves leaves a hole, dropped once holes are half
    // the list: a world of lit entities unloading would otherwise move the rest of the list, or
    // search it, once per light.
    std::vector<VisLightSource_cl*> m_Lights;
    size_t m_iHoles = 0;
};

namespace Vision
{
extern VisDevice_cl Device;
extern VisLightingState_cl& Lighting;

// Reads a time-of-day file through the file system (names resolved as every data file is);
// null, and nothing else happens, when it is missing or not in the format above.
VTimeOfDay* ReadTimeOfDayFile(const char* szFile);
} // namespace Vision
