// Writes the seed corpora of the fuzz targets from the bundled game's real files and from what
// the writers produce: fuzz-seeds <corpus folder>. Run once when a format changes; the corpora
// are kept in the tree.

#include "FuzzSupport.h"

#include "commands/Action.h"
#include "commands/ActionList.h"
#include "commands/PacketBuffer.h"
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
#include "players/Estate.h"
#include "players/EstateManager.h"
#include "players/Player.h"
#include "players/PlayerManager.h"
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
fs::path g_Corpus;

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
std::vector<uint8_t> Bytes(const PacketBuffer& buffer)
{
    return std::vector<uint8_t>(buffer.GetData(), buffer.GetData() + buffer.GetSize());
}

class ByteSink : public Navigation::iOutputStream
{
public:
    void Put(const char* pData, uint32_t iSize) override
    {
        m_Bytes.insert(m_Bytes.end(), pData, pData + iSize);
    }
    std::vector<uint8_t> m_Bytes;
};

void Meshes()
{
    Navigation::Root root(nullptr);
    const uint8_t blocked[] = {0x00, 0x18, 0x18, 0x00, 0x00, 0x66, 0x00, 0x00};
    std::unique_ptr<Navigation::Mesh> mesh =
        root.BuildMeshFromBlockedCells(blocked, sizeof(blocked), 8, 8, 0, 0, 100, nullptr);
    ByteSink sink;
    if (mesh && mesh->Save("tok", sink))
        Put("tok", "blocked_cells.tok", sink.m_Bytes);
}

void Packets()
{
    PacketBuffer packet;
    packet.Write(uint8_t(7));
    packet.Write(int16_t(-2));
    packet.Write(uint32_t(3));
    packet.WriteVector(VisVector_cl(1, 2, 3));
    packet.WriteString("Castle");
    packet.Write(uint64_t(0x0102030405060708ull));
    Put("packetbuffer", "values.bin", Bytes(packet));

    Action::RegisterTypeID(1, Action::GetClassTypeId());
    PacketBuffer batch;
    for (int i = 0; i < 3; ++i)
    {
        VSmartPtr<Action> action = Action::CreateFromTypeID(1);
        action->SetExecuteTick(40 + i);
        batch.Write(int16_t(1));
        action->Pack(batch);
    }
    Put("commands", "three_commands.bin", Bytes(batch));

    WallChanges changes;
    WallChanges::PointChange a, b;
    a.m_iID = 128000;
    a.m_vPosition = {100, 200, 0, 1};
    b.m_iID = 128001;
    b.m_vPosition = {400, 200, 0, 1};
    b.m_bFlag = true;
    changes.AddPointChange(a);
    changes.AddPointChange(b);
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
    for (const auto& [name, bytes] : map.GetEntries())
        if (name != Nimbral::MapArchive::SCENE_ENTRY && bytes.size() < 4096)
            small.SetEntry(name, bytes);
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
        seed.insert(seed.end(), std::istreambuf_iterator<char>(in), {});
        Put("definitions", name, seed);
    }
}

// One object of an archive target's class, behind the selector byte that picks the class.
void PutObject(const char* szName, uint8_t iSelector, const VTypedObject* pObject)
{
    VArchive ar;
    ar.WriteObject(pObject);
    std::vector<uint8_t> seed{iSelector};
    seed.insert(seed.end(), ar.GetBuffer().begin(), ar.GetBuffer().end());
    Put("archive", szName, seed);
}

