// The watch that ends a playback with nothing more to play; see InputWatch.h. Play thread.
#include "player/input/InputWatch.h"

#include <cmath>

#include "ffruntime/AVUtilBinding.h"
#include "player/base/PlaybackContext.h"
#include "player/base/PlaybackData.h"
#include "player/base/SharedAccess.h"
#include "rtl/Format.h"

TInputVerdict JudgeInput(const TInputFacts& facts, TInputWatch& watch) {
  if (!facts.Watching || (!facts.AtEnd && !facts.ReadFailing)) {
    watch.Armed = false;
    return ivPlaying;
  }
  if (!watch.Armed || facts.PicturesShown != watch.PicturesShown ||
      facts.PictureTime != watch.PictureTime || facts.Position != watch.Position) {
    watch.Armed = true;
    watch.PicturesShown = facts.PicturesShown;
    watch.PictureTime = facts.PictureTime;
    watch.Position = facts.Position;
    watch.Since = facts.Now;
    return ivPlaying;
  }
  if (facts.Now - watch.Since < kNothingPlayableMicroseconds) return ivPlaying;
  if (facts.ReadFailing) return ivReadsFailing;
  return facts.Played ? ivEnded : ivNothingPlayed;
}

namespace {

// Nothing more comes from the input: its end was read, or all that plays is a cover picture
// (the sound could not be opened), which the read thread never reads past.
bool InputAtEnd(const TPlaybackState* is) {
  if (LoadShared(is->InputExhausted)) return true;
  const AVStream* video = LoadShared(is->VideoStream);
  return video && (video->disposition & AV_DISPOSITION_ATTACHED_PIC) &&
         !LoadShared(is->AudioStream) && LoadShared(is->VideoPackets.Count) == 0;
}

// True when the input has a sound stream that is not playing (no sound device could be opened).
bool SoundLeftOut(const TPlaybackState* is) {
  const AVFormatContext* ic = is->FormatContext;
  if (!ic || LoadShared(is->AudioStream)) return false;
  for (unsigned i = 0; i < ic->nb_streams; ++i)
    if (ic->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) return true;
  return false;
}

}  // namespace

bool WatchInput(TPlaybackState* is, int64_t lastPosition, TInputWatch& watch) {
  const TPlaybackContext& context = *is->Context;
  const int64_t shown = context.Statistics->Read().PicturesShown;
  if (watch.State != is) {
    watch = TInputWatch{};
    watch.State = is;
    watch.ShownAtStart = shown;
  }
  const int64_t position = lastPosition == AV_NOPTS_VALUE ? -1 : lastPosition;
  const bool pictureUp = LoadShared(is->PictureShown) != 0;
  const double pts = LoadShared(is->ShownPicturePts);
  const int64_t pictureTime = pictureUp && std::isfinite(pts) ? std::llround(pts * 1e6) : -1;
  // Played: a picture on screen (or one that would be, without a display), or sound decoded for
  // the device; an end report's position is no sign of either.
  const bool played = shown > watch.ShownAtStart || pictureUp ||
                      (LoadShared(is->AudioStream) && LoadShared(is->AudioClockState) == acValid);
  // An end reported with nothing played is no end: the watch goes on, and says why.
  const TInputFacts facts{!LoadShared(is->Paused) && !LoadShared(is->SeekRequest) &&
                              (!LoadShared(is->EndReported) || !played),
                          InputAtEnd(is),
                          LoadShared(is->ReadFailing) != 0,
                          shown,
                          pictureTime,
                          position,
                          played,
                          ff::av_gettime_relative()};
  const int seconds = static_cast<int>(kNothingPlayableMicroseconds / 1000000);
  switch (JudgeInput(facts, watch)) {
    case ivPlaying:
      return true;
    case ivEnded:
      if (ReplaceShared(is->EndReported, 0, 1)) {
        context.Log(llInfo, "%s: nothing more played for %d s after the end of its data: the end",
                    FileNameOf(is).c_str(), seconds);
        context.Events->PlayStateChanged(psEnd);
      }
      return true;
    case ivNothingPlayed: {
      const char* why = SoundLeftOut(is)
                            ? "no picture could be shown, and its sound needs a sound device that "
                              "could not be opened (choose another audio driver)"
                            : "no picture could be shown and no sound played up to the end of its "
                              "data (damaged, or cut short after its header)";
      context.ReportError(rtl::Format("%s: nothing to play: %s", FileNameOf(is).c_str(), why),
                          true);
      return false;
    }
    case ivReadsFailing:
      context.ReportError(rtl::Format("%s: reading the file fails: nothing played for %d s",
                                      FileNameOf(is).c_str(), seconds),
                          true);
      return false;
  }
  return true;
}
