/*
 * Holds the state of one blur pass: its two offsets become a shader parameter string, and m_bSetUp
 * decides what the other methods do. SetUp and TearDown do nothing when repeated, so the
 * constructor, the destructor and loading can call them without checking. Apply counts, and
 * SetActive reaches the node, only while the pass is set up.
 */
#include "environment/BlurPostProcess.h"

#include "framework/LibraryStartup.h"
#include "vision/VArchive.h"

#include <cstdio>

namespace TorvaneBase
{
V_IMPLEMENT_DYNCREATE(BlurPostProcess, VPostProcessingBaseComponent, &g_TorvaneModule)

BlurPostProcess::BlurPostProcess(float fSizeX, float fSizeY) : m_Size{fSizeX, fSizeY}
{
    SetUp();
}

BlurPostProcess::~BlurPostProcess()
{
    TearDown();
}

VDeferredRenderingSystem* BlurPostProcess::GetNode() const
{
    return dynamic_cast<VDeferredRenderingSystem*>(GetOwner());
}

void BlurPostProcess::SetUp()
{
    if (m_bSetUp)
        return;
    char szParameters[96];
    // Offsets 0.00390625 and 0 give "blurSize=0.00390625,0.00000000,0,0;". snprintf cuts a longer
    // text to the buffer instead of writing past it.
    std::snprintf(szParameters, sizeof(szParameters), "blurSize=%.8f,%.8f,0,0;",
                  static_cast<double>(m_Size[0]), static_cast<double>(m_Size[1]));
    m_sParameters = szParameters;
    Record("SetUp", {PRIORITY, m_Size[0], m_Size[1]}, TECHNIQUE);
    m_bSetUp = true;
}

void BlurPostProcess::TearDown()
{
    if (!m_bSetUp)
        return;
    Record("TearDown", {});
    m_bSetUp = false;
}

void BlurPostProcess::Apply()
{
    if (!m_bSetUp)
        return;
    ++m_iApplyCount;
}

void BlurPostProcess::SetActive(bool bActive)
{
    if (VDeferredRenderingSystem* pNode = m_bSetUp ? GetNode() : nullptr)
        pNode->SetSetting("SetContextActive", bActive ? 1.0f : 0.0f);
    VPostProcessingBaseComponent::SetActive(bActive);
}

void BlurPostProcess::Serialize(VArchive& ar)
{
    VPostProcessingBaseComponent::Serialize(ar);
    if (ar.IsSaving())
    {
        ar << ARCHIVE_VERSION << IsActive();
        ar.WriteObject(GetNode());
        return;
    }
    int8_t iVersion = 0;
    bool bActive = true;
    ar >> iVersion;
    if (iVersion != ARCHIVE_VERSION)
    {
        if (!ar.IsFailed())
            ar.Fail("unknown blur post-process version");
        return;
    }
    ar >> bActive;
    VDeferredRenderingSystem* pNode = ar.ReadObject<VDeferredRenderingSystem>();
    // Nothing has been changed up to here, so a failed read leaves the active flag and the owner
    // as they were.
    if (ar.IsFailed())
        return;
    // The base version is called by name so that loading skips the node's context switch in
    // SetActive above.
    VPostProcessingBaseComponent::SetActive(bActive);
    if (pNode && !pNode->GetPostProcess<BlurPostProcess>())
        pNode->AddComponent(this);
    SetUp();
}
} // namespace TorvaneBase
