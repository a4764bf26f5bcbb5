// SteamLobby: the map (its choice, its settings published as lobby data, its estates) and its
// transfer in chunks from the host to a member that lacks it.

#include "network/SteamLobby.h"

#include "network/SteamLobbyMessages.h"
#include "network/SteamManager.h"
#include "nimbral/MapArchive.h"
#include "nimbral/ScriptTools.h"
#include "os/ReplaceFile.h"
#include "steam/SteamClient.h"
#include "vision/VArchive.h"
#include "vision/VisError.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

namespace TorvaneBase
{
using namespace SteamLobbyMessages;

void SteamLobby::SelectMap(const std::string& sMapFileName)
{
    if (m_MapSettings.LoadSettings(sMapFileName, 0))
    {
        ShowMap();
        BroadcastMapChange();
    }
}

void SteamLobby::ShowMap()
{
    LoadEstateMapInfo();
    // The estate picker's map information comes with the estate outlines; the lobby shows the
    // map by its path until then.
    Nimbral::ScriptTools::RunLuaScript(nullptr, "HUD.Lobby.SelectMap", false, "s", m_MapSettings.m_sMapPath);
}

void SteamLobby::LoadEstateMapInfo()
{
    m_spEstateMapInfo = nullptr;
    std::ifstream file(m_MapSettings.m_sMapPath, std::ios::binary);
    char magic[4] = {};
    // A map that is no map archive (a bare scene) has no side files to read.
    if (!file.read(magic, sizeof(magic)) || std::memcmp(magic, "TMAP", sizeof(magic)) != 0)
        return;
    Nimbral::MapArchive map;
    if (!map.LoadFromFile(m_MapSettings.m_sMapPath.c_str()))
        return;
    const std::vector<uint8_t>* pRecord = map.GetEntry(EstateMapInfo::FILE_NAME);
    if (!pRecord)
        return;
    VArchive ar(pRecord->data(), pRecord->size());
    VSmartPtr<EstateMapInfo> spInfo = new EstateMapInfo();
    spInfo->Serialize(ar);
    m_spEstateMapInfo = spInfo;
}

void SteamLobby::BroadcastMapChange()
{
    if (!m_bHost)
        return;
    SteamClient* pClient = Client();
    if (!pClient)
        return;
    pClient->SetLobbyMemberLimit(m_iLobbyID, m_MapSettings.m_Details.m_iMaxPlayers);
    Vision::Error.SystemMessage(
        "TorvaneBase::SteamLobby::BroadcastMapChange: \"%s\"",
        m_MapSettings.m_sBaseFileName.empty() ? "<NULL>" : m_MapSettings.m_sBaseFileName.c_str());
    static const char* const GAME_TYPES[] = {"Deathmatch", "KotH", "CTF"};
    const int32_t iGameType = m_MapSettings.m_Details.m_iGameType;
    // A game type the lobby has no name for is published as the first one.
    const char* szGameType = iGameType >= 0 && iGameType <= 2 ? GAME_TYPES[iGameType] : GAME_TYPES[0];
    pClient->SetLobbyData(m_iLobbyID, "MapCRC", std::to_string(m_MapSettings.m_iMapCRC).c_str());
    pClient->SetLobbyData(m_iLobbyID, "MapFilename", m_MapSettings.m_sBaseFileName.c_str());
    pClient->SetLobbyData(m_iLobbyID, "MapBlurb", m_MapSettings.m_sBriefing.c_str());
    pClient->SetLobbyData(m_iLobbyID, "GameType", szGameType);
    pClient->SetLobbyData(m_iLobbyID, "Balanced", m_MapSettings.m_Details.m_bBalanced ? "1" : "0");
    pClient->SetLobbyData(m_iLobbyID, "MaxPlayers",
                          std::to_string(m_MapSettings.m_Details.m_iMaxPlayers).c_str());
    pClient->SetLobbyData(m_iLobbyID, "RequiresPassword", m_sPassword.empty() ? "0" : "1");
}

void SteamLobby::SendMapChunk(uint64_t iTarget, const std::string& sMapPath, int32_t iOffset)
{
    std::ifstream file(sMapPath, std::ios::binary | std::ios::ate);
    if (sMapPath.empty() || !file || iOffset < 0)
        return;
    const std::streamoff iTotal = file.tellg();
    // An offset at or past the end means the transfer is over; an empty map still goes out as
    // one empty chunk, which completes it at once.
    if (iTotal > MAX_MAP_BYTES || iOffset > iTotal || (iOffset == iTotal && iTotal != 0))
        return;
    file.seekg(iOffset);
    std::vector<uint8_t> message(CHUNK_MESSAGE, 0);
    PutI32(message, 0, P2P_MAP_CHUNK);
    file.read(reinterpret_cast<char*>(message.data() + 4), CHUNK_DATA);
    const int32_t iRead = static_cast<int32_t>(file.gcount());
    PutI32(message, 102404, static_cast<int32_t>(iTotal));
    PutI32(message, 102408, iOffset);
    PutI32(message, 102412, iRead);
    PutI32(message, 102416, static_cast<int32_t>(m_MapSettings.m_iMapCRC));
    Vision::Error.SystemMessage("Sending map [%d/%d]", iOffset, static_cast<int>(iTotal));
    SendP2P(iTarget, message);
}

void SteamLobby::ReceiveMapChunk(const uint8_t* pData, uint64_t iSender)
{
    if (m_bHost || !IsOwner(iSender) || !m_bMapRequested)
    {
        Vision::Error.Warning("SteamLobby : Ignored a map chunk we did not ask for");
        return;
    }
    const int32_t iTotal = GetI32(pData + 102404);
    const int32_t iOffset = GetI32(pData + 102408);
    const int32_t iLength = GetI32(pData + 102412);
    if (iOffset == 0 && iTotal >= 0)
    {
        if (iTotal > MAX_MAP_BYTES)
        {
            Vision::Error.Warning(
                "SteamLobby : The host announced a map of %d bytes, beyond the %d accepted; ignored", iTotal,
                MAX_MAP_BYTES);
            return;
        }
        m_pMapBuffer = std::make_unique<std::vector<uint8_t>>(static_cast<size_t>(iTotal), 0);
        Vision::Error.SystemMessage("Receiving map...");
    }
    if (!m_pMapBuffer)
    {
        Vision::Error.Warning(
            "We have received a map upload msg out of order, and we should either retry or cancel!");
        return;
    }
    const int64_t iSize = static_cast<int64_t>(m_pMapBuffer->size());
    if (iOffset < 0 || iLength < 0 || iLength > static_cast<int32_t>(CHUNK_DATA) ||
        static_cast<int64_t>(iOffset) + iLength > iSize || iTotal != iSize)
    {
        Vision::Error.Warning(
            "SteamLobby : Ignored a map chunk outside the announced map (offset %d, length %d)", iOffset,
            iLength);
        return;
    }
    if (iLength)
        std::memcpy(m_pMapBuffer->data() + iOffset, pData + 4, static_cast<size_t>(iLength));
    const float fProgress = iSize ? static_cast<float>(iOffset + iLength) / static_cast<float>(iSize) : 1.0f;
    char szProgress[32];
    std::snprintf(szProgress, sizeof(szProgress), "%g", static_cast<double>(fProgress));
    Client()->SetLobbyMemberData(m_iLobbyID, "MapUploadProgress", szProgress);
    if (static_cast<int64_t>(iOffset) + iLength == iSize)
    {
        Vision::Error.SystemMessage("Receiving map [%d/%d]", iOffset, static_cast<int>(iSize));
        StoreReceivedMap();
        return;
    }
    std::vector<uint8_t> ack(8, 0);
    PutI32(ack, 0, P2P_CHUNK_ACK);
    PutI32(ack, 4, iOffset);
    SendP2P(iSender, ack);
}

void SteamLobby::StoreReceivedMap()
{
    std::unique_ptr<std::vector<uint8_t>> pBuffer = std::move(m_pMapBuffer);
    m_bMapRequested = false;
    const std::string sBase = m_MapSettings.m_sBaseFileName;
    const uint32_t iCRC =
        static_cast<uint32_t>(std::strtoull(Client()->GetLobbyData(m_iLobbyID, "MapCRC"), nullptr, 10));
    if (!MapSettings_s::IsPlainFileName(sBase))
    {
        Vision::Error.Warning("SteamLobby : Not storing the received map under '%s': not a plain file name",
                              sBase.c_str());
        return;
    }
    std::string sName = sBase;
    std::error_code ec;
    const std::string sExisting = MapSettings_s::ResolveMapPath(sName);
    if (!sExisting.empty() && std::filesystem::exists(sExisting, ec))
        sName = MapSettings_s::ChecksummedName(sBase, iCRC);
    const std::string sPath = MapSettings_s::GetWritePath(sName);
    // A map that is not the lobby's replaces nothing, not even an earlier file of that name; one
    // that is goes whole to a fresh file first, and takes the name only once it is all there.
    if (MapSettings_s::ComputeCRC(*pBuffer, sPath) != iCRC)
    {
        Vision::Error.Warning("Map uploaded successfully, but CRC still doesn't match!");
        return;
    }
    std::string sError;
    if (sPath.empty() || !OS::ReplaceFile(sPath.c_str(), pBuffer->data(), pBuffer->size(), sError))
    {
        Vision::Error.Warning("SteamLobby : Could not store the received map at '%s': %s", sPath.c_str(),
                              sPath.empty() ? "no user folder" : sError.c_str());
        return;
    }
    // Found under its own name or the checksummed one, as the lookup tries them.
    if (m_MapSettings.LoadSettings(sBase, iCRC))
        ShowMap();
    else
        Vision::Error.Warning("Map uploaded successfully, but CRC still doesn't match!");
    m_MapSettings.m_sBaseFileName = sBase;
}
} // namespace TorvaneBase
