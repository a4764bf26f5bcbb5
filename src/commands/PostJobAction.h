#pragma once
// Pays for units and posts a worker request on the job board of the requesting entity's
// estate. The owner is held by GUID and looked up when the command executes.
//
// Packed payload: string definition name; int32 count; int64 owner's GUID.
// Archive, after the base's: int32 version (1); string definition name; int32 count; int64
// owner's GUID (0 when none); another version reads nothing more.
//
// The request goes to the estate's job board (definition, count, owner); SetJobBoard puts another
// receiver in its place (tests record the requests), and with none the request is reported and
// dropped.

#include "commands/Action.h"

#include <string>

namespace TorvaneBase
{
class Estate;

class PostJobAction : public Action
{
    V_DECLARE_DYNCREATE(PostJobAction)

public:
    static constexpr int16_t TYPE_ID = 7;
    static constexpr int32_t ARCHIVE_VERSION = 1;
    static constexpr size_t MAX_NAME_LENGTH = 255;

    // The job board of an estate taking a request.
    using AddRequestFunction = void (*)(Estate* pEstate, const char* szDefinition, int32_t iCount,
                                        GameEntity* pOwner);
    static void SetJobBoard(AddRequestFunction pfnAddRequest) { sm_pfnAddRequest = pfnAddRequest; }

    PostJobAction() = default;
    PostJobAction(GameEntity* pOwner, const char* szDefinition, int32_t iCount);

    void Execute() override;
    bool Pack(PacketBuffer& buffer) const override;
    bool Unpack(PacketBuffer& buffer) override;
    void Serialize(VArchive& ar) override;
    VString GetDebugText() const override;

    const std::string& GetDefinitionName() const { return m_sDefinition; }
    int32_t GetCount() const { return m_iCount; }
    int64_t GetOwnerGUID() const { return m_iOwnerGUID; }

private:
    static AddRequestFunction sm_pfnAddRequest;

    std::string m_sDefinition;
    int32_t m_iCount = 0;
    // 0: no owner (none given, or the GUID named no entity when the command arrived).
    int64_t m_iOwnerGUID = 0;
};
} // namespace TorvaneBase
