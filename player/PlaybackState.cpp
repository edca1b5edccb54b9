// Playback state and decoder record set-up and teardown; see PlaybackState.h.
#include "player/PlaybackState.h"

#include <cstring>
#include <utility>

#include "ffruntime/AVCodecBinding.h"
#include "ffruntime/AVUtilBinding.h"
#include "ffruntime/SwScaleBinding.h"
#include "player/queues/FrameQueue.h"
#include "player/base/HeapTuning.h"
#include "player/queues/PacketQueue.h"
#include "player/decode/PictureIndex.h"
#include "player/output/PictureRing.h"
#include "player/clock/PlaybackClock.h"
#include "player/base/SharedAccess.h"
#include "rtl/Format.h"

namespace {

// Builds and dismantles the record that the playback threads share for one opened file. Creation
// refuses bad input before allocating, then fills the zeroed record step by step; a failure while
// the queues and locks are made goes through the same close and release as a normal stop. Closing
// ends the read thread before it destroys what that thread uses, and releasing comes last because
// closing still calls SDL through the context. The decoder functions reset a stream's decoding
// record and drop its packet.
constexpr int kPictureQueueSize = 3;
constexpr int kSubpictureQueueSize = 16;
constexpr int kSampleQueueSize = 9;

// Stops at the first queue that fails; the later ones then stay zero-filled, and the caller tears
// everything down.
bool InitFrameQueues(TPlaybackState* is) {
  const TPlaybackContext* c = is->Context;
  return FrameQueueInit(c, &is->PictureQueue, &is->VideoPackets, kPictureQueueSize, 1) >= 0 &&
         FrameQueueInit(c, &is->SubpictureQueue, &is->SubtitlePackets, kSubpictureQueueSize, 0) >=
             0 &&
         FrameQueueInit(c, &is->SampleQueue, &is->AudioPackets, kSampleQueueSize, 1) >= 0;
}

void InitClocks(TPlaybackState* is) {
  ClockInit(&is->VidClock, &is->VideoPackets.Serial);
  ClockInit(&is->AudClock, &is->AudioPackets.Serial);
  // This clock follows its own serial, so the staleness check in ClockGet can never fail for it,
  // while the other two read as NaN once their packet queue moves to a new serial.
  ClockInit(&is->ExtClock, &is->ExtClock.Serial);
}

}  // namespace

TPlaybackState* PlaybackStateCreate(TCustomPlayer* player, TPlaybackContext context,
                                    const std::wstring& fileName, bool paused,
                                    bool synchronousOpen) {
  if (!context.SDL.IsComplete()) {
    context.ReportError("SDL not loaded.", true);
    return nullptr;
  }
  // The array must also hold the terminator: with 1024 elements, 1023 characters pass and 1024 are
  // refused.
  if (fileName.size() >= static_cast<size_t>(kFileNameChars)) {
    context.ReportError(rtl::Format("File name too long: %zu characters, at most %d.",
                                    fileName.size(), kFileNameChars - 1),
                        true);
    return nullptr;
  }
  TuneHeapForPlayback();
  auto* is = static_cast<TPlaybackState*>(ff::av_mallocz(sizeof(TPlaybackState)));
  if (!is) {
    context.ReportError("av_mallocz() failed.", true);
    return nullptr;
  }
  is->Owner = player;
  // The parameter is moved from here on, so everything below must go through is->Context; the
  // error reports above still use the parameter.
  is->Context = new TPlaybackContext(std::move(context));
  const TPlaybackSettings& settings = is->Context->Settings;
  if (paused) is->Paused = is->PausedOpenFrames = 1;
  std::wmemcpy(is->FileName, fileName.c_str(), fileName.size() + 1);
  is->InputFormat = settings.InputFormat;
  is->XLeft = is->YTop = 0;
  // Queues are initialised before anything can fail, so that closing a partial state is safe.
  PacketQueueInit(is->Context, &is->VideoPackets);
  PacketQueueInit(is->Context, &is->AudioPackets);
  PacketQueueInit(is->Context, &is->SubtitlePackets);
  is->ContinueReadCond = is->Context->SDL.SDL_CreateCond();
  is->ContinueReadMutex = is->Context->SDL.SDL_CreateMutex();
  // No result of PacketQueueInit is looked at, so a failed packet queue is recognised by its
  // missing mutex.
  if (!InitFrameQueues(is) || !is->VideoPackets.Mutex || !is->AudioPackets.Mutex ||
      !is->SubtitlePackets.Mutex || !is->ContinueReadCond || !is->ContinueReadMutex) {
    PlaybackStateFree(is);
    return nullptr;
  }
  InitClocks(is);
  // Opened in pause, the clocks stand still as after a pause: running, they would count the time
  // spent paused, and the resume would jump by it (an external master clock takes the pictures
  // and the sound there).
  if (paused) is->AudClock.Paused = is->VidClock.Paused = is->ExtClock.Paused = 1;
  is->PictureRing = new TPictureRing(settings.PictureRingBytes);
  is->AudioClockSerial = -1;
  is->SyncType = is->Context->Live->SyncType();
  // Has to follow InitClocks, which resets the speed to 1.0. A plain store is enough, as the clock
  // still holds NaN and has no position to re-anchor.
  is->ExtClock.Speed = is->Context->Live->PlaybackSpeed();
  is->SynchronousOpen = synchronousOpen ? 1 : 0;
  is->OpenInCaller = settings.OpenInCaller ? 1 : 0;
  is->DefaultWidth = settings.DefaultWidth;
  is->DefaultHeight = settings.DefaultHeight;
  return is;
}

