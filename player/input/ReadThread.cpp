// The read loop and its seek; see ReadThread.h. Everything here runs on the read thread.
#include "player/input/ReadThread.h"

#include <algorithm>

#include <chrono>
#include <cstring>
#include <cwchar>
#include <thread>

#include "ffruntime/AVCodecBinding.h"
#include "ffruntime/AVFormatBinding.h"
#include "ffruntime/AVUtilBinding.h"
#include "ffruntime/FFDecode.h"
#include "ffruntime/SDLMutexLock.h"
#include "player/queues/PacketQueue.h"
#include "player/clock/PlaybackClock.h"
#include "player/clock/AccurateSeek.h"
#include "player/base/PlaybackContext.h"
#include "player/base/SharedAccess.h"
#include "player/base/Sleep.h"
#include "rtl/Format.h"
#include "rtl/SyncObjs.h"
#include "rtl/SysUtils.h"

namespace {

constexpr int kIdleWaitMs = 10;
constexpr int kAbortPollMs = 100;
constexpr int32_t kMaxQueueBytes = 15 * 1024 * 1024;

bool HasEnoughPackets(const TPacketQueue& q, const AVStream* st, int streamIndex) {
  const bool attachedPicture = st && (st->disposition & AV_DISPOSITION_ATTACHED_PIC);
  return streamIndex < 0 || LoadShared(q.AbortRequest) || attachedPicture ||
         LoadShared(q.Count) > kReadAheadPackets;
}

bool QueuesFull(const TPlaybackState* is) {
  if (LoadShared(is->InfiniteBuffer)) return false;
  const int64_t bytes = int64_t(LoadShared(is->AudioPackets.Size)) +
                        LoadShared(is->VideoPackets.Size) + LoadShared(is->SubtitlePackets.Size);
  if (bytes > kMaxQueueBytes) return true;
  return HasEnoughPackets(is->AudioPackets, nullptr, is->AudioStreamIndex) &&
         HasEnoughPackets(is->VideoPackets, is->VideoStream, is->VideoStreamIndex) &&
         HasEnoughPackets(is->SubtitlePackets, nullptr, is->SubtitleStreamIndex);
}

// The read thread's wait on ContinueReadCond, 10 ms at most, under ContinueReadMutex: a decoder
// that runs empty signals under the same mutex, so the wake-up cannot fall between the test and
// the wait. Answers whether it waited (full answered true).
bool WaitWhile(TPlaybackState* is, bool (*full)(const TPlaybackState*)) {
  const TSDLFunctionTable& sdl = is->Context->SDL;
  TSDLMutexLock lock(sdl, is->ContinueReadMutex);
  const bool wait = full(is);
  if (wait) sdl.SDL_CondWaitTimeout(is->ContinueReadCond, is->ContinueReadMutex, kIdleWaitMs);
  return wait;
}

bool Always(const TPlaybackState*) { return true; }

// One seek request as the read thread takes it.
struct TSeekAsked {
  int64_t Target;
  int64_t Relative;
  TSeekFlags Flags;
  uint32_t Count;  // the requests made up to it
};

TSeekAsked TakeSeekRequest(TPlaybackState* is) {
  TSDLMutexLock lock(is->Context->SDL, is->ContinueReadMutex);
  return TSeekAsked{is->SeekTarget, is->SeekRelative, is->SeekFlags, is->SeekRequests};
}

// The seek taken is done: unless another was asked for since it was taken, the request is
// cleared and the done event set as one step, under the mutex the owner's seek request takes,
// so that the owner never sees the seek done while its request still stands nor the next
// request done at once. A request made meanwhile stays set for the next pass.
void EndSeekRequest(TPlaybackState* is, const TSeekAsked& asked) {
  TSDLMutexLock lock(is->Context->SDL, is->ContinueReadMutex);
  if (is->SeekRequests == asked.Count) {
    StoreShared(is->SeekRequest, 0);
    is->Context->SeekDone->SetEvent();
  }
}

bool IsAttachedPicture(const AVStream* st) {
  return st && (st->disposition & AV_DISPOSITION_ATTACHED_PIC);
}

void ClearIoError(AVFormatContext* ic, bool alsoEof) {
  if (!ic->pb) return;
  if (alsoEof) ic->pb->eof_reached = 0;
  ic->pb->error = 0;
}

class TReadLoop {
 public:
  explicit TReadLoop(TPlaybackState* is)
      : FIs(is), FContext(*is->Context), FIc(is->FormatContext) {}

