/*
 * Turns names and key codes into bindings of the framework's input manager and holds the mouse
 * dialog. Init sizes the manager, fills the dictionary of device and control names, applies the
 * default keys and then reads the XML map over them. Bindings given by name, from the map or
 * through MapControl, go through MapInput, which resolves the input, device and control names
 * before anything is bound. The cursor methods pass on to the dialog and fall back to a fixed
 * result while there is none. All state is static, so it is shared by the whole process.
 */
#include "input/InputUtils.h"

#include "input/trInputDefinitions.h"
#include "nimbral/FileManager.h"
#include "nimbral/Framework.h"
#include "nimbral/InputEnumDict.h"
#include "nimbral/InputManager.h"
#include "nimbral/StringUtils.h"
#include "vision/VisError.h"

#include <tinyxml2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace TorvaneBase
{
// A counted reference: setting it to null gives up this class's hold on the dialog, and the cursor
// methods then return their fallback values.
VSmartPtr<MouseDialog> InputUtils::s_spMouseDialog;
bool InputUtils::s_bScriptedInputModeUpdate = false;
bool InputUtils::s_bMouseVisible = false;
bool InputUtils::s_bMouseViewScroll = true;

namespace
{
const char* const READER = "InputUtils::ReadInputMapXML()";
const char* const KEYBOARD = "INPUT_DEVICE_KEYBOARD_PC";
const char* const MOUSE = "INPUT_DEVICE_MOUSE_PC";
const char* const GAMEPAD = "INPUT_DEVICE_GAMEPAD_PC";

// The names of the game's inputs 33 to 163, in id order.
const std::vector<std::string>& InputNames()
{
    // Built once, on the first call, and never changed afterwards, so the character pointers that
    // GetInputName returns stay valid while the program runs.
    static const std::vector<std::string> s_names = []
    {
        // The position in this list is the id minus INP_NB_ENGINE_MAX. A name inserted or removed
        // here without the same change in the input enum shifts every later id.
        std::vector<std::string> names = {"INP_NB_ENGINE_MAX",
                                          "INP_PAUSE",
                                          "INP_QUIT",
                                          "INP_DEBUG_STATS",
                                          "INP_START_SAVE_REPLAY",
                                          "INP_END_SAVE_REPLAY",
                                          "INP_LOAD_REPLAY",
                                          "INP_NEXT_GAMESPEED",
                                          "INP_CHANGE_TEAM",
                                          "INP_CHANGE_LOCAL_PLAYER",
                                          "INP_CHANGE_WEATHER",
                                          "INP_TOGGLE_SHROUD",
                                          "INP_TOGGLE_FULLMAP_VIEW",
                                          "INP_TOGGLE_SCAN_RENDER",
                                          "INP_TOGGLE_CLUSTER_RENDER",
                                          "INP_TOGGLE_FREELOOK_CAM",
                                          "INP_TOGGLE_FIREWORKS",
                                          "INP_TOGGLE_LAYERS",
                                          "INP_VIEWPORT_LEFT",
                                          "INP_VIEWPORT_RIGHT",
                                          "INP_VIEWPORT_DOWN",
                                          "INP_VIEWPORT_UP",
                                          "INP_VIEWPORT_ZOOM_IN",
                                          "INP_VIEWPORT_ZOOM_OUT",
                                          "INP_VIEWPORT_ROTATE_LEFT",
                                          "INP_VIEWPORT_ROTATE_RIGHT",
                                          "INP_CONSOLE",
                                          "INP_TOGGLE_OBSTACLE_DEBUG_RENDER",
                                          "INP_TOGGLE_QUADTREE_DEBUG_RENDER"};
        // Adds INP_TR_SCRIPTED_000 to INP_TR_SCRIPTED_099. With the 29 names above and the two
        // below the list has 131 entries, which are ids 33 to 163.
        for (int i = 0; i < 100; ++i)
        {
            char name[32];
            std::snprintf(name, sizeof(name), "INP_TR_SCRIPTED_%03d", i);
            names.push_back(name);
        }
        names.push_back("INP_TR_SCRIPTED_MAX");
        names.push_back("INP_TR_MAX");
        return names;
    }();
    return s_names;
}

// A binding element's slot and device by its tag (any case); false for any other tag.
bool SlotOfTag(const char* szTag, int& iSlot, const char*& szDevice, bool& bGamepad)
{
    struct Row
    {
        const char* m_szTag;
        int m_iSlot;
        const char* m_szDevice;
    };
    static const Row rows[] = {{"key", 0, KEYBOARD},
                               {"key2", 1, KEYBOARD},
                               {"mouse", 2, MOUSE},
                               {"joystick", 3, GAMEPAD},
                               {"joystick2", 4, GAMEPAD}};
    for (const Row& row : rows)
        if (Nimbral::StringUtils::EqualsNoCase(szTag, row.m_szTag))
        {
            iSlot = row.m_iSlot;
            szDevice = row.m_szDevice;
            // Compares pointers, not text. This works because the rows hold the GAMEPAD constant
            // itself; a row with its own copy of the string could compare unequal.
            bGamepad = row.m_szDevice == GAMEPAD;
            return true;
        }
    // The three outputs are left as the caller set them.
    return false;
}
} // namespace

int InputUtils::GetInputID(const char* szName)
{
    if (!szName)
        return -1;
    const std::vector<std::string>& names = InputNames();
    // A linear search that ignores case; the index found is added to the first id, so "inp_pause"
    // at index 1 gives 34.
    for (size_t i = 0; i < names.size(); ++i)
        if (Nimbral::StringUtils::EqualsNoCase(szName, names[i].c_str()))
            return INP_NB_ENGINE_MAX + static_cast<int>(i);
    return -1;
}

const char* InputUtils::GetInputName(int iID)
{
    const std::vector<std::string>& names = InputNames();
    // The lower bound is tested before the cast to size_t, so a negative offset never becomes a
    // huge index. Id 163 gives index 130, the last entry, and 164 gives null.
    if (iID < INP_NB_ENGINE_MAX || iID - INP_NB_ENGINE_MAX >= static_cast<int>(names.size()))
        return nullptr;
    return names[static_cast<size_t>(iID - INP_NB_ENGINE_MAX)].c_str();
}

void InputUtils::ApplyInputTypes()
{
    Nimbral::InputManager& input = Nimbral::InputManager::Instance();
    input.SetInputType(INP_QUIT, 2, true);
    input.SetInputType(INP_PAUSE, 2, true);
    // Covers every id between the two names, so the enum must keep this block contiguous. The
    // viewport inputs lie outside it and get no type here.
    for (int i = INP_DEBUG_STATS; i <= INP_TOGGLE_LAYERS; ++i)
        input.SetInputType(i, 2, true);
    input.SetInputType(INP_TOGGLE_OBSTACLE_DEBUG_RENDER, 2, true);
    input.SetInputType(INP_TOGGLE_QUADTREE_DEBUG_RENDER, 2, true);
    input.SetInputType(INP_CONSOLE, 2, true);
    // Also relies on consecutive ids: the hundred scripted inputs all get the same type.
    for (int i = INP_TR_SCRIPTED_000; i <= INP_TR_SCRIPTED_099; ++i)
        input.SetInputType(i, 2, true);
}

void InputUtils::ApplyDefaultBindings()
{
    struct Row
    {
        int m_iInput;
        int m_iKey0;
        int m_iKey1; // 0: none
    };
    // A key code may serve several inputs: 139 is the first key of INP_NEXT_GAMESPEED and the
    // second key of INP_VIEWPORT_LEFT, and 144 and 155 also appear twice. Changing one row does
    // not move the other.
    static const Row rows[] = {
        {INP_QUIT, 101, 0},
        {INP_NEXT_GAMESPEED, 139, 0},
        {INP_CHANGE_TEAM, 158, 0},
        {INP_CHANGE_LOCAL_PLAYER, 154, 0},
        {INP_CHANGE_WEATHER, 161, 0},
        {INP_TOGGLE_SHROUD, 157, 0},
        {INP_TOGGLE_FULLMAP_VIEW, 106, 0},
        {INP_TOGGLE_SCAN_RENDER, 142, 0},
        {INP_TOGGLE_CLUSTER_RENDER, 141, 0},
        {INP_TOGGLE_FREELOOK_CAM, 144, 0},
        {INP_TOGGLE_FIREWORKS, 155, 0},
        {INP_TOGGLE_LAYERS, 150, 0},
        {INP_TOGGLE_OBSTACLE_DEBUG_RENDER, 152, 0},
        {INP_TOGGLE_QUADTREE_DEBUG_RENDER, 151, 0},
        {INP_CONSOLE, 171, 0},
        {INP_VIEWPORT_LEFT, 104, 139},
        {INP_VIEWPORT_RIGHT, 105, 142},
        {INP_VIEWPORT_DOWN, 103, 157},
        {INP_VIEWPORT_UP, 102, 161},
        {INP_VIEWPORT_ZOOM_IN, 156, 0},
        {INP_VIEWPORT_ZOOM_OUT, 144, 0},
        {INP_VIEWPORT_ROTATE_LEFT, 155, 0},
        {INP_VIEWPORT_ROTATE_RIGHT, 143, 0},
    };
    Nimbral::InputManager& input = Nimbral::InputManager::Instance();
    for (const Row& row : rows)
    {
        // The two keys take slots 0 and 1, the same slots as the map file's "key" and "key2" tags,
        // so the file can replace each one separately. A file that gives only "key" for
        // INP_VIEWPORT_LEFT leaves the default 139 in slot 1.
        input.MapKey(row.m_iInput, row.m_iKey0, 0, -1.0f, -1);
        if (row.m_iKey1 != 0)
            input.MapKey(row.m_iInput, row.m_iKey1, 1, -1.0f, -1);
    }
}

bool InputUtils::Init()
{
    Nimbral::InputManager& input = Nimbral::InputManager::Instance();
    // Comes first because the types and bindings below are stored in the manager; on failure
    // nothing else has been set up.
    if (!input.Init(INP_TR_MAX))
        return false;
    // Needed before the map is read, since MapInput looks up device and control names in this
    // dictionary.
    Nimbral::InputEnumDict::Init();
    ApplyInputTypes();
    ApplyDefaultBindings();
    // Runs after the defaults so that the file's bindings win. The result is ignored on purpose of
    // start-up: without a readable map the game keeps the default keys.
    ReadInputMapXML(INPUT_MAP_FILE);
    input.InitMouse(true, true, true);
    input.EnableInput();
    // In the reduced mode input is ready at this point and counts as a success, but no dialog is
    // made and the mouse stays flagged as not visible.
    if (Nimbral::Framework::InReducedMode())
        return true;
    s_spMouseDialog = new MouseDialog();
    s_spMouseDialog->OnInitDialog();
    s_bMouseVisible = true;
    // The same arguments that SetMouseVisible(true) passes, so the flag and the framework's mouse
    // set-up agree from the start.
    input.InitMouse(true, false, false);
    return true;
}

// The three flags keep their values here; Reset is what puts them back.
void InputUtils::DeInit()
{
    s_spMouseDialog = nullptr;
    Nimbral::InputManager::Instance().DeInit();
}

void InputUtils::SetMouseVisible(bool bVisible)
{
    s_bMouseVisible = bVisible;
    // The second argument is the inverse of visibility: hiding the pointer passes true, showing it
    // passes false.
    Nimbral::InputManager::Instance().InitMouse(true, !bVisible, false);
}

bool InputUtils::MapInput(const char* szInput, const char* szDevice, const char* szControl, int iDeviceIndex,
                          float fThreshold, int iSlot)
{
    // Null arguments become empty strings because the messages below print them with %s.
    szInput = szInput ? szInput : "";
    szDevice = szDevice ? szDevice : "";
    szControl = szControl ? szControl : "";
    const int iInput = GetInputID(szInput);
    const int iDevice = Nimbral::InputEnumDict::GetValue_VInputDeviceModel(szDevice);
    int iControl = Nimbral::InputEnumDict::GetValue_VInputDeviceControl(szControl);
    // The general control dictionary has priority; the PC one is asked only for names the first
    // does not know.
    if (iControl == -1)
        iControl = Nimbral::InputEnumDict::GetValue_VInputDeviceControlPC(szControl);
    // Each lookup reports on its own before the joint test below, so a binding with two wrong
    // names logs both and then one failure line.
    if (iInput == -1)
        Vision::Error.SystemMessage("Unknown Game Input: %s", szInput);
    if (iDevice == -1)
        Vision::Error.SystemMessage("Unknown Device: %s", szDevice);
    if (iControl == -1)
        Vision::Error.SystemMessage("Unknown Device Control: %s", szControl);
    if (iInput == -1 || iDevice == -1 || iControl == -1)
    {
        Vision::Error.SystemMessage("Control Mapping Failed: %s   %s   to   %s", szDevice, szControl,
                                    szInput);
        return false;
    }
    // The framework has the last word: it can still refuse a binding whose three names were all
    // resolved.
    return Nimbral::InputManager::Instance().MapControl(iInput, iDevice, iControl, iDeviceIndex, fThreshold,
                                                        iSlot);
}

bool InputUtils::MapControl(const char* szControl, const char* szInput)
{
    szControl = szControl ? szControl : "";
    const char* szDevice = nullptr;
    // The lengths 7, 9 and 6 are those of the prefixes and must change with them. The comparison
    // is case-sensitive, unlike the one for input names.
    if (std::strncmp(szControl, "CT_PAD_", 7) == 0)
        szDevice = GAMEPAD;
    else if (std::strncmp(szControl, "CT_MOUSE_", 9) == 0)
        szDevice = MOUSE;
    else if (std::strncmp(szControl, "CT_KB_", 6) == 0)
        szDevice = KEYBOARD;
    if (!szDevice)
    {
        Vision::Error.SystemMessage("Unable to guess device for = %s", szControl);
        return false;
    }
    // Uses device index 0, so a control with the gamepad prefix is bound for the first gamepad
    // index only.
    return MapInput(szInput, szDevice, szControl, 0, -1.0f, -1);
}

bool InputUtils::ReadInputMapXML(const char* szPath)
{
    std::string sContent;
    if (!szPath || !Nimbral::FileManager::Instance().ReadFile(szPath, sContent))
        return false;
    Vision::Error.SystemMessage("Parsing XML Input Map \"%s\" :", szPath);
    int iBound = 0, iXMLErrors = 0, iBindFailures = 0;
    // Tells only whether the document and its root were usable. Bad elements raise the counters
    // below but leave the result true.
    bool bResult = true;
    tinyxml2::XMLDocument doc;
    // A file that is not well-formed is read as nothing: no binding, the summary at zero.
    const tinyxml2::XMLElement* pRoot = nullptr;
    if (doc.Parse(sContent.data(), sContent.size()) != tinyxml2::XML_SUCCESS)
        bResult = false;
    else if (!(pRoot = doc.FirstChildElement("inputmap")))
    {
        Vision::Error.SystemMessage(
            "%s: Error: Input config file: \"%s\" is missing element \"inputmap\" at its root.", READER,
            szPath);
        bResult = false;
    }
    // With a null root the loop does not run, so a malformed file or a missing root still reaches
    // the summary line.
    for (const tinyxml2::XMLElement* pInput = pRoot ? pRoot->FirstChildElement("input") : nullptr; pInput;
         pInput = pInput->NextSiblingElement("input"))
    {
        const char* szName = pInput->Attribute("name");
        szName = szName ? szName : "";
        // Checked once for the whole element: an unknown name costs one XML error and skips all
        // its bindings, instead of failing in MapInput for each of them.
        if (GetInputID(szName) == -1)
        {
            Vision::Error.SystemMessage(
                "%s: Error: Input config file: \"%s\" has specified an invalid input \"%s\" (Skipping.)",
                READER, szPath, szName);
            ++iXMLErrors;
            continue;
        }
        for (const tinyxml2::XMLElement* pBinding = pInput->FirstChildElement(); pBinding;
             pBinding = pBinding->NextSiblingElement())
        {
            int iSlot = 0;
            const char* szDevice = nullptr;
            bool bGamepad = false;
            if (!SlotOfTag(pBinding->Name(), iSlot, szDevice, bGamepad))
            {
                Vision::Error.SystemMessage(
                    "%s: Error: Input config file: \"%s\" has an invalid device \"%s\" specified "
                    "for input \"%s\" (Skipping.)",
                    READER, szPath, pBinding->Name(), szName);
                ++iXMLErrors;
                continue;
            }
            int iIndex = 0;
            if (bGamepad)
            {
                const char* szID = pBinding->Attribute("id");
                // A missing id means gamepad 0, and so does text that does not start with a
                // number, for which atoi returns 0.
                iIndex = szID ? std::atoi(szID) : 0;
                // The unsigned cast lets one comparison reject both ends: -1 becomes a very large
                // number and fails just as 2 does.
                if (static_cast<unsigned int>(iIndex) > MAX_GAMEPAD_INDEX)
                {
                    Vision::Error.SystemMessage("%s: Error: Input \"%s\" : Invalid ID attribute \"%d\" "
                                                "specified for a joystick.  (Skipping.)",
                                                READER, szName, iIndex);
                    ++iXMLErrors;
                    continue;
                }
            }
            // GetText returns null for an element without leading text, and the control name is
            // printed with %s below.
            const char* szControl = pBinding->GetText();
            szControl = szControl ? szControl : "";
            // Failures from here on count as bind failures, apart from the XML errors above: the
            // element was well placed, but its binding was not accepted.
            if (MapInput(szName, szDevice, szControl, iIndex, -1.0f, iSlot))
                ++iBound;
            else
            {
                Vision::Error.SystemMessage("Bind: (%s) %s   FAILED", szDevice, szControl);
                ++iBindFailures;
            }
        }
    }
    Vision::Error.SystemMessage(
        "%s: Bound %d controls successfully (Found %d XML Errors and had %d Bind Failures.)", READER, iBound,
        iXMLErrors, iBindFailures);
    return bResult;
}

HCURSOR InputUtils::GetSystemCursor()
{
    return s_spMouseDialog ? s_spMouseDialog->GetCurrentSystemCursor() : nullptr;
}

int InputUtils::AddMouseCursor(const char* szTexture)
{
    return s_spMouseDialog ? s_spMouseDialog->AddCursor(szTexture) : -1;
}

VTextureObject* InputUtils::GetMouseCursor(int iID)
{
    return s_spMouseDialog ? s_spMouseDialog->GetCursor(iID) : nullptr;
}

bool InputUtils::SetMouseCursor(int iID)
{
    return s_spMouseDialog ? s_spMouseDialog->SetCursor(iID) : false;
}

// Touches only this class's own state; the input manager and its bindings stay as they are, which
// is the difference from DeInit.
void InputUtils::Reset()
{
    s_spMouseDialog = nullptr;
    s_bScriptedInputModeUpdate = false;
    s_bMouseVisible = false;
    s_bMouseViewScroll = true;
}
} // namespace TorvaneBase
