// The configuration document's names and the checks every reader of it applies, shared by the
// configuration manager's own reader and writer and by the setup dialog's.
#pragma once
#include "Base.h"

namespace Tolvanex {
class XML;
}

namespace Tolvanex::ConfigFile {

constexpr int kVersion = 10;
constexpr char kRoot[] = "tvz_config";
constexpr char kGeneral[] = "general";
constexpr char kVideo[] = "video";
constexpr char kScreen[] = "screen";
constexpr char kAudio[] = "audio";
constexpr char kCommentPrefix[] = "Tolvanex DAD Config file - ";
constexpr char kCredit[] = "written by the Tolvanex game kit for its players' choices";
// The dialog's own window: never saved, never made by a load (the dialog could not open again).
constexpr char kSetupScreenName[] = "TVZ Setup";
constexpr char kDefaultScreenName[] = "default";
constexpr int kDefaultDelayMs = 1;
constexpr int kMaxDelayMs = 255;
constexpr float kMaxGain = 2.0f;
// Windows larger than this are refused by every renderer; a stored size is clamped to it.
constexpr int kMaxScreenSide = 16384;
// A stored window position further out than this is no place on any desktop, unless it is one of
// SDL's two placement requests (centred, undefined) with a display index in the low bits.
constexpr int kMaxScreenPosition = 65535;
constexpr int kWindowPosCentered = 0x2FFF0000;
constexpr int kWindowPosUndefined = 0x1FFF0000;

// The element names the document must have under its root, in document order.
bool isConfiguration(XML& xml);
// Moves the cursor to `section` under the root (the root must be "tvz_config").
bool toSection(XML& xml, const char* section);
// Moves the cursor from `video` to its first `screen` child named exactly `name`; false (cursor
// unchanged) when there is none.
bool toScreen(XML& xml, const string& name);
// The comment, version and time stamp of the root (the cursor on it).
void writeHeader(XML& xml, bool withComment);

// Readers' checks: each maps a stored value onto one the kit accepts.
int delayFromStored(int stored);
int engineDriverFromStored(int stored);
int dialogDriverFromStored(int stored);
int screenModeFromStored(int stored);
int presentationFromStored(int stored);
int audioFreqFromStored(int stored);
int audioSampleFromStored(int stored);
int audioModeFromStored(int stored);
// A stored gain clamped to 0..2; `fallback` for text that is not a number.
float gainFromStored(float stored, float fallback);
// A stored window side clamped to 1..kMaxScreenSide.
int sizeFromStored(int stored);
bool isPositionUsable(int stored);

} // namespace Tolvanex::ConfigFile
