// Writes the seed corpora of the fuzz targets from the bundled game's real files and from what
// the writers produce: fuzz-seeds <corpus folder>. Run once when a format changes; the corpora
// are kept in the tree.

#include "FuzzSupport.h"

#include "commands/Action.h"
#include "commands/ActionList.h"
#include "commands/ActionManager.h"
#include "commands/PacketBuffer.h"
#include "commands/ReplayManager.h"
#include "entities/EntityGroup.h"
#include "entities/GameEntityManager.h"
#include "framework/GameFramework.h"
#include "navigation/Mesh.h"
#include "navigation/Root.h"
#include "navigation/iOutputStream.h"
#include "network/SteamLobby.h"
#include "nimbral/FileManager.h"
#include "nimbral/GameManager.h"
#include "nimbral/LocaleManager.h"
#include "nimbral/MapArchive.h"
#include "nimbral/PropertyListComponent.h"
#include "pathfinding/Path.h"
#include "pathfinding/PathFindingManager.h"
#include "players/Estate.h"
#include "players/EstateManager.h"
#include "players/Player.h"
#include "players/PlayerManager.h"
#include "scenario/EstateMapInfo.h"
#include "steam/SteamWire.h"
#include "vision/VArchive.h"
#include "vision/VSceneFile.h"
#include "walls/WallChanges.h"
#include "walls/WallPointData.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

using namespace TorvaneBase;
namespace fs = std::filesystem;

namespace
{
// Produces the seed files target by target, partly by running the game's own writers and partly by
// laying out bytes by hand. The functions that make seeds end in Put, which writes below g_Corpus,
// so main sets that path before it calls them. Where a target expects a selector byte, a small
// helper or the function itself places it in front of the payload. Most seeds need no running
// game; those of map side files, archive objects and the saved game are made inside SaveGame,
// while its world and two players exist. When a writer refuses, its seed is left out and the run
// goes on.
fs::path g_Corpus;

// Writes one seed to <corpus>/<target>/<name> and makes the folder when it is missing. A file of
// that name is replaced, so a second run renews the corpus, and two seeds of one target must not
// share a name.
void Put(const char* szTarget, const char* szName, const uint8_t* pData, size_t iSize)
{
    fs::create_directories(g_Corpus / szTarget);
    std::ofstream out(g_Corpus / szTarget / szName, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(pData), std::streamsize(iSize));
}
void Put(const char* szTarget, const char* szName, const std::vector<uint8_t>& bytes)
{
    Put(szTarget, szName, bytes.data(), bytes.size());
}
// Copies the packet from its start to its size, whatever the read position, so the bytes outlive
// the buffer.
std::vector<uint8_t> Bytes(const PacketBuffer& buffer)
{
    return std::vector<uint8_t>(buffer.GetData(), buffer.GetData() + buffer.GetSize());
}

// Collects what Mesh::Save emits: each piece is appended in the order it arrives, so m_Bytes ends
// up as the whole file in memory, ready for Put.
class ByteSink : public Navigation::iOutputStream
{
public:
    void Put(const char* pData, uint32_t iSize) override
    {
        m_Bytes.insert(m_Bytes.end(), pData, pData + iSize);
    }
    std::vector<uint8_t> m_Bytes;
};

// ---- Seeds of the readers of commands, replays, peer messages, map side files and lobby wire
// frames (replay, peer, mapside, hubwire).

// One record of every command class the game registers, as the class packs a fresh one.
std::vector<VSmartPtr<Action>> FreshCommands()
{
    // Registration comes before the loop, which asks for the classes by ID. This function is
    // called several times in one run, so registering has to bear repetition.
    Action::RegisterBuiltInTypes();
    std::vector<VSmartPtr<Action>> commands;
    // Tries the IDs 0 to 63 and skips those that give no command. A class registered under 64 or
    // above would get no seed until this bound is raised.
    for (int16_t id = 0; id < 64; ++id)
        if (VSmartPtr<Action> action = Action::CreateFromTypeID(id))
        {
            // Each command gets a tick of its own, from 100 to 163: ID 5 executes at 105. Replays
            // relies on these lying inside the range 40 to 400 that it writes.
            action->SetExecuteTick(100 + id);
            commands.push_back(action);
        }
    return commands;
}

// Puts each command in a file named after its class, so class names have to be distinct and usable
// as file names. A command that refuses to pack gets no file.
void CommandsOfEveryClass()
{
    for (const VSmartPtr<Action>& action : FreshCommands())
    {
        PacketBuffer record;
        if (action->Pack(record))
            Put("commands", (std::string(action->GetClassName()) + ".bin").c_str(), Bytes(record));
    }
}

// A replay of one command of every class, written as a recording host writes it.
void Replays()
{
    ActionManager& commands = ActionManager::Instance();
    // The replay is written from the shared history list, so whatever was left in it would end up
    // in the seed.
    commands.ClearLists();
    for (const VSmartPtr<Action>& action : FreshCommands())
        commands.GetHistoryList().Append(action);
    const fs::path path = fs::temp_directory_path() / "torvane_fuzz_seed.replay";
    // WriteReplay takes a path, so the replay goes through a temporary file and is read back as
    // bytes.
    if (ReplayManager::Instance().WriteReplay(path.string().c_str(), "castle.trmap", 40, 400))
    {
        // The stream lives only in this block, so the file is closed again before it is removed
        // below.
        std::ifstream in(path, std::ios::binary);
        Put("replay", "every_command.replay", std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {}));
    }
    fs::remove(path);
    // Empties the shared lists again, so these commands are gone before SaveGame starts a game in
    // the same process.
    commands.ClearLists();
}

