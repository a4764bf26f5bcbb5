/*
 * Carries a chat line through the command system and shows it on the machines entitled to see it.
 * Pack and Unpack move the text and the audience flag between peers, and Serialize does the same
 * for archives. Execute then decides locally whether to pass the line to the interface script, so
 * one command can show on one machine and not on another.
 */
#include "commands/ChatAction.h"

#include "commands/ActionFields.h"
#include "framework/LibraryStartup.h"
#include "nimbral/ScriptTools.h"
#include "players/Player.h"
#include "players/PlayerManager.h"
#include "vision/VArchive.h"
#include "vision/VisError.h"

namespace TorvaneBase
{
V_IMPLEMENT_DYNCREATE(ChatAction, Action, &g_TorvaneModule)

void ChatAction::Execute()
{
    const Player* pIssuer = GetIssuer();
    if (!pIssuer)
    {
        Vision::Error.Warning("ChatAction::Execute : The chat line has no sender; it is not shown");
        return;
    }
    if (IsAlliesOnly())
    {
        // The local player differs per machine, so this test is for display only and must not lead
        // to a change of game state. A machine without a local player shows lines to all but no
        // allies-only line.
        const Player* pLocal = PlayerManager::sm_singleton.GetLocalPlayer();
        if (!pLocal || !pIssuer->IsAlly(pLocal))
            return;
    }
    const VColorRef colour = pIssuer->GetColor();
    // Each channel is widened before its shift and takes its own byte: r 255, g 128, b 0 gives
    // 0xFF8000.
    const uint32_t iColour = (static_cast<uint32_t>(colour.r) << 16) |
                             (static_cast<uint32_t>(colour.g) << 8) | static_cast<uint32_t>(colour.b);
    const VString sName = pIssuer->GetName();
    Nimbral::ScriptTools::RunLuaScript(nullptr, CHAT_FUNCTION, false, "sis", sName.AsChar(), iColour,
                                       m_sText);
}

bool ChatAction::Pack(PacketBuffer& buffer) const
{
    return ActionFields::PackRecord(*this, TYPE_ID, buffer, m_sText, m_iToAll);
}

bool ChatAction::Unpack(PacketBuffer& buffer)
{
    // The fields are read into locals, so a short or overlong record leaves the stored text and
    // audience as they were.
    std::string sText;
    int32_t iToAll = 0;
    if (!Action::Unpack(buffer) || !ActionFields::UnpackFields(buffer, sText, iToAll))
        return false;
    // A text of exactly 2047 characters passes; 2048 is refused.
    if (sText.size() > MAX_TEXT_LENGTH)
    {
        Vision::Error.Warning("ChatAction::Unpack : Chat text of %d characters is longer than %d",
                              static_cast<int>(sText.size()), static_cast<int>(MAX_TEXT_LENGTH));
        return false;
    }
    m_sText = sText;
    m_iToAll = iToAll;
    return true;
}

void ChatAction::Serialize(VArchive& ar)
{
    Action::Serialize(ar);
    ActionFields::SerializeFields(ar, ARCHIVE_VERSION, ActionFields::Versions_e::EXACTLY, m_sText, m_iToAll);
}

VString ChatAction::GetDebugText() const
{
    // The issuer can be missing here as in Execute, so it is tested before its name is read.
    const Player* pIssuer = GetIssuer();
    const VString sName = pIssuer ? pIssuer->GetName() : VString("");
    return VString::Printf("Chat action - [%s]: %s %s", sName.AsChar(), IsAlliesOnly() ? "[allies]" : "",
                           m_sText.c_str());
}
} // namespace TorvaneBase
