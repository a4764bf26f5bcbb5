#pragma once
// One participant of a game: a human here or elsewhere, or a computer opponent. It owns
// estates (in the order acquired, the first being primary unless another is chosen), belongs
// to teams, has a colour that tints its units, and a camera the local human steers. Once per
// game-update tick it drives the work of all its estates.
//
// Alliance is not symmetric: everyone counts the neutral player as an ally, the neutral player
// counts others as allies only through a shared team, and nobody but itself counts the hostile
// player as an ally.

#include "nimbral/Camera.h"
#include "players/MemberList.h"
#include "vision/VArchive.h"
#include "vision/VColor.h"
#include "vision/VString.h"
#include "vision/VisShaders.h"
#include "vision/VisSurface.h"
#include "vision/VisTypedEngineObject.h"

#include <cstdint>
#include <map>
#include <vector>

namespace TorvaneBase
{
class Estate;
class Team;

class Player : public VisTypedEngineObject_cl
{
    V_DECLARE_DYNCREATE(Player)

public:
    static constexpr int32_t ARCHIVE_VERSION = 3;

    // The archive factory's player: no camera, controller or property list (loading makes them).
    Player();
    // A new player of a game: a camera, its controller and the property "m_bDead" (false).
    explicit Player(uint32_t iID);
    ~Player() override;

    uint32_t GetID() const { return m_iID; }
    void SetID(uint32_t iID) { m_iID = iID; }
    VString GetName() const { return m_sName; }
    void SetName(const VString& sName) { m_sName = sName; }
    VColorRef GetColor() const { return m_Color; }
    // Stores the colour and recolours every entity of every owned estate.
    // Stores the colour, drops the cached team-colour techniques and colours every member of
    // every owned estate again.
    void SetColor(VColorRef color);
    // The technique that draws the surface in this player's colour, made on first use and cached
    // per surface; null when the engine cannot make it (the surface then keeps its own).
    VCompiledTechnique* GetTeamColourTechnique(VisSurface_cl* pSurface);
    // The parameter text of the team-colour technique for a surface and a colour.
    static VString MakeTeamColourParameters(const VisSurface_cl& surface, VColorRef color);
    size_t GetTeamColourTechniqueCount() const { return m_TeamColourTechniques.size(); }
    bool IsHumanControlled() const { return m_iAIControlled == 0; }
    int32_t GetAIControlled() const { return m_iAIControlled; }
    void SetAIControlled(int32_t iValue) { m_iAIControlled = iValue; }
    const VString& GetLordDefinition() const { return m_sLordDefinition; }

    // Teams: the player's half of a membership (Team::AddMember / RemoveMember hold the rest).
    uint32_t GetTeamCount() const { return m_Teams.GetCount(); }
    Team* GetTeamByIndex(uint32_t iIndex) const;
    bool IsInTeam(const Team* pTeam) const;
    bool AddTeam(Team* pTeam);
    bool RemoveTeam(Team* pTeam);

    // Estates.
    uint32_t GetNumEstates() const { return static_cast<uint32_t>(m_Estates.size()); }
    const std::vector<Estate*>& GetEstates() const { return m_Estates; }
    Estate* GetEstateByIndex(uint32_t iIndex) const;
    bool OwnsEstate(uint32_t iEstateID) const;
    void AddEstate(Estate* pEstate);
    void RemoveEstate(Estate* pEstate);
    Estate* GetPrimaryEstate() const { return m_spPrimaryEstate; }
    void SetPrimaryEstate(Estate* pEstate);
    // Appends the estates of every player this one does not count as an ally.
    void GetHostileEstates(std::vector<Estate*>& estates) const;

    bool IsAlly(const Player* pOther) const;
    // Removes the player from play: its estates lose their entities, "m_bDead" becomes true and
    // the scenario hears "OnLordDied".
    void Eliminate();
    bool IsDead() const;

    // Once per game-update tick: every owned estate's work, in acquisition order.
    void UpdateEstates();
    // The camera's limits and steering constants: zoom from 1.7 to 16 map tiles of 2048 units,
    // pitch from nearly level to nearly straight down, the first turn, and per input the step.
    static constexpr float MIN_ZOOM = 3481.6f;
    static constexpr float MAX_ZOOM = 32768.0f;
    static constexpr float MIN_PITCH = 5.0f;
    static constexpr float MAX_PITCH = 88.0f;
    static constexpr float INITIAL_TURN = -90.0f;
    static constexpr float WHEEL_ZOOM = 750.0f;
    static constexpr float KEY_ZOOM = 150.0f, KEY_ZOOM_FAST = 500.0f;
    static constexpr float MOUSE_YAW = 18000.0f, MOUSE_YAW_CAP = 179.9f;
    static constexpr float MOUSE_PITCH = 5000.0f;
    static constexpr float SCROLL_SPEED = 1.3f;
    static constexpr float KEY_ROTATION = 1.7f, KEY_ROTATION_FAST = 5.0f;
    // The mouse input that turns the view while held.
    static constexpr int MOUSE_ROTATE_INPUT = 23;
    static constexpr const char* CAMERA_SETTINGS_FILE = "gameplay_config/camcontrollersettings.xml";

    // Once per frame while the player's camera is the main camera: zoom, turn, pitch and scroll
    // from the mouse and keys. Frame time runs at the game speed; at speed 0 nothing moves.
    virtual void UpdateCamera();
    // A new scrolling controller with its limits, first turn and settings, made the camera's.
    void CreateCameraController();
    Nimbral::Camera* GetCamera() const { return m_spCamera; }
    Nimbral::ScrollingCamController* GetCameraController() const { return m_spCameraController; }

    // Leaves every estate and team and drops the camera: no link survives the player.
    void DeInit();

    void Serialize(VArchive& ar) override;
    bool WantsDeserializationCallback(const VSerializationContext&) override { return true; }
    void OnDeserializationFailed() override;
    void OnDeserializationCallback(const VSerializationContext& context) override;

private:
    void ApplyTeamColour(bool bRemoving, Estate* pEstate);

    uint32_t m_iID = 0;
    VString m_sName;
    MemberList<Team> m_Teams;
    VColorRef m_Color;
    std::vector<Estate*> m_Estates;
    VSmartPtr<Estate> m_spPrimaryEstate;
    int32_t m_iAIControlled = 0;
    VSmartPtr<Nimbral::ScrollingCamController> m_spCameraController;
    VSmartPtr<Nimbral::Camera> m_spCamera;
    VString m_sLordDefinition;
    // Looked up by surface only, never walked: no order of pointers reaches anything.
    std::map<const VisSurface_cl*, VSmartPtr<VCompiledTechnique>> m_TeamColourTechniques;
};

VArchive& operator>>(VArchive& ar, Player*& pPlayer);
} // namespace TorvaneBase