// Peer messages: the selector byte picks the peer's state; records are a sender byte (0 and 1
// the lords' seats, 2 an empty seat, 3 outside the game), a 16-bit length and the message.
void PeerMessages()
{
    // One record before framing. The sender is an index into the peer target's table of four
    // users, not a user ID.
    struct Message_s
    {
        uint8_t m_iSender;
        std::vector<uint8_t> m_Bytes;
    };
    // Lays out each value as four bytes, lowest first, whatever the machine's byte order: 410
    // becomes 9A 01 00 00. The first word of a message is its kind, which the target reads from
    // the first four bytes in the same order.
    auto words = [](std::initializer_list<int32_t> values)
    {
        std::vector<uint8_t> bytes;
        for (int32_t v : values)
            for (int b = 0; b < 4; ++b)
                bytes.push_back(uint8_t(uint32_t(v) >> (8 * b)));
        return bytes;
    };
    // Frames the messages the way the target takes them apart. The length goes out low byte first,
    // so 300 is 2C 01, and a message has to stay below 65536 bytes or its length is cut and the
    // records after it are read from the wrong place.
    auto put = [](const char* szName, uint8_t iState, const std::vector<Message_s>& messages)
    {
        std::vector<uint8_t> seed{iState};
        for (const Message_s& m : messages)
        {
            seed.push_back(m.m_iSender);
            seed.push_back(uint8_t(m.m_Bytes.size()));
            seed.push_back(uint8_t(m.m_Bytes.size() >> 8));
            seed.insert(seed.end(), m.m_Bytes.begin(), m.m_Bytes.end());
        }
        Put("peer", szName, seed);
    };
    // State 0 is the target's connecting state. The last record comes from the user outside the
    // game, so the corpus starts with a message that must change nothing.
    put("connecting.bin", 0,
        {{0, words({5})},
         {0, words({11})},
         {1, words({5})},
         {0, words({15})},
         {0, words({17, 0x42480000})},
         {0, words({16})},
         {3, words({5})}});
    // State 2 is the target's in-game state, which the command batch below uses as well.
    put("in_game.bin", 2,
        {{0, words({5})},
         {0, words({16})},
         {0, words({10, 410})},
         {1, words({9})},
         {0, words({1})},
         {0, words({3, 0, 10, 0})},
         {0, words({12, 400, 0, 10, 1234, 1})},
         {1, words({14, 430, 101, 0})},
         {0, words({13, 420, 0x0101})},
         {1, words({18, 450})},
         {0, words({8})}});
    PacketBuffer batch;
    // A batch differs from the other messages: its kind is a single byte, followed by a 32-bit
    // count and the packed commands back to back with nothing between them.
    batch.Write(uint8_t(7));
    const std::vector<VSmartPtr<Action>> commands = FreshCommands();
    batch.Write(int32_t(commands.size()));
    for (const VSmartPtr<Action>& action : commands)
        action->Pack(batch);
    // The same batch is sent first from the seat where nobody sits and then from a lord's seat, so
    // both outcomes of the target's look-up of the seated player are covered.
    put("command_batch.bin", 2, {{2, Bytes(batch)}, {0, Bytes(batch)}});
}

