// What kvx-probe finds in one file, and its plain and JSON forms. Called by the tool's main
// thread after the player's libraries are loaded.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TProbeResult {
  std::string File;
  std::string Error;  // the error text when the file could not be opened; empty otherwise
  // The decoder component's information fields, then the duration in microseconds (-1 when
  // not known).
  int64_t FileSize = -1;
  int64_t StreamCount = -1;
  int64_t ProgramCount = -1;
  int64_t VideoStreamCount = -1;
  int64_t AudioStreamCount = -1;
  int64_t SubtitleStreamCount = -1;
  int64_t FirstVideoStream = -1;
  int64_t FirstAudioStream = -1;
  int64_t FirstSubtitleStream = -1;
  int64_t Duration = -1;
};

// Opens fileName (UTF-8) as the player does, hands it to a decoder component and closes it.
TProbeResult ProbeFile(const std::string& fileName);

// "File=<name>" and one "Name=value" line per field.
std::string FormatPlain(const TProbeResult& result);
// A JSON array with one object per file ("File", then "Error" or the fields).
std::string FormatJson(const std::vector<TProbeResult>& results);
