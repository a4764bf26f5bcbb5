// A command batch as a peer receives it: records read one after another through the type ID
// table until the packet ends or a record is refused (the rest of the batch is then dropped).
// The command classes register their type IDs as the game does; each record read packs to a
// record that reads back and packs to the same bytes.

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
        Action::RegisterBuiltInTypes();
        return true;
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
        // A record packs back to a record that reads again and packs to the same bytes. The
        // first packing may differ from the input: a command keeps only what it could resolve
        // when it arrived (a definition or estate this game does not know packs as none), and
        // no player is known here, so every issuer reads as none.
        FUZZ_CHECK("commands", spAction->GetIssuerID() == 0);
        PacketBuffer once;
        FUZZ_CHECK("commands", spAction->Pack(once));
        PacketBuffer reread;
        FUZZ_CHECK("commands", reread.CopyFrom(once.GetData(), once.GetSize()));
        VSmartPtr<Action> spAgain = Action::ReadRecord(reread);
        FUZZ_CHECK("commands", spAgain && reread.GetBytesLeft() == 0);
        PacketBuffer twice;
        FUZZ_CHECK("commands", spAgain->Pack(twice));
        FuzzSupport::ExpectSameBytes("commands", "command packed back", once.GetData(), size_t(once.GetSize()),
                                     twice.GetData(), size_t(twice.GetSize()));
    }
    return 0;
}