// The side files a map carries and its scenario chunk, each behind the byte that picks it.
void MapSideFiles()
{
    auto put = [](const char* szName, uint8_t iSelector, const std::vector<uint8_t>& file)
    {
        std::vector<uint8_t> seed{iSelector};
        seed.insert(seed.end(), file.begin(), file.end());
        Put("mapside", szName, seed);
    };
    VArchive settings;
    settings << int32_t(4) << int32_t(1) << int32_t(2) << true << int32_t(3) << false << int32_t(6);
    put("map_settings.dat", 0, settings.GetBuffer());
    const std::string briefing = "Hold the ford until the snow.";
    // The length counts the closing zero: 29 characters give 30. Only its lowest byte is filled
    // in, so the text must stay shorter than 255 characters.
    std::vector<uint8_t> text{uint8_t(briefing.size() + 1), 0, 0, 0};
    text.insert(text.end(), briefing.begin(), briefing.end());
    text.push_back(0);
    put("briefing_text.dat", 1, text);
    // The second word, 2, matches the two entries appended below and has to change with them.
    std::vector<uint8_t> objectives{1, 0, 0, 0, 2, 0, 0, 0};
    for (const auto& [list, entry] :
         {std::pair<uint8_t, std::string>{0, "Take the keep"}, {1, "Lose your lord"}})
    {
        // Here the length leaves out any closing zero, unlike in the briefing: "Take the keep" is
        // stored as 13 followed by its 13 characters.
        objectives.insert(objectives.end(), {list, 0, 0, 0, uint8_t(entry.size()), 0, 0, 0});
        objectives.insert(objectives.end(), entry.begin(), entry.end());
    }
    put("world.sob", 2, objectives);
    // Reads the shared estate manager, which holds the two lords' estates only because SaveGame
    // calls this function after creating them.
    EstateMapInfo info(EstateManager::sm_instance);
    VArchive estates;
    info.Serialize(estates);
    put("estate_map_info.dat", 3, estates.GetBuffer());
    put("scenario.scnr", 4, FuzzSupport::ScenarioChunkOfOneEvent());
}

