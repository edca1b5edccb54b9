// Deinterlacing of interlaced pictures only, on their way into the video graph. The chain's
// deinterlacer (yadif, bwdif and their kind) builds each picture from its neighbours, so it
// gives a picture out only when the next one has come in. Run inside the video graph it would
// hold every picture back by one: the first picture of an open or a seek, a frame step and the
// last picture would wait for a picture that may never come. So it runs in a small graph of its
// own ahead of the video graph, and only interlaced pictures enter it: a progressive picture
// passes on at once and untouched (after the pictures the deinterlacer still holds, so that the
// order stays). Pictures leave with the size, format and time base they came in with; a size the
// deinterlacer refuses (yadif: fewer than 3 lines or columns) passes as decoded, said once in the
// log. The video decoder thread owns one stage and calls it for every decoded picture.
#pragma once

#include <functional>
#include <string>

#include "ffruntime/FFDeleters.h"

struct TPlaybackContext;

// A chain text split into its leading deinterlacer (empty when the chain does not start with
// one) and the rest, which the video graph runs.
struct TChainParts {
  std::string Deinterlacer;
  std::string Rest;
};
TChainParts SplitDeinterlacer(const std::string& chain);

// Whether a field order is one of an interlaced stream.
bool FieldOrderIsInterlaced(AVFieldOrder order);
// A picture that is not flagged interlaced takes the flags from the stream's field order when
// that order is an interlaced one (the codecs whose pictures do not say it themselves).
void TakeStreamFieldOrder(AVFrame* frame, AVFieldOrder order);

// Takes one picture leaving the stage; the stage releases it afterwards. A negative result stops
// the stage's pass and is handed back.
using TPictureSink = std::function<int(AVFrame*)>;

class TDeinterlaceStage {
 public:
  explicit TDeinterlaceStage(const TPlaybackContext& context);

  // The deinterlacer's chain text (empty: pictures pass unchanged). A new text drops the
  // deinterlacer and the picture it holds.
  void SetFilter(const std::string& text);

  // Passes frame (of packet serial serial, stamped in timeBase) on to sink: an interlaced one
  // through the deinterlacer, which may give out the one before it instead; a progressive one
  // at once, after the pictures the deinterlacer still held. A new serial (a seek) drops a held
  // picture of the old position. frame is left empty. 0, or the first negative result.
  int Push(AVFrame* frame, AVRational timeBase, int serial, const TPictureSink& sink);
  // The end of the stream at serial: the held picture is passed on (one of an older serial is
  // dropped). 0 or the first negative result.
  int Flush(int serial, const TPictureSink& sink);
  // Whether the deinterlacer holds a picture back.
  bool Holding() const { return FHeld > 0; }

 private:
  bool Fits(const AVFrame* frame, AVRational timeBase) const;
  // Builds the deinterlacer for pictures like frame; FGraph stays empty when that fails (left
  // out for this geometry when the deinterlacer refuses it).
  void Build(const AVFrame* frame, AVRational timeBase);
  int Drain(const TPictureSink& sink);
  int Finish(const TPictureSink& sink);
  int PassOn(AVFrame* frame, const TPictureSink& sink);
  void Drop();

  const TPlaybackContext& FContext;  // for its log
  std::string FText;
  TFilterGraphPtr FGraph;
  AVFilterContext* FSource = nullptr;
  AVFilterContext* FSink = nullptr;
  TFramePtr FOutput;
  // What the graph (or the failed try to build one) was made for, and the serial of the
  // pictures it holds.
  int FWidth = 0;
  int FHeight = 0;
  int FFormat = -1;
  int FSerial = -1;
  AVRational FTimeBase{0, 1};
  bool FLeftOut = false;  // the deinterlacer refused this geometry: pictures pass unchanged
  int FHeld = 0;          // pictures in the deinterlacer not given out yet
};