void Objects()
{
    VSmartPtr<Nimbral::PropertyListComponent> list = new Nimbral::PropertyListComponent();
    list->AddProperty("m_sNote", Nimbral::PropertyListComponent::PROPERTY_STRING);
    list->SetFromString("m_sNote", "north gate");
    list->AddProperty("m_iCount", Nimbral::PropertyListComponent::PROPERTY_INT);
    list->SetFromString("m_iCount", "12");
    list->AddProperty("m_bOpen", Nimbral::PropertyListComponent::PROPERTY_BOOL);
    PutObject("property_list.bin", 0, list);

    ActionList actions;
    for (int i = 0; i < 2; ++i)
    {
        Action* action = Action::CreateFromTypeID(1);
        action->SetExecuteTick(80 + i);
        actions.Add(action);
    }
    PutObject("action_list.bin", 4, &actions);
    GameEntityManager::sm_singleton.GetGroup("Building|Wooden&Chosen");
    VArchive groups;
    GameEntityManager::sm_singleton.OnSerialize(groups);
    std::vector<uint8_t> seed{5};
    seed.insert(seed.end(), groups.GetBuffer().begin(), groups.GetBuffer().end());
    Put("archive", "entity_groups.bin", seed);
    VSmartPtr<WallPointData> point = new WallPointData(WallVector_s{100, 200, 0, 1});
    PutObject("wall_point.bin", 6, point);
}

// Lobby messages: a chat text, a colour and a team request (member to host), a chunk
// acknowledgement (member to host) and a map-transfer chunk (host to member). The selector
// byte: bit 0 peer-to-peer, bit 1 sent by the host.
void LobbyMessages()
{
    auto message = [](uint8_t iSelector, std::vector<int32_t> words, const std::string& sText = "")
    {
        std::vector<uint8_t> m{iSelector};
        for (int32_t w : words)
            for (int b = 0; b < 4; ++b)
                m.push_back(uint8_t(uint32_t(w) >> (8 * b)));
        m.insert(m.end(), sText.begin(), sText.end());
        return m;
    };
    Put("lobby", "chat_text.bin", message(0, {0}, std::string("Hail, neighbour!") + '\0'));
    Put("lobby", "colour_request.bin", message(1, {2, 3}));
    Put("lobby", "team_request.bin", message(1, {11, 2}));
    Put("lobby", "chunk_ack.bin", message(1, {9, 0, 102400}));
    std::vector<int32_t> chunk(SteamLobby::CHUNK_MESSAGE / 4, 0x07070707);
    chunk[0] = 8;
    chunk[102404 / 4] = 300000;
    chunk[102408 / 4] = 0;
    chunk[102412 / 4] = 1024;
    chunk[102416 / 4] = 0;
    Put("lobby", "map_chunk.bin", message(3, chunk));
}

void SaveGame()
{
    const fs::path user = fs::temp_directory_path() / "torvane_fuzz_seeds";
    fs::create_directories(user);
    Nimbral::FileManager::Instance().SetDataDirectory(TORVANE_SOURCE_DIR "/game");
    Nimbral::FileManager::Instance().SetUserDirectory(user.string());
    Nimbral::LocaleManager::Instance().LoadLanguage("en");
    Nimbral::FrameworkParams params;
    if (!GameFramework::Instance().Init(params))
        return;
    Nimbral::GameManager& game = Nimbral::GameManager::Instance();
    game.SetSceneFunctions(&Nimbral::MapArchive::LoadMapScene, &VSceneFile::Unload);
    if (game.LoadWorld("castle"))
    {
        Player* lord = PlayerManager::sm_singleton.CreatePlayer("Lord", VColorRef(0, 0, 255));
        Player* rival = PlayerManager::sm_singleton.CreatePlayer("Rival", VColorRef(255, 0, 0));
        lord->AddEstate(EstateManager::sm_instance.CreateEstate());
        rival->AddEstate(EstateManager::sm_instance.CreateEstate());
        if (game.NewGame())
        {
            Objects();
            VArchive ar;
            if (game.WriteSaveGame(ar))
                Put("savegame", "castle_two_lords.sgd", ar.GetBuffer());
        }
        game.UnloadWorld();
    }
    GameFramework::Instance().DeInit();
    fs::remove_all(user);
}
} // namespace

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
    SaveGame();
    return 0;
}