// Lobby wire frames: selector 0 the service reads client frames (records: connection byte,
// 16-bit length, frame), 1 a client reads service frames.
void WireFrames()
{
    using namespace SteamWire;
    // Puts the selector first, then each frame behind its connection byte and its length, low byte
    // first. The length has 16 bits, so a frame must stay below 65536 bytes.
    auto put = [](const char* szName, uint8_t iSelector,
                  const std::vector<std::pair<uint8_t, std::vector<uint8_t>>>& frames)
    {
        std::vector<uint8_t> seed{iSelector};
        for (const auto& [who, frame] : frames)
        {
            seed.insert(seed.end(), {who, uint8_t(frame.size()), uint8_t(frame.size() >> 8)});
            seed.insert(seed.end(), frame.begin(), frame.end());
        }
        Put("hubwire", szName, seed);
    };
    // Both seed files use this one ID, so that the frames of a sequence refer to the same lobby.
    const uint64_t lobby = STEAM_LOBBY_ID_BASE + 1;
    const uint8_t hi[] = {'h', 'i'};
    // The order counts: connection 1 sends its member data and chat before it leaves, and the
    // owner-style changes of connection 0 come before connection 2 asks to join.
    put("client_frames.bin", 0,
        {{0, Writer().U8(C_LOBBY_DATA).U64(lobby).Str("map").Str("castle.trmap").Bytes()},
         {1, Writer().U8(C_MEMBER_DATA).U64(lobby).Str("colour").Str("2").Bytes()},
         {1, Writer().U8(C_CHAT).U64(lobby).Blob(hi, 2).Bytes()},
         {0, Writer().U8(C_LIMIT).U64(lobby).I32(3).Bytes()},
         {0, Writer().U8(C_TYPE).U64(lobby).I32(k_ELobbyTypePrivate).Bytes()},
         {0, Writer().U8(C_JOINABLE).U64(lobby).U8(0).Bytes()},
         {2, Writer().U8(C_JOIN).U64(5).U64(lobby).Bytes()},
         {2, Writer().U8(C_LOBBY_INFO).U64(lobby).Bytes()},
         {0, Writer().U8(C_P2P).U64(2).U8(2).Blob(hi, 2).Bytes()},
         {1, Writer().U8(C_LEAVE).U64(lobby).Bytes()},
         {3, Writer().U8(C_HELLO).Str("late").Bytes()},
         {2, Writer().U8(C_CREATE).U64(6).I32(k_ELobbyTypePublic).I32(8).Bytes()},
         {2, Writer().U8(C_LIST).U64(7).Bytes()}});
    LobbySnapshot_s snapshot;
    snapshot.m_ID = lobby;
    snapshot.m_Owner = 5;
    snapshot.m_iLimit = 4;
    snapshot.m_Data["map"] = "castle.trmap";
    Member_s host{5, "Host", {}, true};
    host.m_Data["colour"] = "1";
    snapshot.m_Members.push_back(host);
    // Carries the ID that the welcome frame below gives the client, so the client finds itself
    // among the members.
    snapshot.m_Members.push_back(Member_s{77, "fuzz", {}, true});
    Writer state;
    state.U8(S_STATE);
    WriteSnapshot(state, snapshot);
    Writer list;
    list.U8(S_LIST).U64(3).U32(2).U32(2);
    WriteSnapshot(list, snapshot);
    // Changed only after the state frame and the first list entry are written; both need the first
    // ID, while the second entry shows the same lobby under the next one.
    snapshot.m_ID = lobby + 1;
    WriteSnapshot(list, snapshot);
    put("service_frames.bin", 1,
        {{0, Writer().U8(S_WELCOME).U64(77).Bytes()},
         {0, Writer().U8(S_CREATED).U64(1).I32(k_EResultOK).U64(lobby).Bytes()},
         {0, state.Bytes()},
         {0, Writer().U8(S_ENTERED).U64(2).U64(lobby).U32(k_EChatRoomEnterResponseSuccess).Bytes()},
         {0, Writer().U8(S_DATA_UPDATE).U64(lobby).U64(5).Bytes()},
         {0, Writer().U8(S_CHAT_UPDATE).U64(lobby).U64(5).U64(5).U32(k_EChatMemberStateChangeLeft).Bytes()},
         {0, Writer().U8(S_CHAT).U64(lobby).U64(5).Blob(hi, 2).Bytes()},
         {0, list.Bytes()},
         {0, Writer().U8(S_P2P).U64(5).U8(2).Blob(hi, 2).Bytes()},
         {0, Writer().U8(S_GONE).U64(lobby).Bytes()}});
}
// ---- end of the seeds of replay, peer, mapside and hubwire.

void Meshes()
{
    Navigation::Root root(nullptr);
    // Eight bytes for a grid of 8 by 8 cells, one bit per cell; a change of the grid's size has to
    // change this array too.
    const uint8_t blocked[] = {0x00, 0x18, 0x18, 0x00, 0x00, 0x66, 0x00, 0x00};
    std::unique_ptr<Navigation::Mesh> mesh =
        root.BuildMeshFromBlockedCells(blocked, sizeof(blocked), 8, 8, 0, 0, 100, nullptr);
    ByteSink sink;
    // Covers a failed build as well as a refused save; either way no mesh seed is written.
    if (mesh && mesh->Save("tok", sink))
        Put("tok", "blocked_cells.tok", sink.m_Bytes);
}

