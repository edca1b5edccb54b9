// Where the player's libraries come from and which video filters it runs: the engine's set-up
// chooses the LAV folder (by the process's bitness, remembered as "LAVVer" in the host's
// registry section "Kinovex") and composes the filter chain from "VerticalFlip" and
// "Deinterlace"; the settings page shows the folder. All of it runs on the host's main thread.
#pragma once

#include <string>

class TMMEngine;

// The host's settings of the plug-in, in registry section "Kinovex".
inline constexpr const char* kKinovexSection = "Kinovex";
inline constexpr const char* kLAVVerKey = "LAVVer";              // "64", "32", or empty
inline constexpr const char* kVerticalFlipKey = "VerticalFlip";  // integer, non-zero flips
inline constexpr const char* kDeinterlaceKey = "Deinterlace";    // boolean
inline constexpr bool kDeinterlaceDefault = true;

inline constexpr const char* kVerticalFlipFilter = "vflip";
// Deinterlaces the pictures flagged interlaced only, one picture out per picture in; the player
// passes progressive pictures around it untouched. It comes first, while the fields are still
// in their stored order (a flip would swap them).
inline constexpr const char* kDeinterlaceFilter =
    "yadif=mode=send_frame:parity=auto:deint=interlaced";

// What the folder choice consults: the folder holding "LAV" and "LAV64", and whether the
// system is a 64-bit one (LAV64 is tried first then). The host's are below; tests bring their
// own.
struct TAVLibSystem {
  std::string BaseFolder;
  bool (*IsWindows64)();
};

// The host folder of the lookup for an executable in exeDir (ending in "/"): in an installed
// tree, where exeDir is a "bin/" folder beside "lib/kinovex/", that lib/kinovex/ folder;
// otherwise exeDir itself.
std::string AVLibHostFolder(const std::string& exeDir);
// <host folder>/Tools/filters/ for the running executable.
std::string AVLibBaseFolder();
TAVLibSystem HostAVLibSystem();

// baseFolder + "LAV64/" when "LAVVer" is "64", otherwise baseFolder + "LAV/".
std::string AVLibDisplayFolder(const std::string& baseFolder = AVLibBaseFolder());

// "", "vflip", the deinterlace filter, or both joined by "," (the deinterlacer first), from the
// stored settings.
std::string VideoFilterString();

// Chooses the folder, loads the libraries into the engine's player from it (trying the other
// folder when no choice is stored yet and the first fails), stores the choice after the first
// success, logs every step at the debug level and keeps the last folder tried in FAVLibPath.
// Answers whether the last load succeeded.
bool LoadAVLib(TMMEngine& engine);
