#pragma once
// A scripted event of an estate (a plague, a feast): a class ID, a lifetime and a popularity
// kept as its dynamic properties "m_iClassID", "m_iLifetime" and "m_iPopularity", started and
// stopped by scripts. The estate owns it; deleting it always stops it ("OnStop") first. After a
// game has loaded its script's dispatcher hears "OnAfterGameLoaded".

#include "vision/VArchive.h"
#include "vision/VisCallback.h"
#include "vision/VisTypedEngineObject.h"

#include <cstdint>

namespace TorvaneBase
{
class Estate;

class Occurrence : public VisTypedEngineObject_cl, public IVisCallbackHandler_cl
{
    V_DECLARE_DYNCREATE(Occurrence)

public:
    static constexpr int32_t ARCHIVE_VERSION = 1;

    // The archive factory's occurrence: listens for the game-loaded callback, nothing more.
    Occurrence();
    Occurrence(const char* szScriptPath, float fClassID, float fLifetime, float fPopularity, Estate* pEstate);
    ~Occurrence() override;

    void Start();
    void Stop();
    Estate* GetEstate() const { return m_pEstate; }
    void SetEstate(Estate* pEstate) { m_pEstate = pEstate; }
    // "m_iClassID" truncated toward zero.
    int32_t GetClassID() const;

    void OnHandleCallback(IVisCallbackDataObject_cl* pData) override;
    int64_t GetCallbackSortingKey(VisCallback_cl*) override { return 0; }

    // Record (after the base object's, which carries the properties and the script): int32
    // version (1); Estate reference. Reading does not check the version.
    void Serialize(VArchive& ar) override;
    bool WantsDeserializationCallback(const VSerializationContext&) override { return true; }
    // "OnInit".
    void OnDeserializationCallback(const VSerializationContext& context) override;

private:
    void CallScript(const char* szFunction);

    Estate* m_pEstate = nullptr;
};

VArchive& operator>>(VArchive& ar, Occurrence*& pOccurrence);
} // namespace TorvaneBase