void Packets()
{
    PacketBuffer packet;
    // The packetbuffer target takes this first byte as its selector: 7 % 32 = 7, so the next seven
    // bytes, which are the int16_t, the uint32_t and the first byte of the vector, become the
    // plan. The packet it reads starts inside the vector.
    packet.Write(uint8_t(7));
    packet.Write(int16_t(-2));
    packet.Write(uint32_t(3));
    packet.WriteVector(VisVector_cl(1, 2, 3));
    packet.WriteString("Castle");
    packet.Write(uint64_t(0x0102030405060708ull));
    Put("packetbuffer", "values.bin", Bytes(packet));

    Action::RegisterBuiltInTypes();
    PacketBuffer batch;
    // Packs three commands of one type into one buffer, back to back and without a count, with the
    // ticks 40, 41 and 42.
    for (int i = 0; i < 3; ++i)
    {
        VSmartPtr<Action> action = Action::CreateFromTypeID(1);
        action->SetExecuteTick(40 + i);
        action->Pack(batch);
    }
    Put("commands", "three_commands.bin", Bytes(batch));
    CommandsOfEveryClass();

    WallChanges changes;
    WallChanges::PointChange a, b;
    a.m_iID = 128000;
    a.m_vPosition = {100, 200, 0, 1};
    b.m_iID = 128001;
    b.m_vPosition = {400, 200, 0, 1};
    b.m_bFlag = true;
    changes.AddPointChange(a);
    changes.AddPointChange(b);
    // Joins the two points by their IDs, so both are part of the same changes.
    WallChanges::LineChange line;
    line.m_iID = 128000;
    line.m_iFirstPoint = a.m_iID;
    line.m_iSecondPoint = b.m_iID;
    changes.AddLineChange(line);
    PacketBuffer walls;
    walls.Write(uint8_t(0)); // selector: the payload starts at the packet's start
    changes.Write(walls);
    Put("wallchanges", "one_run.bin", Bytes(walls));
}

void MapAndScene()
{
    Nimbral::MapArchive map;
    // Without the bundled map, neither the scene seed nor the archive seed is written.
    if (!map.LoadFromFile(TORVANE_SOURCE_DIR "/game/Maps/castle.trmap"))
        return;
    if (const std::vector<uint8_t>* scene = map.GetEntry(Nimbral::MapArchive::SCENE_ENTRY))
    {
        std::vector<uint8_t> seed{1}; // selector: checksums set right before loading
        seed.insert(seed.end(), scene->begin(), scene->end());
        Put("scene", "castle.vscene", seed);
    }
    // The map file itself is large; a small map of its side files stands for it.
    Nimbral::MapArchive small;
    // Keeps the entries below 4096 bytes and drops the scene whatever its size.
    for (const auto& [name, bytes] : map.GetEntries())
        if (name != Nimbral::MapArchive::SCENE_ENTRY && bytes.size() < 4096)
            small.SetEntry(name, bytes);
    // With this entry the small archive is never empty, even if no side file passes the size
    // limit.
    small.SetEntry("notes.txt", {'h', 'i'});
    Put("maparchive", "side_files.trmap", small.SaveToBuffer());
}

// The bundled definition files, each behind the selector byte that makes the target read it
// as the game does.
void Definitions()
{
    const std::pair<const char*, uint8_t> files[] = {{"generic.xml", 0},
                                                     {"actors.xml", 1},
                                                     {"buildings.xml", 2},
                                                     {"walls.xml", 3},
                                                     {"conditions.xml", 0x80}};
    for (const auto& [name, selector] : files)
    {
        std::ifstream in(fs::path(TORVANE_SOURCE_DIR "/game/definitions") / name, std::ios::binary);
        std::vector<uint8_t> seed{selector};
        // Reads through the stream buffer, which copies the file's bytes as they are; a formatted
        // read would drop the white space.
        seed.insert(seed.end(), std::istreambuf_iterator<char>(in), {});
        Put("definitions", name, seed);
    }
}

