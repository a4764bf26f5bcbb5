// A command batch as a peer receives it: records read one after another through the type ID
// table until the packet ends or a record is refused (the rest of the batch is then dropped).
// Every command class that exists registers its type ID here as the game does; each record read
// packs back to the bytes it was read from.

#include "FuzzSupport.h"

#include "commands/Action.h"
#include "commands/PacketBuffer.h"

using TorvaneBase::Action;
using TorvaneBase::PacketBuffer;

namespace
{
// The type IDs of the command classes on the wire.
void RegisterCommands()
{
    static const bool bDone = []
    {
        FuzzSupport::QuietLog();
        return Action::RegisterTypeID(1, Action::GetClassTypeId());
    }();
    FUZZ_CHECK("commands", bDone);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t iSize)
{
    RegisterCommands();
    PacketBuffer buffer;
    FUZZ_CHECK("commands", buffer.CopyFrom(pData, int32_t(iSize)));
    while (buffer.GetBytesLeft() > 0)
    {
        const int32_t iStart = buffer.GetPosition();
        VSmartPtr<Action> spAction = Action::ReadRecord(buffer);
        if (!spAction)
            break;
        FUZZ_CHECK("commands", buffer.GetPosition() > iStart);
        // The class packs after its type ID; no player is known here, so every issuer reads as
        // none and packs as 0.
        PacketBuffer out;
        FUZZ_CHECK("commands", spAction->GetIssuerID() == 0);
        FUZZ_CHECK("commands", spAction->Pack(out));
        std::vector<uint8_t> expected(pData + iStart + 2, pData + buffer.GetPosition());
        FUZZ_CHECK("commands", expected.size() >= 8);
        std::fill(expected.begin() + 4, expected.begin() + 8, uint8_t(0));
        FuzzSupport::ExpectSameBytes("commands", "command packed back", expected.data(), expected.size(),
                                     out.GetData(), size_t(out.GetSize()));
    }
    return 0;
}
