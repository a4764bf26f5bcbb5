/*
 * Implements the scene's lights, particle effects, shader registers, time of day and field of
 * view. A light enters the global lighting state when constructed and leaves it through
 * RemoveFromScene or its destructor; the state lists lights by raw pointer, and each light
 * remembers its slot there. Particle effects start from a file object that the group manager loads
 * once per name, and the instances created from it are tracked by the same manager. The sun's
 * direction and colour and the field of view are computed on request from stored settings.
 */
#include "vision/VisLighting.h"

#include "nimbral/FileManager.h"
#include "vision/VArchive.h"
#include "vision/VisionEngine.h"

#include <algorithm>
#include <cmath>
#include <sstream>

V_IMPLEMENT_DYNAMIC(VShadowMapComponentSpotDirectional, IVObjectComponent, &g_VisionEngineModule)
V_IMPLEMENT_DYNAMIC(VTimeOfDayComponent, IVObjectComponent, &g_VisionEngineModule)
V_IMPLEMENT_DYNCREATE(VisLightSource_cl, VisTypedEngineObject_cl, &g_VisionEngineModule)
V_IMPLEMENT_DYNCREATE(VisParticleEffect_cl, VisTypedEngineObject_cl, &g_VisionEngineModule)

namespace Vision
{
VisDevice_cl Device;
// Never destroyed: lights held by other static objects (the light manager's among them) leave the
// scene when those go at exit, in an order across files that nothing fixes.
VisLightingState_cl& Lighting = *new VisLightingState_cl();
} // namespace Vision

void VisShaderRegisters::Declare(const char* szName)
{
    // Declaring a name again keeps the values already set.
    if (!Has(szName))
        m_Registers.push_back({szName, {0, 0, 0, 0}});
}

void VisShaderRegisters::Set(const char* szName, float x, float y, float z, float w)
{
    // A name that was not declared is ignored; no register is added here.
    for (Register& r : m_Registers)
        if (r.m_sName == szName)
        {
            r.m_Values[0] = x;
            r.m_Values[1] = y;
            r.m_Values[2] = z;
            r.m_Values[3] = w;
        }
}

const VisShaderRegisters::Register* VisShaderRegisters::Find(const char* szName) const
{
    for (const Register& r : m_Registers)
        if (r.m_sName == szName)
            return &r;
    return nullptr;
}

VisLightSource_cl::VisLightSource_cl(int iType, float fRadius) : m_iType(iType), m_fRadius(fRadius)
{
    Vision::Lighting.Add(this);
}

VisLightSource_cl::~VisLightSource_cl()
{
    // Does nothing if the light already left the scene, so an explicit removal followed by
    // destruction is fine.
    RemoveFromScene();
}

void VisLightSource_cl::Serialize(VArchive& ar)
{
    VisTypedEngineObject_cl::Serialize(ar);
    if (ar.IsSaving())
    {
        // The leading 1 is the version. The order and widths written here must match the read
        // below field by field, or everything after the first difference loads wrongly.
        ar << int32_t(1) << int32_t(m_iType) << m_fRadius << m_fIntensity << m_fMultiplier << m_Colour
           << m_bCastShadows[0] << m_bCastShadows[1] << m_bCorona << m_bLensFlares << m_fCoronaScale
           << int32_t(m_iCoronaScaleMode) << m_sCoronaTexture << m_sAttenuationTexture << m_sProjectionTexture
           << m_fProjectionAngle << m_bAnimColour << m_sAnimCurve << m_fAnimDuration << m_fAnimPhase
           << m_vLocalPosition << m_vLocalOrientation;
        return;
    }
    // The type and the corona mode are written as int32_t, so they are read into variables of that
    // width first. The version has to be read too, to keep the later fields in step.
    int32_t iVersion = 0, iType = 0, iMode = 0;
    ar >> iVersion >> iType >> m_fRadius >> m_fIntensity >> m_fMultiplier >> m_Colour >> m_bCastShadows[0] >>
        m_bCastShadows[1] >> m_bCorona >> m_bLensFlares >> m_fCoronaScale >> iMode >> m_sCoronaTexture >>
        m_sAttenuationTexture >> m_sProjectionTexture >> m_fProjectionAngle >> m_bAnimColour >> m_sAnimCurve >>
        m_fAnimDuration >> m_fAnimPhase >> m_vLocalPosition >> m_vLocalOrientation;
    m_iType = iType;
    m_iCoronaScaleMode = iMode;
}