// One object of an archive target's class, behind the selector byte that picks the class.
void PutObject(const char* szName, uint8_t iSelector, const VTypedObject* pObject)
{
    // Writes the object through a fresh archive, so the seed holds nothing but the selector and
    // this one object.
    VArchive ar;
    ar.WriteObject(pObject);
    std::vector<uint8_t> seed{iSelector};
    seed.insert(seed.end(), ar.GetBuffer().begin(), ar.GetBuffer().end());
    Put("archive", szName, seed);
}

void Objects()
{
    VSmartPtr<Nimbral::PropertyListComponent> list = new Nimbral::PropertyListComponent();
    // Each property is added with its type before its text is set. m_bOpen is added but not set,
    // so the seed also holds a property at its starting value.
    list->AddProperty("m_sNote", Nimbral::PropertyListComponent::PROPERTY_STRING);
    list->SetFromString("m_sNote", "north gate");
    list->AddProperty("m_iCount", Nimbral::PropertyListComponent::PROPERTY_INT);
    list->SetFromString("m_iCount", "12");
    list->AddProperty("m_bOpen", Nimbral::PropertyListComponent::PROPERTY_BOOL);
    PutObject("property_list.bin", 0, list);

    ActionList actions;
    // Two commands of the same type that differ in their ticks, 80 and 81.
    for (int i = 0; i < 2; ++i)
    {
        Action* action = Action::CreateFromTypeID(1);
        action->SetExecuteTick(80 + i);
        actions.Add(action);
    }
    PutObject("action_list.bin", 4, &actions);
    // Called for its effect, as the result is dropped: asking for the group makes the manager know
    // it, so this has to come before OnSerialize for the seed to contain it.
    GameEntityManager::sm_singleton.GetGroup("Building|Wooden&Chosen");
    VArchive groups;
    GameEntityManager::sm_singleton.OnSerialize(groups);
    std::vector<uint8_t> seed{5};
    seed.insert(seed.end(), groups.GetBuffer().begin(), groups.GetBuffer().end());
    Put("archive", "entity_groups.bin", seed);
    VSmartPtr<WallPointData> point = new WallPointData(WallVector_s{100, 200, 0, 1});
    PutObject("wall_point.bin", 6, point);
    VSmartPtr<Path> path = PathFindingManager::sm_singleton.CreatePath(0);
    // Needs the world that SaveGame has loaded; if no path is found between the two places, the
    // seed is left out.
    if (path->Generate(0, VisVector_cl(2000, 3000, 0), VisVector_cl(9000, 9600, 0), -1, false, false))
    {
        // Moves along the path before saving, so the seed holds one that is under way and not one
        // still at its start.
        path->Advance(300.0f);
        PutObject("path_walked.bin", 10, path);
    }
}

