// The lobby service's wire frames, both ways. Bit 0 of the first byte picks the side:
//   0: the service (the hub's and the in-process network's) reading client frames. Three users
//      are introduced, the first has created a public lobby and the second joined it; then
//      records, each a connection byte (three users and one never introduced), a 16-bit
//      little-endian length and that many bytes of frame.
//   1: a client reading service frames (and relayed packets) in the same records, the
//      connection byte unused.
// Promised: a frame the service refuses sends nothing and changes no lobby (the lobby list it
// answers stays the same); every frame it sends reads back, and a lobby snapshot writes back to
// the same bytes. A service frame the client drops changes nothing it knows of any lobby; a
// relayed packet it accepts is read back whole.

#include "FuzzSupport.h"

#include "steam/LobbyService.h"
#include "steam/SteamClient.h"
#include "steam/SteamTransport.h"
#include "steam/SteamWire.h"
#include "vision/VisError.h"

#include <algorithm>
#include <deque>

using namespace SteamWire;

namespace
{
constexpr const char* TARGET = "hubwire";

struct Record_s
{
    uint8_t m_iWho;
    std::vector<uint8_t> m_Frame;
};

std::vector<Record_s> Records(const uint8_t* pData, size_t iSize)
{
    std::vector<Record_s> records;
    while (iSize >= 3)
    {
        const size_t iLength = std::min<size_t>(pData[1] | pData[2] << 8, iSize - 3);
        records.push_back(Record_s{pData[0], std::vector<uint8_t>(pData + 3, pData + 3 + iLength)});
        pData += 3 + iLength;
        iSize -= 3 + iLength;
    }
    return records;
}

std::vector<uint8_t> SnapshotBytes(const LobbySnapshot_s& lobby)
{
    Writer w;
    WriteSnapshot(w, lobby);
    return w.Bytes();
}

// A frame the service sent reads as its kind's layout; snapshots write back to the same bytes.
void CheckServiceFrame(const std::vector<uint8_t>& frame)
{
    FUZZ_CHECK(TARGET, !frame.empty() && frame.size() <= MAX_FRAME);
    Reader r(frame.data(), frame.size());
    uint8_t kind = 0, flag = 0;
    uint64_t a = 0, b = 0, c = 0;
    uint32_t n = 0;
    int32_t result = 0;
    const uint8_t* p = nullptr;
    r.U8(kind);
    bool ok = false;
    switch (kind)
    {
    case S_WELCOME:
    case S_GONE:
    case S_LIST_SAME:
        ok = r.U64(a);
        break;
    case S_CREATED:
        ok = r.U64(a) && r.I32(result) && r.U64(b);
        break;
    case S_ENTERED:
        ok = r.U64(a) && r.U64(b) && r.U32(n);
        break;
    case S_DATA_UPDATE:
    case S_TICKET_USER:
        ok = r.U64(a) && r.U64(b);
        break;
    case S_TICKET:
        ok = r.U64(a) && r.Blob(p, n, MAX_TICKET) && (n == 0 || n == AuthTickets::TICKET_BYTES);
        break;
    case S_REFUSED:
    {
        std::string sWhy;
        ok = r.U8(flag) && r.Str(sWhy, 0xFFFF);
        break;
    }
    case S_CHAT_UPDATE:
        ok = r.U64(a) && r.U64(b) && r.U64(c) && r.U32(n);
        break;
    case S_CHAT:
        ok = r.U64(a) && r.U64(b) && r.Blob(p, n, STEAM_MAX_CHAT_MESSAGE);
        break;
    case S_P2P:
        ok = r.U64(a) && r.U8(flag) && r.Blob(p, n, MAX_BLOB);
        break;
    case S_STATE:
    {
        LobbySnapshot_s lobby;
        ok = ReadSnapshot(r, lobby);
        if (ok)
            FuzzSupport::ExpectSameBytes(TARGET, "lobby snapshot written back", frame.data() + 1,
                                         frame.size() - 1, SnapshotBytes(lobby).data(),
                                         SnapshotBytes(lobby).size());
        break;
    }
    case S_LIST:
    {
        uint32_t total = 0;
        ok = r.U64(a) && r.U32(total) && r.U32(n) && n <= MAX_LIST;
        for (uint32_t i = 0; ok && i < n; ++i)
        {
            LobbySnapshot_s lobby;
            ok = ReadSnapshot(r, lobby);
        }
        break;
    }
    default:
        break;
    }
    FUZZ_CHECK(TARGET, ok && r.AtEnd());
}

void ServiceSide(const std::vector<Record_s>& records)
{
    struct Sent_s
    {
        uint32_t m_iConnection;
        std::vector<uint8_t> m_Frame;
    };
    std::vector<Sent_s> sent;
    LobbyService service(
        [&](uint32_t iConnection, std::vector<uint8_t>&& frame, bool) {
            sent.push_back(Sent_s{iConnection, std::move(frame)});
        });
    service.SetWarningFunction([](const std::string&) {});
    for (uint32_t i = 1; i <= 3; ++i)
        service.Introduce(i, "user " + std::to_string(i));
    auto handle = [&](uint32_t iConnection, const std::vector<uint8_t>& frame)
    { return service.HandleFrame(iConnection, frame.data(), frame.size()); };
    Writer create;
    create.U8(C_CREATE).U64(1).I32(k_ELobbyTypePublic).I32(4);
    FUZZ_CHECK(TARGET, handle(1, create.Bytes()));
    Writer join;
    join.U8(C_JOIN).U64(2).U64(STEAM_LOBBY_ID_BASE + 1);
    FUZZ_CHECK(TARGET, handle(2, join.Bytes()));
    // The lobbies anyone can see, as the service answers a list request.
    auto listed = [&]
    {
        sent.clear();
        Writer list;
        list.U8(C_LIST).U64(99);
        FUZZ_CHECK(TARGET, handle(3, list.Bytes()) && sent.size() == 1);
        std::vector<uint8_t> bytes = std::move(sent.front().m_Frame);
        sent.clear();
        return bytes;
    };
    for (const Record_s& record : records)
    {
        const uint32_t iConnection = 1 + record.m_iWho % 4;
        const std::vector<uint8_t> before = listed();
        const size_t iClients = service.GetClientCount(), iLobbies = service.GetLobbyCount();
        const uint64_t iDropped = service.GetDroppedFrames();
        const bool bTaken = handle(iConnection, record.m_Frame);
        if (!bTaken)
        {
            FUZZ_CHECK(TARGET, sent.empty());
            FUZZ_CHECK(TARGET, service.GetDroppedFrames() == iDropped + 1);
            FUZZ_CHECK(TARGET, service.GetClientCount() == iClients && service.GetLobbyCount() == iLobbies);
            FuzzSupport::ExpectSameBytes(TARGET, "lobby list after a refused frame", before, listed());
            continue;
        }
        for (const Sent_s& s : sent)
        {
            FUZZ_CHECK(TARGET, s.m_iConnection >= 1 && s.m_iConnection <= 4);
            CheckServiceFrame(s.m_Frame);
        }
        sent.clear();
    }
}

// Frames handed to the client as if the service had sent them.
class FeedTransport : public SteamTransport
{
public:
    CSteamID GetLocalID() const override { return 77; }
    bool IsConnected() const override { return true; }
    void Send(std::vector<uint8_t>&&, bool) override {}
    void Poll(std::vector<std::vector<uint8_t>>& frames) override
    {
        for (std::vector<uint8_t>& frame : m_Queue)
            frames.push_back(std::move(frame));
        m_Queue.clear();
    }
    std::deque<std::vector<uint8_t>> m_Queue;
};

std::vector<std::vector<uint8_t>> KnownLobbies(const SteamClient& client)
{
    std::vector<std::vector<uint8_t>> lobbies;
    for (const auto& [id, lobby] : client.GetKnownLobbies())
        lobbies.push_back(SnapshotBytes(lobby));
    for (int i = 0; client.GetLobbyByIndex(i) != 0; ++i)
        lobbies.push_back({uint8_t(i), uint8_t(client.GetLobbyByIndex(i))});
    return lobbies;
}

void ClientSide(const std::vector<Record_s>& records)
{
    auto pOwned = std::make_unique<FeedTransport>();
    FeedTransport* pTransport = pOwned.get();
    SteamClient client(std::move(pOwned), "fuzz");
    VisLogCapture log;
    for (const Record_s& record : records)
    {
        const std::vector<std::vector<uint8_t>> before = KnownLobbies(client);
        log.Clear();
        pTransport->m_Queue.push_back(record.m_Frame);
        client.RunCallbacks();
        bool bDropped = false;
        for (const std::string& line : log.GetTexts(VLogLevel_e::Warning))
            bDropped = bDropped || line.find("SteamClient: dropped") != std::string::npos;
        if (bDropped)
        {
            FUZZ_CHECK(TARGET, KnownLobbies(client) == before);
            continue;
        }
        uint32_t iSize = 0;
        if (!record.m_Frame.empty() && record.m_Frame[0] == S_P2P)
        {
            // The relayed packet: kind, sender, send kind, then the blob.
            FUZZ_CHECK(TARGET, client.IsP2PPacketAvailable(&iSize));
            std::vector<uint8_t> packet(iSize);
            CSteamID sender = 0;
            FUZZ_CHECK(TARGET, client.ReadP2PPacket(packet.data(), iSize, &iSize, &sender));
            FuzzSupport::ExpectSameBytes(TARGET, "relayed packet", packet.data(), iSize,
                                         record.m_Frame.data() + 14, record.m_Frame.size() - 14);
        }
        FUZZ_CHECK(TARGET, !client.IsP2PPacketAvailable(&iSize));
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t iSize)
{
    FuzzSupport::QuietLog();
    const uint8_t iSelector = FuzzSupport::TakeSelector(pData, iSize);
    const std::vector<Record_s> records = Records(pData, iSize);
    if (iSelector & 1)
        ClientSide(records);
    else
        ServiceSide(records);
    return 0;
}