void PlaybackStateClose(TPlaybackState* is) {
  const TSDLFunctionTable& sdl = is->Context->SDL;
  // Raised before the wait, so that the read thread can see it and end; waiting first could block
  // for ever.
  StoreShared(is->AbortRequest, 1);
  if (is->ReadThread) sdl.SDL_WaitThread(is->ReadThread, nullptr);
  // Handles and pointers are cleared as they are released, so a later close does not release them
  // twice.
  is->ReadThread = nullptr;
  PacketQueueDestroy(&is->VideoPackets);
  PacketQueueDestroy(&is->AudioPackets);
  PacketQueueDestroy(&is->SubtitlePackets);
  FrameQueueDestroy(&is->PictureQueue);
  FrameQueueDestroy(&is->SampleQueue);
  FrameQueueDestroy(&is->SubpictureQueue);
  if (is->ContinueReadCond) sdl.SDL_DestroyCond(is->ContinueReadCond);
  is->ContinueReadCond = nullptr;
  if (is->ContinueReadMutex) sdl.SDL_DestroyMutex(is->ContinueReadMutex);
  is->ContinueReadMutex = nullptr;
  ff::sws_freeContext(is->ScaleContext);
  is->ScaleContext = nullptr;
  delete is->PictureRing;
  is->PictureRing = nullptr;
  delete is->PictureIndex;
  is->PictureIndex = nullptr;
  ReturnFreedHeap();
}

void PlaybackStateFree(TPlaybackState* is) {
  if (!is) return;
  PlaybackStateClose(is);
  PlaybackStateRelease(is);
}

void PlaybackStateRelease(TPlaybackState* is) {
  // The context was made with new and the record by av_mallocz, so each needs its own way of
  // freeing. The context goes first, since its pointer lies in the record.
  delete is->Context;
  ff::av_free(is);
}

void DecoderInit(TStreamDecoder* d, AVCodecContext* codecContext, TPacketQueue* queue,
                 SDL_cond* emptyQueueCond) {
  // Overwrites the whole record without releasing anything, so a packet still held must be dropped
  // with DecoderDestroy beforehand.
  std::memset(d, 0, sizeof(*d));
  d->CodecContext = codecContext;
  d->Queue = queue;
  d->EmptyQueueCond = emptyQueueCond;
  // Zero is a valid timestamp, so an unknown start needs this explicit marker after the clearing.
  d->StartPts = AV_NOPTS_VALUE;
  d->DecodeTimeDelay = -1;
}

// Releases just the packet reference; the codec context, queue and condition were handed in by the
// caller and are left untouched.
void DecoderDestroy(TStreamDecoder* d) { ff::av_packet_unref(&d->Packet); }