// Lobby messages: a chat text, a colour and a team request (member to host), a chunk
// acknowledgement (member to host) and a map-transfer chunk (host to member). The selector
// byte: bit 0 peer-to-peer, bit 1 sent by the host.
void LobbyMessages()
{
    // Builds the selector byte, then each word as four bytes with the lowest first, then the text
    // as it stands. No length is written for the text, so a caller that wants a closing zero has
    // to include it.
    auto message = [](uint8_t iSelector, std::vector<int32_t> words, const std::string& sText = "")
    {
        std::vector<uint8_t> m{iSelector};
        for (int32_t w : words)
            for (int b = 0; b < 4; ++b)
                m.push_back(uint8_t(uint32_t(w) >> (8 * b)));
        m.insert(m.end(), sText.begin(), sText.end());
        return m;
    };
    // The closing zero is added to the string itself: selector, one word and 17 bytes of text make
    // 22 bytes.
    Put("lobby", "chat_text.bin", message(0, {0}, std::string("Hail, neighbour!") + '\0'));
    Put("lobby", "colour_request.bin", message(1, {2, 3}));
    Put("lobby", "team_request.bin", message(1, {11, 2}));
    Put("lobby", "chunk_ack.bin", message(1, {9, 0, 102400}));
    // Fills the whole message with bytes of 7 and then overwrites the fields. Equal bytes keep the
    // data the same in either byte order.
    std::vector<int32_t> chunk(SteamLobby::CHUNK_MESSAGE / 4, 0x07070707);
    chunk[0] = 8;
    // The indices are byte offsets divided by 4. The kind takes word 0 and the 102400 bytes of
    // data take words 1 to 25600, so the fields after them start at byte 4 + 102400 = 102404,
    // which is word 25601.
    chunk[102404 / 4] = 300000;
    chunk[102408 / 4] = 0;
    chunk[102412 / 4] = 1024;
    chunk[102416 / 4] = 0;
    Put("lobby", "map_chunk.bin", message(3, chunk));
    // The same chunk's fields first, then a little of its data (selector bit 2).
    std::vector<uint8_t> fields = message(7, {300000, 102400, 1024, 0});
    // A selector, four words and 64 bytes of data make 81 bytes, against more than 100000 for the
    // full chunk above, which leaves far less to mutate.
    fields.insert(fields.end(), 64, 7);
    Put("lobby", "map_chunk_fields.bin", fields);
}

void SaveGame()
{
    // The game gets a temporary user folder, so what it writes there during the run is removed
    // with it at the end.
    const fs::path user = fs::temp_directory_path() / "torvane_fuzz_seeds";
    fs::create_directories(user);
    // Both folders and the language are set before the framework starts, and the later steps
    // depend on that order.
    Nimbral::FileManager::Instance().SetDataDirectory(TORVANE_SOURCE_DIR "/game");
    Nimbral::FileManager::Instance().SetUserDirectory(user.string());
    Nimbral::LocaleManager::Instance().LoadLanguage("en");
    Nimbral::FrameworkParams params;
    // If the framework does not start, the mapside, archive and savegame seeds are all left out,
    // since they are made further down.
    if (!GameFramework::Instance().Init(params))
        return;
    Nimbral::GameManager& game = Nimbral::GameManager::Instance();
    // LoadWorld brings in the scene through these functions, so they have to be in place before it
    // is called.
    game.SetSceneFunctions(&Nimbral::MapArchive::LoadMapScene, &VSceneFile::Unload);
    if (game.LoadWorld("castle"))
    {
        Player* lord = PlayerManager::sm_singleton.CreatePlayer("Lord", VColorRef(0, 0, 255));
        Player* rival = PlayerManager::sm_singleton.CreatePlayer("Rival", VColorRef(255, 0, 0));
        // Each of the two players has an estate before NewGame runs; the estate seed and the saved
        // game are both written from this setup.
        lord->AddEstate(EstateManager::sm_instance.CreateEstate());
        rival->AddEstate(EstateManager::sm_instance.CreateEstate());
        if (game.NewGame())
        {
            // These two run between NewGame and UnloadWorld because they read the live estates,
            // entity groups and path finding.
            MapSideFiles();
            Objects();
            VArchive ar;
            if (game.WriteSaveGame(ar))
                Put("savegame", "castle_two_lords.sgd", ar.GetBuffer());
        }
        // Also reached when NewGame refuses, so the world is gone before the framework is shut
        // down.
        game.UnloadWorld();
    }
    GameFramework::Instance().DeInit();
    fs::remove_all(user);
}
} // namespace

// Wants exactly one argument and returns 2 otherwise. A return of 0 means the run reached its end,
// not that every seed was written, since a refused one is passed over.
int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: fuzz-seeds <corpus folder>\n");
        return 2;
    }
    g_Corpus = argv[1];
    Meshes();
    Packets();
    MapAndScene();
    Definitions();
    LobbyMessages();
    Replays();
    PeerMessages();
    WireFrames();
    // Comes last because it starts and shuts down the whole framework, while the steps before it
    // work without a running game.
    SaveGame();
    return 0;
}
