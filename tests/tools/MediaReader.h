// Test helpers that read the generated media back through the FFmpeg libraries: the standard
// set's manifest, decoded pictures as BGRA bitmaps at any size, and decoded sound as interleaved
// floats. Used by the tools tests.
#pragma once

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "ffruntime/FFDeleters.h"
#include "tools/framecode/FrameCode.h"

namespace kvxtest {

// Opens a file and reads its stream information; nullptr when either fails.
fflink::TInputContextPtr OpenInput(const std::string& path);

using Keys = std::map<std::string, std::string>;

// One line of the manifest: the file's own keys (for damaged files) and one key set per stream.
struct ManifestEntry {
  std::string name;
  Keys file;
  std::vector<Keys> streams;
};

std::vector<ManifestEntry> ReadManifest(const std::string& path);
const ManifestEntry& FindEntry(const std::vector<ManifestEntry>& entries, const std::string& name);

std::string MediaPath(const std::string& name);

struct Bitmap {
  int width = 0;
  int height = 0;
  int stride = 0;
  std::vector<uint8_t> pixels;  // BGRA, top-down
  double time = NAN;            // a decoded picture's presentation time in seconds (NaN: none)

  static Bitmap Blank(int width, int height, uint8_t grey);
  Bitmap Flipped() const;
  // Half the width and height, each pixel the mean of four.
  Bitmap Halved() const;
  // This bitmap in the middle of a larger black area.
  Bitmap Framed(int areaWidth, int areaHeight) const;
};

// The frame code that bitmap shows (bottomUp: its rows stored last row first).
framecode::TReading Read(const Bitmap& bitmap, bool bottomUp = false);

// Decodes every picture of a video stream and hands it over as BGRA, scaled to width x height
// (0 x 0: the stream's size) with its time; returns the number of pictures.
int DecodePictures(const std::string& path, int stream, int width, int height,
                   const std::function<void(const Bitmap&)>& picture);

// Every decoded frame of a stream, counted (video and audio: frames; subtitles: packets).
int64_t CountFrames(const std::string& path, int stream);

struct Sound {
  int rate = 0;
  int channels = 0;
  int frameSize = 0;             // the codec's samples per frame
  std::vector<AVChannel> order;  // what each channel is (front left, low frequency, ...)
  std::vector<float> samples;    // interleaved
  size_t Frames() const { return channels ? samples.size() / channels : 0; }
};

Sound DecodeSound(const std::string& path, int stream);

// The presentation time in seconds of a stream's first decoded frame (for sound: of the first
// decoded sample).
double FirstFrameTime(const std::string& path, int stream);

}  // namespace kvxtest
