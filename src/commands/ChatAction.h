#pragma once
// A chat line from one player to everyone or to the player's allies. On every machine whose
// local player may see it, the interface's HUD.Messages.AddChat receives the issuer's name, the
// issuer's colour (0xRRGGBB) and the text, all as values: the text never becomes script source.
//
// Packed payload: string text; int32 to all (0: allies only).
// Archive, after the base's: int32 version (1); string text; int32 to all.

#include "commands/Action.h"

#include <string>

namespace TorvaneBase
{
class ChatAction : public Action
{
    V_DECLARE_DYNCREATE(ChatAction)

public:
    static constexpr int16_t TYPE_ID = 8;
    static constexpr int32_t ARCHIVE_VERSION = 1;
    // As the lobby's chat: a longer line from a peer is a damaged or hostile record.
    static constexpr size_t MAX_TEXT_LENGTH = 2047;
    static constexpr const char* CHAT_FUNCTION = "HUD.Messages.AddChat";

    ChatAction() = default;
    ChatAction(const char* szText, bool bAlliesOnly)
        : m_sText(szText ? szText : ""), m_iToAll(bAlliesOnly ? 0 : 1)
    {
    }

    void Execute() override;
    bool Pack(PacketBuffer& buffer) const override;
    bool Unpack(PacketBuffer& buffer) override;
    void Serialize(VArchive& ar) override;
    VString GetDebugText() const override;

    const std::string& GetText() const { return m_sText; }
    bool IsAlliesOnly() const { return m_iToAll == 0; }

private:
    std::string m_sText;
    int32_t m_iToAll = 1;
};
} // namespace TorvaneBase
