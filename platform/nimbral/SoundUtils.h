#pragma once
// Sound: the sound projects the game loads at start-up. Nothing is played here; the projects
// named by the list file are kept so the host can tell what the game asked for, with the
// events they declare and each event's parameters (what emitters look up).
//
// A project file is text, one event a line: "event <name> [<parameter> ...]"; blank lines and
// lines starting with "#" are skipped. A listed project that cannot be read declares nothing.

#include <string>
#include <vector>

namespace Nimbral
{
class SoundUtils
{
public:
    // Reads the project list (one project file name per line, blank lines and lines starting
    // with "#" skipped) and loads each from the folder. False when the list cannot be read.
    static bool LoadProjectsAndInitFromList(const char* szFolder, const char* szListFile);
    static void UnloadAll();
    static const std::vector<std::string>& GetLoadedProjects();

    // Declares an event and its parameters (a project's line; tests declare their own). An
    // event declared again keeps the later parameter list.
    static void DeclareEvent(const std::string& sEvent, const std::vector<std::string>& parameters);
    static bool HasEvent(const char* szEvent);
    // The id of the event's parameter (its position in the event's list) in iID; false, with
    // iID untouched, when the event or the parameter is not declared. Names match exactly.
    static bool GetEventInfoParameterID(const char* szEvent, const char* szParameter, int& iID);
};

// Video playback's sound output.
class BinkManager
{
public:
    static void SetSoundDevice() { s_bSoundDeviceSet = true; }
    static bool IsSoundDeviceSet() { return s_bSoundDeviceSet; }

private:
    static inline bool s_bSoundDeviceSet = false;
};

// The mouse cursor's position on the screen, in pixels.
struct CursorPosition
{
    int m_iX = 0;
    int m_iY = 0;
};
CursorPosition GetCursorPosition();
void SetCursorPosition(int iX, int iY);
} // namespace Nimbral