void VisParticleEffect_cl::Serialize(VArchive& ar)
{
    VisTypedEngineObject_cl::Serialize(ar);
    if (ar.IsSaving())
    {
        // The same fields in the same order as the read below; a new field has to go into both.
        ar << int32_t(1) << m_sFile << m_vPosition << m_vOrientation << m_fScaling << m_iVisibleBitmask << m_bFinished;
        return;
    }
    int32_t iVersion = 0;
    ar >> iVersion >> m_sFile >> m_vPosition >> m_vOrientation >> m_fScaling >> m_iVisibleBitmask >> m_bFinished;
}

void VisLightSource_cl::RemoveFromScene()
{
    if (!m_bInScene)
        return;
    Vision::Lighting.Remove(this);
}

VisParticleEffect_cl* VisParticleEffectFile_cl::CreateParticleEffectInstance(const VisVector_cl& vPosition,
                                                                             const VisVector_cl& vOrientation)
{
    auto* pEffect = new VisParticleEffect_cl(m_sFile, vPosition);
    pEffect->SetOrientation(vOrientation);
    // The manager records the instance so that GetLiveInstances can find it; the caller gets the
    // plain pointer.
    VisParticleGroupManager_cl::GlobalManager().m_Instances.emplace_back(pEffect);
    return pEffect;
}

VisParticleGroupManager_cl& VisParticleGroupManager_cl::GlobalManager()
{
    // Built on first use, so static objects of other files can already call it while they are
    // being constructed.
    static VisParticleGroupManager_cl s_Manager;
    return s_Manager;
}

VisParticleEffectFile_cl* VisParticleGroupManager_cl::LoadFromFile(const char* szFile)
{
    // The file is checked before the list, so a file that no longer exists gives null even if it
    // was loaded earlier.
    if (!szFile || !Nimbral::FileManager::Instance().Exists(szFile))
        return nullptr;
    for (const auto& spFile : m_Files)
        if (spFile->GetFile() == szFile)
            return spFile;
    m_Files.push_back(new VisParticleEffectFile_cl(szFile));
    return m_Files.back();
}

std::vector<VisParticleEffect_cl*> VisParticleGroupManager_cl::GetLiveInstances() const
{
    std::vector<VisParticleEffect_cl*> live;
    for (const auto& instance : m_Instances)
        if (VisParticleEffect_cl* p = instance.Get())
            live.push_back(p);
    return live;
}

void VisParticleGroupManager_cl::Reset()
{
    m_Files.clear();
    m_Instances.clear();
}

bool VisDevice_cl::ProbeDepthStencilTexture(int iWidth, int iHeight) const
{
    // The flag makes the probe fail whatever the size; otherwise both sides must be at least 1.
    return !m_bProbeFails && iWidth > 0 && iHeight > 0;
}

std::vector<VisLightSource_cl*> VisLightingState_cl::GetLights() const
{
    // A separate list without the holes, so the caller can remove lights from the scene while
    // walking it.
    std::vector<VisLightSource_cl*> lights;
    lights.reserve(GetLightCount());
    for (VisLightSource_cl* pLight : m_Lights)
        if (pLight)
            lights.push_back(pLight);
    return lights;
}

void VisLightingState_cl::Add(VisLightSource_cl* pLight)
{
    // The slot is the index the light is about to take; it lets Remove find the light without a
    // search.
    pLight->m_iSceneSlot = m_Lights.size();
    m_Lights.push_back(pLight);
}

// The light must be listed, since its slot is used unchecked; RemoveFromScene tests that first.
// The slot is only emptied, so the other lights keep theirs until the list is packed.
void VisLightingState_cl::Remove(VisLightSource_cl* pLight)
{
    pLight->m_bInScene = false;
    m_Lights[pLight->m_iSceneSlot] = nullptr;
    // Packs once half the slots are empty. With four lights the first removal returns here (2 < 4)
    // and the second packs the list down to two (4 < 4 fails).
    if (++m_iHoles * 2 < m_Lights.size())
        return;
    // Packs in place and keeps the order. The write index never passes the read position, so no
    // light is overwritten before it is moved, and each gets its new slot.
    size_t iKept = 0;
    for (VisLightSource_cl* pKept : m_Lights)
        if (pKept)
        {
            pKept->m_iSceneSlot = iKept;
            m_Lights[iKept++] = pKept;
        }
    m_Lights.resize(iKept);
    m_iHoles = 0;
}

