#pragma once
// The defender drawing its castle walls with the wall tool, as a player's mouse would. Headless
// there is no hand on the mouse, so the runner moves it: on the frame after tick WALL_DRIVE_TICK
// the castle estate's script is asked for its walls ("DrawWalls"); it hands the wall line to the
// HUD ("HUD.DrawWallLine"), which starts the wall tool through GameLib and gives the line's
// points to the runner's mouse (RunnerMouse.DrawWallLine). The mouse then draws the line one
// segment at a time, one input step a frame: onto the segment's start (where the tool snaps to
// a free wall end or a socket), a click, on along the segment in steps of at most MOUSE_STEP
// units, a click at its end. The second click sends the segment as a wall command through the
// lockstep, as a player's; the tool stays locked until the command has run on its tick, and
// the next segment starts from the end it built. After the last segment the tool is put away.
//
// Only the machine of the castle's owner draws; the others see the commands. The drive belongs
// to a game's first ticks: a game loaded from a save made before WALL_DRIVE_TICK draws as the
// game played straight through does, while one saved after it (even while the walls were being
// drawn) goes on without the drive: the drawing is the player's hand, which a save does not keep. Every frame
// of the drive runs one tick at most, so a run in real time sends the same commands on the same ticks as one
// played flat out.

#include <cstdint>

namespace TorvaneBase
{
class Estate;
}

namespace Runner
{
// The tick after which the estate's script is asked for its walls.
constexpr uint32_t WALL_DRIVE_TICK = 5;
// The longest mouse move of one frame along a segment, in world units (a quick hand).
constexpr float MOUSE_STEP = 250.0f;
// Most points a line may have: a castle's ring is a handful; more is a script's mistake.
constexpr int MAX_WALL_POINTS = 64;

// Registers the RunnerMouse table in the scripts' globals (after the framework's Init).
void RegisterRunnerMouse();
// Arms the drive for the estate (the local player's castle) in a new game.
void StartWallDrive(TorvaneBase::Estate* pEstate);
// One frame's step of the mouse, between frames; nothing when no drive is armed.
void StepWallDrive();
// Whether the drive is armed or drawing (frames then run one tick at most).
bool IsWallDriveActive();
// Ends the drive where it stands and puts the tool away.
void StopWallDrive();
// The segments sent as wall commands, and whether the drive gave up on a refused click.
int GetWallDriveSegmentsSent();
bool HasWallDriveFailed();
} // namespace Runner