  // Runs until the state closes, or until an I/O error stops reading; then idles until the
  // close. Answers the exit's result: 0, or the failure of an attached picture's copy.
  int Run() {
    int ret = 0;
    // An open armed for its start time: where the input landed is checked as after a seek.
    if (LoadShared(FIs->AccurateVideoSerial))
      FLanding.Start(true, AccurateSeekKeyframeTime(FIs, LoadShared(FIs->AccurateSeekTarget)));
    while (!LoadShared(FIs->AbortRequest)) {
      if (!Pass(&ret)) break;
    }
    if (ret < 0) return ret;
    StoreShared(FIs->PausedSeekState, pkIdle);
    *FContext.IoStartTime = INT64_MAX;
    while (!LoadShared(FIs->AbortRequest)) SleepMs(kAbortPollMs);
    return 0;
  }

 private:
  // One pass; false ends the loop (*ret < 0 for a failure that ends the thread).
  bool Pass(int* ret) {
    FollowPause();
    if (PausedNetworkInput()) {
      SleepMs(kIdleWaitMs);
      return true;
    }
    if (LoadShared(FIs->SeekRequest)) Seek();
    if (LoadShared(FIs->QueueAttachmentsRequest)) {
      if ((*ret = QueueAttachedPicture()) < 0) return false;
    }
    if (WaitWhile(FIs, QueuesFull)) return true;
    return ReadPacket();
  }

  void FollowPause() {
    const int32_t paused = LoadShared(FIs->Paused);
    if (paused == FIs->LastPaused) return;
    FIs->LastPaused = paused;
    if (paused)
      StoreShared(FIs->ReadPauseResult, ff::av_read_pause(FIc));
    else
      ff::av_read_play(FIc);
  }

  bool PausedNetworkInput() const {
    if (!LoadShared(FIs->Paused)) return false;
    if (FIc->iformat && std::strcmp(FIc->iformat->name, "rtsp") == 0) return true;
    return FIc->pb && std::wcsncmp(FIs->FileName, L"mmsh:", 5) == 0;
  }

  int QueueAttachedPicture() {
    AVStream* st = FIs->VideoStream;
    if (IsAttachedPicture(st)) {
      AVPacket copy{};
      const int ret = ff::av_packet_ref(&copy, &st->attached_pic);
      if (ret < 0) return ret;
      PacketQueuePut(&FIs->VideoPackets, &copy);
      PacketQueuePutNull(&FIs->VideoPackets, FIs->VideoStreamIndex);
    }
    StoreShared(FIs->QueueAttachmentsRequest, 0);
    return 0;
  }

  void Seek();
  void RestartQueues(int flags, int64_t target, bool accurate, bool after);
  void SeekAgain(int64_t earlier);
  bool ReadPacket();
  void RouteFailedRead(int ret);
  void ReachEnd();
  void LogEndOnce();