void VisLightingState_cl::Reset()
{
    // A light left listed would later clear the slot of whichever light took its place.
    for (VisLightSource_cl* pLight : m_Lights)
        if (pLight)
            pLight->m_bInScene = false;
    m_Lights.clear();
    m_iHoles = 0;
    m_GlobalAmbient[0] = m_GlobalAmbient[1] = m_GlobalAmbient[2] = 0.0f;
    m_GlobalAmbient[3] = 1.0f;
    m_iAmbientColour = 0;
}

void VTimeOfDay::GetSunDirection(float& x, float& y, float& z) const
{
    // The sun turns once a day about the north-south axis; at noon it shines straight down.
    const float fAngle = (m_fDayTime - 0.5f) * 6.28318531f;
    x = -std::sin(fAngle);
    y = 0.0f;
    z = -std::cos(fAngle);
}

namespace Vision
{
// Returns a new object on each success, and null if the file can't be read, its first line is not
// the expected header or a dawn or dusk value is bad. Lines with other keys are passed over.
VTimeOfDay* ReadTimeOfDayFile(const char* szFile)
{
    std::string sContent;
    if (!szFile || !Nimbral::FileManager::Instance().ReadFile(szFile, sContent))
        return nullptr;
    std::istringstream in(sContent);
    std::string sLine;
    if (!std::getline(in, sLine))
        return nullptr;
    // Files with Windows line ends leave a carriage return that would fail the exact comparison.
    // Later lines need no trimming, as reading fields with >> skips it as white space.
    if (!sLine.empty() && sLine.back() == '\r')
        sLine.pop_back();
    if (sLine != "VTimeOfDay 1")
        return nullptr;
    // These hold for a file that leaves either out; if a key is repeated, the last value counts.
    float fDawn = 0.25f, fDusk = 0.75f;
    std::string sName;
    while (std::getline(in, sLine))
    {
        std::istringstream fields(sLine);
        std::string sKey;
        // Blank lines yield no key and are skipped like comment lines.
        if (!(fields >> sKey) || sKey[0] == '#')
            continue;
        if (sKey == "dawn" || sKey == "dusk")
        {
            float fValue = 0.0f;
            // Times are fractions of a day. One bad value rejects the whole file instead of
            // falling back to the default.
            if (!(fields >> fValue) || !(fValue >= 0.0f && fValue <= 1.0f))
                return nullptr;
            (sKey == "dawn" ? fDawn : fDusk) = fValue;
        }
        else if (sKey == "name")
            fields >> sName;
    }
    auto* pTimeOfDay = new VTimeOfDay(0.0f, fDawn, fDusk);
    pTimeOfDay->Record("Source", {}, szFile);
    return pTimeOfDay;
}
} // namespace Vision

void VDeferredRenderingSystem::GetFinalFOV(float& fX, float& fY) const
{
    // Without a video mode there is no size to divide, so 4:3 is assumed.
    const float fAspect = Vision::Video.HasMode() ? static_cast<float>(Vision::Video.GetWidth()) /
                                                        static_cast<float>(Vision::Video.GetHeight())
                                                  : 4.0f / 3.0f;
    constexpr float DEG = 3.14159265f / 180.0f;
    fX = m_fFovX;
    fY = m_fFovY;
    // An angle of zero or less means it is derived from the other one. The aspect ratio applies to
    // the tangents of the half angles, not to the angles: 90 degrees across at 4:3 gives tan 45 /
    // 1.333 = 0.75, so about 73.7 degrees down, not 67.5.
    if (fY <= 0.0f)
        fY = 2.0f * std::atan(std::tan(fX * DEG / 2.0f) / fAspect) / DEG;
    else if (fX <= 0.0f)
        fX = 2.0f * std::atan(std::tan(fY * DEG / 2.0f) * fAspect) / DEG;
}

uint32_t VTimeOfDay::EvaluateSunColor(float fAmount) const
{
    const float amount = std::clamp(fAmount, 0.0f, 1.0f);
    // The top byte is kept as it is; only the three colour bytes are scaled.
    uint32_t colour = m_iSunColour & 0xFF000000u;
    for (int shift : {16, 8, 0})
        colour |= static_cast<uint32_t>(static_cast<float>((m_iSunColour >> shift) & 0xFFu) * amount) << shift;
    return colour;
}
