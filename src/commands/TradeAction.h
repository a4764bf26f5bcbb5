#pragma once
// Buys or sells a resource for an estate through the trade script ("OnBuyResource" or
// "OnSellResource" of "scripts/teams/cb_trade.lua"); what is paid, and whether the estate can,
// is the script's.
//
// Packed payload: int32 estate ID; int32 resource; int32 amount; byte script flag; byte buying.
// Archive, after the base's: int32 version (1); the same five values; another version reads
// nothing more.

#include "commands/Action.h"

namespace TorvaneBase
{
class TradeAction : public Action
{
    V_DECLARE_DYNCREATE(TradeAction)

public:
    static constexpr int16_t TYPE_ID = 4;
    static constexpr int32_t ARCHIVE_VERSION = 1;
    static constexpr const char* SCRIPT_PATH = "scripts/teams/cb_trade.lua";

    TradeAction() = default;
    TradeAction(int32_t iEstateID, int32_t iResource, int32_t iAmount, bool bScriptFlag, bool bBuying)
        : m_iEstateID(iEstateID), m_iResource(iResource), m_iAmount(iAmount), m_bScriptFlag(bScriptFlag),
          m_bBuying(bBuying)
    {
    }

    void Execute() override;
    bool Pack(PacketBuffer& buffer) const override;
    bool Unpack(PacketBuffer& buffer) override;
    void Serialize(VArchive& ar) override;
    VString GetDebugText() const override;

    int32_t m_iEstateID = 0;
    int32_t m_iResource = 0;
    int32_t m_iAmount = 0;
    bool m_bScriptFlag = false;
    bool m_bBuying = false;
};
} // namespace TorvaneBase