  TPlaybackState* const FIs;
  const TPlaybackContext& FContext;
  AVFormatContext* const FIc;
  bool FEof = false;
  TAccurateLanding FLanding;
};

void TReadLoop::Seek() {
  const TSeekAsked asked = TakeSeekRequest(FIs);
  const int64_t target = asked.Target;
  const int64_t relative = asked.Relative;
  const int flags = asked.Flags & ~(sfExact | sfAfter);
  const bool accurate =
      (FContext.Live->AccurateSeek() || (asked.Flags & sfExact)) && !(flags & AVSEEK_FLAG_BYTE);
  // An accurate seek searches the keyframe before the target, the first picture's at the least.
  const int64_t keyframe = accurate ? AccurateSeekKeyframeTime(FIs, target) : target;
  const int64_t min = relative > 0 ? target - relative + 2 : INT64_MIN;
  const int64_t max = relative < 0 ? target - relative - 2 : AccurateSeekLatest(accurate, keyframe);
  *FContext.IoStartTime = ff::av_gettime_relative();
  int ret = ff::avformat_seek_file(FIc, -1, min, keyframe, max, flags);
  if (ret < 0) {
    *FContext.IoStartTime = ff::av_gettime_relative();
    ret = ff::avformat_seek_file(FIc, -1, min, keyframe, max, flags ^ AVSEEK_FLAG_BACKWARD);
  }
  const bool video = FIs->VideoStreamIndex >= 0;
  if (ret < 0) {
    FContext.ReportError(rtl::Format("%s: error while seeking", FileNameOf(FIs).c_str()), false);
    StoreShared(FIs->PausedSeekState, pkIdle);
    if (video) FContext.FrameDecoded->SetEvent();
  } else {
    RestartQueues(flags, target, accurate, (asked.Flags & sfAfter) != 0);
  }
  // Where the seek landed is told by the video packets; without them there is nothing to check
  // (and the end of the input is no sign of a landing after the target).
  FLanding.Start(ret >= 0 && accurate && PicturesFromInput(FIs), keyframe);
  FIs->EofLogged = 0;
  FIs->ReadErrorLogged = 0;
  StoreShared(FIs->InputExhausted, 0);
  StoreShared(FIs->ReadFailing, 0);
  StoreShared(FIs->EndReported, 0);  // the new position may play to the end again
  StoreShared(FIs->SeekFramePending, 1);
  StoreShared(FIs->PicturesSinceSeek, 0);
  if (!video) *FContext.Seeking = false;
  EndSeekRequest(FIs, asked);
  StoreShared(FIs->QueueAttachmentsRequest, 1);
  FEof = false;
}

// The packet queues start a new serial after a seek that succeeded.
void TReadLoop::RestartQueues(int flags, int64_t target, bool accurate, bool after) {
  StoreShared(FIs->AudioClockState, acStale);
  if (FIs->AudioStreamIndex >= 0) {
    PacketQueueFlush(&FIs->AudioPackets);
    PacketQueueStart(&FIs->AudioPackets);
  }
  if (FIs->SubtitleStreamIndex >= 0) {
    PacketQueueFlush(&FIs->SubtitlePackets);
    PacketQueueStart(&FIs->SubtitlePackets);
  }
  if (FIs->VideoStreamIndex >= 0) {
    StoreShared(FIs->FlushConsumed, 0);
    PacketQueueFlush(&FIs->VideoPackets);
    PacketQueueStart(&FIs->VideoPackets);
    FContext.FrameDecoded->ResetEvent();
  }
  ArmAccurateSeek(FIs, accurate, target, after);
  ClockSet(&FIs->ExtClock, (flags & AVSEEK_FLAG_BYTE) ? NAN : target / 1000000.0, 0);
}

// The accurate seek landed after its target: seeks to earlier, keeping the target. At the
// input's start a seek by time is tried first, then one to its first byte (demuxers that
// search timestamps may not reach the first keyframe by time); nothing lies before that.
void TReadLoop::SeekAgain(int64_t earlier) {
  const int64_t start = FIc->start_time != AV_NOPTS_VALUE ? FIc->start_time : 0;
  const bool byBytes = earlier <= start && FLanding.StartTried();
  const int64_t target = LoadShared(FIs->AccurateSeekTarget);  // the target armed, kept
  earlier = std::max(earlier, start);
  *FContext.IoStartTime = ff::av_gettime_relative();
  const int ret = byBytes ? ff::avformat_seek_file(FIc, -1, INT64_MIN, 0, 0, AVSEEK_FLAG_BYTE)
                          : ff::avformat_seek_file(FIc, -1, INT64_MIN, earlier, earlier, 0);
  if (ret < 0 || byBytes) FLanding.Start(false, 0);
  if (ret < 0) return;
  RestartQueues(0, target, true, LoadShared(FIs->AccurateSeekAfter) != 0);
  StoreShared(FIs->InputExhausted, 0);
  FEof = false;
}

bool TReadLoop::ReadPacket() {
  AVPacket packet{};
  StoreShared(FIs->ReadingPacket, 1);
  *FContext.IoStartTime = ff::av_gettime_relative();
  const int ret = ff::av_read_frame(FIc, &packet);
  StoreShared(FIs->ReadingPacket, 0);
  if (LoadShared(FIs->AbortRequest)) {
    if (ret >= 0) ff::av_packet_unref(&packet);
    return false;
  }
  if (ret >= 0) {
    FEof = false;
    StoreShared(FIs->ReadFailing, 0);
    const int index = packet.stream_index;
    if (index == FIs->AudioStreamIndex)
      PacketQueuePut(&FIs->AudioPackets, &packet);
    else if (index == FIs->VideoStreamIndex && !IsAttachedPicture(FIs->VideoStream)) {
      const int64_t again = FLanding.Check(packet, FIs->VideoStream);
      if (again != AV_NOPTS_VALUE) {
        ff::av_packet_unref(&packet);
        SeekAgain(again);
        return true;
      }
      PacketQueuePut(&FIs->VideoPackets, &packet);
    } else if (index == FIs->SubtitleStreamIndex)
      PacketQueuePut(&FIs->SubtitlePackets, &packet);
    else
      ff::av_packet_unref(&packet);
    return true;
  }
  if (ret == AVERROR_EOF) {
    if (const int64_t again = FLanding.AtEnd(); again != AV_NOPTS_VALUE) {
      SeekAgain(again);
      return true;
    }
  }
  if (FIs->VideoStreamIndex >= 0) FContext.FrameDecoded->SetEvent();
  RouteFailedRead(ret);
  if (FIc->pb && FIc->pb->error) {
    if (FIs->Context->Settings.StopOnIoError) return false;
    ClearIoError(FIc, true);
  }
  WaitWhile(FIs, Always);
  return true;
}

void TReadLoop::LogEndOnce() {
  if (FIs->IsImageSequence || FIs->EofLogged) return;
  FIs->EofLogged = 1;
  FContext.Log(llInfo, "reach end of file: %s", FileNameOf(FIs).c_str());
}

void TReadLoop::ReachEnd() {
  if (!FEof) {
    if (FIs->VideoStreamIndex >= 0) PacketQueuePutNull(&FIs->VideoPackets, FIs->VideoStreamIndex);
    if (FIs->AudioStreamIndex >= 0) PacketQueuePutNull(&FIs->AudioPackets, FIs->AudioStreamIndex);
    if (FIs->SubtitleStreamIndex >= 0)
      PacketQueuePutNull(&FIs->SubtitlePackets, FIs->SubtitleStreamIndex);
    FEof = true;
  }
  if (LoadShared(FIs->VideoPackets.Count) <= 1 && LoadShared(FIs->AudioPackets.Count) <= 1 &&
      LoadShared(FIs->SubtitlePackets.Count) <= 1)
    StoreShared(FIs->InputExhausted, 1);
  LogEndOnce();
  ClearIoError(FIc, false);
}

void TReadLoop::RouteFailedRead(int ret) {
  if (ret == AVERROR_EOF || ret == AVERROR(EPIPE)) return ReachEnd();
  if (ret == AVERROR(EAGAIN)) {
    SleepMs(kIdleWaitMs);
    return ClearIoError(FIc, true);
  }
  if (FIc->pb && FIc->pb->error == AVERROR(EAGAIN)) {
    SleepMs(kIdleWaitMs);
    return ClearIoError(FIc, true);
  }
  if (FIc->pb && ff::avio_feof(FIc->pb)) {
    if (FIs->Context->Settings.EofOnIoEnd) {
      // The input ended inside a packet: the same end as a clean one, drain packets included,
      // so that the end of playback is noticed.
      ReachEnd();
    } else {
      ClearIoError(FIc, true);
    }
    return;
  }
  StoreShared(FIs->ReadFailing, 1);
  if (!FIs->IsImageSequence && !FIs->ReadErrorLogged) {
    FIs->ReadErrorLogged = 1;
    FContext.ReportError(
        rtl::Format("error #%d while reading file: %s", ret, FileNameOf(FIs).c_str()), false);
  }
  if (ret == -1 && FIs->Context->Settings.EofOnReadError) {
    ReachEnd();
  }
}

}  // namespace

int RunReadLoop(TPlaybackState* is) { return TReadLoop(is).Run(); }
