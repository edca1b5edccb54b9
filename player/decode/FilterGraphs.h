// The video and audio filter graphs: building them from the component's chain texts and deciding
// when a decoded frame needs a new graph. The video graph turns every picture into planar YUV
// 4:2:0 with even dimensions, applies the stream's display rotation and runs FVideoFilters; the
// audio graph converts frames to 16-bit samples (and, once the device is open, to its format) and
// runs FAudioFilters. The video graph belongs to the video decoder thread; the audio graph to the
// state, built by the read thread when the audio component opens and rebuilt by the audio decoder
// thread.
#pragma once

#include <string>

#include "player/base/PlaybackData.h"

// Instance names are this prefix followed by the filter's name.
inline constexpr const char* kFilterInstancePrefix = "player_";

// Links source to sink through the chain text (nil or empty: directly) and configures the graph.
// The chain's open ends are "in" (source) and "out" (sink). The FFmpeg result.
int ConnectGraph(AVFilterGraph* graph, const char* chain, AVFilterContext* source,
                 AVFilterContext* sink);
// Creates a filter feeding *last and makes it the new last filter: filters run in the reverse
// order of their insertion. 0 or the negative FFmpeg result.
int InsertFilter(AVFilterGraph* graph, AVFilterContext** last, const char* name, const char* args);

// The stream's display rotation, clockwise degrees as text ("90", "180", "270", "45", ...),
// taken from its display matrix, else from a "rotate" tag; empty when there is none or the tag
// is no plain number.
std::string StreamRotation(const AVStream* stream);

// Builds the video graph for frame (the first picture of the new configuration) into graph:
// buffer source, the chain, the rotation filters, crop to even size, sink (YUV 4:2:0).
int ConfigureVideoFilters(AVFilterGraph* graph, TPlaybackState* is, const AVFrame* frame,
                          const std::string& chain);
// Builds the state's audio graph for AudioFilterSource; with forceOutputFormat the sink only
// accepts AudioTarget's layout, channel count and rate. A failure frees the graph.
int ConfigureAudioFilters(TPlaybackState* is, const std::string& chain, bool forceOutputFormat);

// What the current video graph was built for (the video decoder thread's record of it).
struct TVideoGraphConfig {
  static constexpr int kNoFormat = -2;
  int Width = 0;
  int Height = 0;
  int Format = kNoFormat;
  int Serial = -1;
  std::string Filters;
  // Taken from the sink's input after a build: the pictures' time base, frame rate and geometry
  // (rounded down to even numbers).
  AVRational TimeBase{0, 1};
  AVRational FrameRate{0, 1};
  int PictureWidth = 0;
  int PictureHeight = 0;
  int PictureFormat = -1;

  bool IsFirst() const { return Format == kNoFormat && Serial == -1; }
};

// Whether frame (decoded at serial) needs a new video graph.
bool VideoGraphNeedsRebuild(const TPlaybackContext& context, const TVideoGraphConfig& config,
                            const AVFrame* frame, int serial);
// Logs the change (not for the first build), builds a new graph with FVideoFilters (without a
// leading deinterlacer, which the deinterlacing stage runs) and, when that
// succeeds, frees the old one in *graph and replaces it and the configuration. The FFmpeg result;
// on failure *graph and the configuration are left as they were.
int RebuildVideoGraph(TPlaybackState* is, AVFilterGraph** graph, TVideoGraphConfig* config,
                      const AVFrame* frame, int serial);

// A dictionary's entries as "key=value:key=value" (empty without any).
std::string OptionsText(const AVDictionary* options);

// FFmpeg's name of a pixel format, "none" for one without a name.
const char* PixelFormatName(int format);
// FFmpeg's name of a sample format, "none" for one without a name.
const char* SampleFormatName(int format);

// The frame's channel layout when it matches its channel count, else 0.
int64_t FrameChannelLayout(const AVFrame* frame);
// Whether an audio frame (decoded at serial) needs a new audio graph; lastSerial is the serial
// of the last build.
bool AudioGraphNeedsRebuild(const TPlaybackState* is, const AVFrame* frame, int lastSerial,
                            int serial);
// Logs the change, takes the frame's format into AudioFilterSource, remembers serial in
// *lastSerial and builds the audio graph with FAudioFilters and the device format forced.
int RebuildAudioGraph(TPlaybackState* is, const AVFrame* frame, int* lastSerial, int serial);
