// Stream open, open input, stream component open and close, the interrupt callback; see
// StreamOpen.h. StreamOpen runs on the caller's thread; OpenInput on the read thread (or the
// caller); the component functions on the thread that opens the input (open) and on the read
// thread's exit (close); the interrupt callback on whichever thread is inside libavformat.
#include "player/StreamOpen.h"

#include <cinttypes>
#include <cmath>
#include <chrono>
#include <cstring>
#include <thread>

extern "C" {
#include <libavutil/channel_layout.h>
}

#include "ffruntime/AVCodecBinding.h"
#include "ffruntime/AVFilterBinding.h"
#include "ffruntime/AVFormatBinding.h"
#include "ffruntime/FFLog.h"
#include "ffruntime/AVUtilBinding.h"
#include "ffruntime/FFDecode.h"
#include "ffruntime/FFHelpers.h"
#include "ffruntime/FFUtils.h"
#include "ffruntime/UnicodeProtocol.h"
#include "player/clock/AccurateSeek.h"
#include "player/decode/AudioDecoderThread.h"
#include "player/output/AudioOutput.h"
#include "player/output/SoundDevice.h"
#include "player/decode/FilterGraphs.h"
#include "player/decode/FrameDecoding.h"
#include "player/queues/FrameQueue.h"
#include "player/queues/PacketQueue.h"
#include "player/decode/PictureIndex.h"
#include "player/clock/PlaybackClock.h"
#include "player/PlaybackState.h"
#include "player/PlayerThreads.h"
#include "player/input/ReadThread.h"
#include "player/ROZorada.h"
#include "player/base/SharedAccess.h"
#include "player/decode/StreamCodec.h"
#include "player/input/VideoDecoderThread.h"
#include "player/output/VideoSurface.h"
#include "rtl/Exception.h"
#include "rtl/SysUtils.h"

namespace {

constexpr int kOpenWaitSliceMs = 10;
// A local file opens within tens of milliseconds: the first part of the wait looks more often.
constexpr int kOpenQuickWaitMs = 200;
constexpr int kOpenQuickSliceMs = 1;
constexpr const char* kScanAllPmts = "scan_all_pmts";
// What the audio open answers when the sound device would not open (no sound device, or the
// driver named cannot be used): a reason of its own for an input with nothing else to play.
constexpr int kAudioDeviceRefused = AVERROR(ENODEV);
// How long a failed read thread pauses after posting its quit request (the read loop's idle wait).
constexpr int kExitQuitWaitMs = 10;

// Gives "" instead of null for a missing context, format or name, so callers can pass the result
// straight to strcmp.
const char* InputFormatName(const AVFormatContext* ic) {
  return ic && ic->iformat && ic->iformat->name ? ic->iformat->name : "";
}

// Compares whole names only. A demuxer whose name is a comma-separated list, such as
// "mov,mp4,m4a", would not match "mov" here.
bool IsOneOf(const char* name, std::initializer_list<const char*> names) {
  for (const char* candidate : names)
    if (std::strcmp(name, candidate) == 0) return true;
  return false;
}

// An id that has no descriptor counts as not bitmap, so an unknown subtitle codec is turned down
// along with the text ones.
bool IsBitmapSubtitle(AVCodecID id) {
  const AVCodecDescriptor* descriptor = ff::avcodec_descriptor_get(id);
  return descriptor && (descriptor->props & AV_CODEC_PROP_BITMAP_SUB);
}

// The first key left in a dictionary after an open took what it knows, or nil.
const char* FirstLeftover(AVDictionary* dictionary) {
  // An empty key with AV_DICT_IGNORE_SUFFIX matches every entry, so this returns the first one.
  // The key belongs to the dictionary and must be used before the dictionary is freed.
  const AVDictionaryEntry* entry = ff::av_dict_get(dictionary, "", nullptr, AV_DICT_IGNORE_SUFFIX);
  return entry ? entry->key : nullptr;
}

void LogUnusedFormatOptions(TCustomPlayer* player, AVDictionary* options) {
  const AVDictionaryEntry* entry = nullptr;
  // Passing the previous entry back in continues the walk; a null entry would restart it at the
  // beginning.
  while ((entry = ff::av_dict_get(options, "", entry, AV_DICT_IGNORE_SUFFIX)))
    player->Log(llError, "Option %s not found, ignored.", entry->key);
}

// Waits, servicing the main thread when called there, until the open status leaves value.
void WaitWhileOpenStatus(TPlaybackState* is, TOpenStatus value) {
  // Reads the status through LoadShared because the read thread changes it while this thread
  // waits.
  const auto left = [is, value] { return LoadShared(is->OpenStatus) != value; };
  // Two phases: up to 200 ms in 1 ms slices, then without limit in 10 ms slices. An open that
  // takes 30 ms is noticed about 1 ms after it finishes, and one that takes 5 s is noticed within
  // about 10 ms.
  if (WaitServicingMainThread(left, kOpenQuickWaitMs, kOpenQuickSliceMs)) return;
  WaitServicingMainThread(left, kWaitForever, kOpenWaitSliceMs);
}

// Picks the streams; a text subtitle stream is never chosen.
void ChooseStreams(const TPlaybackSettings& settings, AVFormatContext* ic,
                   int choice[AVMEDIA_TYPE_NB]) {
  const int* wanted = settings.WantedStream;
  if (!settings.DisableVideo)
    choice[AVMEDIA_TYPE_VIDEO] =
        ff::av_find_best_stream(ic, AVMEDIA_TYPE_VIDEO, wanted[AVMEDIA_TYPE_VIDEO], -1, nullptr, 0);
  if (!settings.DisableAudio)
    choice[AVMEDIA_TYPE_AUDIO] = ff::av_find_best_stream(
        ic, AVMEDIA_TYPE_AUDIO, wanted[AVMEDIA_TYPE_AUDIO], choice[AVMEDIA_TYPE_VIDEO], nullptr, 0);
  if (!settings.DisableVideo && !settings.DisableSubtitle) {
    const int related =
        choice[AVMEDIA_TYPE_AUDIO] >= 0 ? choice[AVMEDIA_TYPE_AUDIO] : choice[AVMEDIA_TYPE_VIDEO];
    const int subtitle = ff::av_find_best_stream(
        ic, AVMEDIA_TYPE_SUBTITLE, wanted[AVMEDIA_TYPE_SUBTITLE], related, nullptr, 0);
    choice[AVMEDIA_TYPE_SUBTITLE] =
        subtitle >= 0 && IsBitmapSubtitle(ic->streams[subtitle]->codecpar->codec_id) ? subtitle
                                                                                     : -1;
  }
  for (int type = 0; type < AVMEDIA_TYPE_NB; ++type)
    if (choice[type] < 0) choice[type] = -1;
}

// The start time lands exactly, as a seek asked for while playing does: the input goes to the
// keyframe before it and the decoders, armed for the streams just opened, drop what lies before
// it (the read loop then checks where the input landed). Made once the streams are open.
void SeekToStartTime(TPlaybackState* is, AVFormatContext* ic) {
  const int64_t startTime = is->Context->Settings.StartTime;
  if (startTime == AV_NOPTS_VALUE) return;
  int64_t timestamp = startTime;
  if (ic->start_time != AV_NOPTS_VALUE) timestamp += ic->start_time;
  const int64_t keyframe = AccurateSeekKeyframeTime(is, timestamp);
  *is->Context->IoStartTime = ff::av_gettime_relative();
  if (ff::avformat_seek_file(ic, -1, INT64_MIN, keyframe, AccurateSeekLatest(true, keyframe), 0) <
      0)
    is->Context->Log(llWarning, "%s: could not seek to position %0.3f", FileNameOf(is).c_str(),
                     timestamp / 1000000.0);
  ArmAccurateSeek(is, true, timestamp);
}

// The stream information phase; 0 or -1 after the report.
int FindStreamInfo(TCustomPlayer* player, TPlaybackState* is, AVFormatContext* ic) {
  const unsigned streamCount = ic->nb_streams;
  AVDictionary** options = nullptr;
  try {
    options = FindStreamInfoOptions(ic, player->FOptions->CodecOptions);
  } catch (const rtl::Exception& e) {
    player->ReportError(e.Message(), true);
    return -1;
  }
  player->FIoStartTime = ff::av_gettime_relative();
  const int ret = ff::avformat_find_stream_info(ic, options);
  FreeStreamInfoOptions(options, streamCount);
  if (ret < 0) {
    player->ReportError(rtl::Format("%s: could not find codec parameters", FileNameOf(is).c_str()),
                        true);
    return -1;
  }
  return 0;
}

// avformat_open_input with the scan_all_pmts default; 0 or -1 after the report.
int OpenFormat(TCustomPlayer* player, TPlaybackState* is, AVFormatContext** ic) {
  AVDictionary** formatOptions = &player->FOptions->FormatOptions;
  const bool scanAdded =
      !ff::av_dict_get(*formatOptions, kScanAllPmts, nullptr, AV_DICT_MATCH_CASE);
  if (scanAdded) ff::av_dict_set(formatOptions, kScanAllPmts, "1", AV_DICT_DONT_OVERWRITE);
  int ret;
  TakeLastFFmpegError();  // an earlier call's reason is not this one's
  try {
    const char* url = FileNameToURL(is->FileName);
    player->FIoStartTime = ff::av_gettime_relative();
    ret = UnicodeOpenInput(ic, url, is->InputFormat, formatOptions);
  } catch (const rtl::Exception& e) {
    ret = AVERROR(EINVAL);
    ff::avformat_free_context(*ic);
    *ic = nullptr;
  }
  if (ret < 0) {
    // The demuxer's own complaint ("moov atom not found") says more than the code's text.
    const std::string reason = TakeLastFFmpegError();
    // A pipe named as a file: the protocol's reason names the file and says what to do.
    if (ret == kNotAFileResult && !reason.empty())
      player->ReportError(reason, true);
    else
      player->ReportError(
          ErrorText(FileNameOf(is), ret) + (reason.empty() ? "" : " (" + reason + ")"), true);
    return -1;
  }
  if (scanAdded) ff::av_dict_set(formatOptions, kScanAllPmts, nullptr, AV_DICT_MATCH_CASE);
  LogUnusedFormatOptions(player, *formatOptions);
  return 0;
}

void TakeInputFacts(TPlaybackState* is, AVFormatContext* ic) {
  const bool discontinuous = ic->iformat->flags & AVFMT_TS_DISCONT;
  const int seekByBytes = is->Context->Settings.SeekByBytes;
  is->SeekByBytes = seekByBytes >= 0
                        ? seekByBytes > 0
                        : discontinuous && std::strcmp(InputFormatName(ic), "ogg") != 0;
  is->MaxFrameDuration = discontinuous ? 10.0 : 3600.0;
  is->IsImageSequence = std::strcmp(InputFormatName(ic), "image2") == 0;
  is->IsCaptureDevice = IsOneOf(InputFormatName(ic), {"vfwcap", "vfwcapture", "dshow"});
  if (ic->start_time != AV_NOPTS_VALUE) is->StartTime = ic->start_time;
  is->Duration = ic->duration != AV_NOPTS_VALUE ? ic->duration : -1;
}

// The first part of the read thread's exit, for an open input that fails in the caller.
void FailInCaller(TCustomPlayer* player, TPlaybackState* is) { ReadThreadExit(player, is, -1); }

void OpenDefaultWindowSize(TPlaybackState* is, AVFormatContext* ic, int videoIndex) {
  if (videoIndex < 0) return;
  AVStream* st = ic->streams[videoIndex];
  if (st->codecpar->width <= 0) return;
  const AVRational sar = ff::av_guess_sample_aspect_ratio(ic, st, nullptr);
  SetDefaultWindowSize(is, st->codecpar->width, st->codecpar->height, sar);
}

// Steps 2 to 8 of a stream component's open for the codec: the decoder chosen and opened.
AVCodecContext* OpenCodec(TCustomPlayer* player, const TPlaybackSettings& settings,
                          AVFormatContext* ic, AVStream* st, int* ret) {
  const AVCodecParameters* par = st->codecpar;
  std::string name;
  if (par->codec_type == AVMEDIA_TYPE_VIDEO) name = settings.VideoCodecName;
  if (par->codec_type == AVMEDIA_TYPE_AUDIO) name = settings.AudioCodecName;
  if (par->codec_type == AVMEDIA_TYPE_SUBTITLE) name = settings.SubtitleCodecName;
  const AVCodec* codec = name.empty() ? ff::avcodec_find_decoder(par->codec_id)
                                      : ff::avcodec_find_decoder_by_name(name.c_str());
  *ret = -1;
  if (!codec) {
    if (!name.empty())
      player->ReportError(rtl::Format("No codec could be found with name \"%s\"", name.c_str()),
                          false);
    else
      player->ReportError(rtl::Format("No codec could be found with id %d", par->codec_id), false);
    return nullptr;
  }
  TCodecContextPtr avctx(ff::avcodec_alloc_context3(codec));
  if (!avctx || ff::avcodec_parameters_to_context(avctx.get(), par) < 0) {
    player->ReportError("avcodec_open2() failed.", false);
    return nullptr;
  }
  avctx->pkt_timebase = st->time_base;
  avctx->codec_id = codec->id;
  int lowres = settings.Lowres;
  if (lowres > codec->max_lowres) {
    player->Log(llWarning, "The maximum value for lowres supported by the decoder is %d",
                codec->max_lowres);
    lowres = codec->max_lowres;
  }
  avctx->lowres = lowres;
  if (settings.Fast) avctx->flags2 |= AV_CODEC_FLAG2_FAST;
  AVDictionary* opts = nullptr;
  try {
    opts = FilterCodecOptions(player->FOptions->CodecOptions, codec->id, ic, st, codec);
  } catch (const rtl::Exception& e) {
    player->ReportError(e.Message(), false);
    return nullptr;
  }
  if (!ff::av_dict_get(opts, "threads", nullptr, 0)) ff::av_dict_set(&opts, "threads", "auto", 0);
  if (lowres) ff::av_dict_set_int(&opts, "lowres", lowres, 0);
  *ret = ff::avcodec_open2(avctx.get(), codec, &opts);
  if (*ret < 0) {
    player->ReportError("avcodec_open2() failed.", false);
  } else if (const char* left = FirstLeftover(opts)) {
    player->ReportError(rtl::Format("Option %s not found.", left), false);
    *ret = AVERROR_OPTION_NOT_FOUND;
  }
  ff::av_dict_free(&opts);
  return *ret < 0 ? nullptr : avctx.release();
}

// The audio device's format from the decoder or the audio graph; then the device. The device
// buffer size, or negative (kAudioDeviceRefused when the device would not open).
int OpenAudioOutput(TPlaybackState* is, AVCodecContext* avctx) {
  int rate, channels;
  int64_t layout;
  if (is->Context->Settings.NoAudioFilters) {
    rate = avctx->sample_rate;
    channels = avctx->ch_layout.nb_channels;
    layout = avctx->ch_layout.order == AV_CHANNEL_ORDER_NATIVE ? avctx->ch_layout.u.mask : 0;
  } else {
    TAudioParams& source = is->AudioFilterSource;
    source.Freq = avctx->sample_rate;
    source.Channels = avctx->ch_layout.nb_channels;
    source.ChannelLayout = ValidChannelLayout(
        source.Channels,
        avctx->ch_layout.order == AV_CHANNEL_ORDER_NATIVE ? avctx->ch_layout.u.mask : 0);
    source.Fmt = avctx->sample_fmt;
    const int ret = ConfigureAudioFilters(is, is->Context->Live->AudioFilters(), false);
    if (ret < 0) return ret;
    const AVFilterLink* link = is->OutAudioFilter->inputs[0];
    rate = link->sample_rate;
    channels = link->ch_layout.nb_channels;
    layout = link->ch_layout.order == AV_CHANNEL_ORDER_NATIVE ? link->ch_layout.u.mask : 0;
  }
  const int opened = AudioOpen(is, layout, channels, rate, &is->AudioTarget);
  return opened < 0 ? kAudioDeviceRefused : opened;
}

void StartAudioComponent(TPlaybackState* is, AVFormatContext* ic, AVStream* st,
                         AVCodecContext* avctx, int index, int hwBufferSize) {
  is->AudioHwBufSize = hwBufferSize;
  is->AudioSource = is->AudioTarget;
  is->AudioBufferSize = 0;
  is->AudioBufferIndex = 0;
  is->AudioDiffAvgCoef = std::exp(std::log10(0.01) / 20);
  is->AudioDiffAvgCount = 0;
  is->AudioDiffThreshold = static_cast<double>(hwBufferSize) / is->AudioTarget.BytesPerSec;
  StoreShared(is->AudioDuration,
              st->duration != AV_NOPTS_VALUE
                  ? ff::av_rescale_q(st->duration, st->time_base, AVRational{1, 1000000})
                  : int64_t{-1});
  PacketQueueStart(&is->AudioPackets);
  DecoderInit(&is->AudioDecoder, avctx, &is->AudioPackets, is->ContinueReadCond);
  is->AudioDecoder.EmptyQueueMutex = is->ContinueReadMutex;
  const int noSearch = AVFMT_NOBINSEARCH | AVFMT_NOGENSEARCH | AVFMT_NO_BYTE_SEEK;
  if ((ic->iformat->flags & noSearch) && !ic->iformat->read_seek) {
    is->AudioDecoder.StartPts = st->start_time;
    is->AudioDecoder.StartPtsTb = st->time_base;
  }
  StoreShared(is->AudioStream, st);
  StoreShared(is->AudioStreamIndex, index);
  is->AudioThread = is->Context->SDL.SDL_CreateThread(AudioDecoderThread, is);
  AudioStart(is);
}

void TakeFrameDuration(TPlaybackState* is, AVStream* st, const AVCodecContext* avctx, int index) {
  const AVRational tb = avctx->time_base;
  const AVRational rate = st->r_frame_rate;
  if (tb.num != 0 && tb.num == rate.den && int64_t(rate.num) * avctx->ticks_per_frame == tb.den) {
    is->FrameDuration = av_q2d(tb);
    return;
  }
  is->Context->Log(llInfo,
                   "Seems stream %d codec frame rate differs from container frame rate: %2.2f "
                   "(%d/%d) -> %2.2f (%d/%d)",
                   index, tb.num ? double(tb.den) / tb.num : 0.0, tb.den, tb.num,
                   rate.den ? double(rate.num) / rate.den : 0.0, rate.num, rate.den);
  // A stream without a frame rate has no nominal frame duration (0), not a division by zero.
  is->FrameDuration = rate.num > 0 ? double(rate.den) / rate.num : 0.0;
}

// The stop operation cancelled the open in progress (Stopping before a state became active):
// every blocking input operation of that open is abandoned, also one that starts after the stop.
bool OpenCancelled(const TCustomPlayer* player) {
  return player->FLifecycle.Phase() == phStopping && !player->FState.load();
}

}  // namespace

int InterruptCallback(void* opaque) {
  auto* player = static_cast<TCustomPlayer*>(opaque);
  TPlaybackState* readState = player->FReadState;
  if (readState && LoadShared(readState->AbortRequest)) {
    player->Log(llInfo, "connecting/reading broken");
    return 1;
  }
  // A stop during the open: also an operation begun after it (which set its own start time)
  // is cancelled, not only the one that found the start time at 0.
  if (OpenCancelled(player)) {
    player->Log(llInfo, "connecting/reading canceled");
    return 1;
  }
  const int64_t start = player->FIoStartTime;
  const int32_t timeout = player->IoTimeout();
  if (start == INT64_MAX || timeout <= 0) return 0;
  if (ff::av_gettime_relative() - start <= int64_t(timeout) * 1000) return 0;
  player->Log(llInfo, start != 0 ? "connecting/reading timeout" : "connecting/reading canceled");
  return 1;
}

int IsRealtime(const AVFormatContext* ic) {
  if (IsOneOf(InputFormatName(ic), {"rtp", "rtsp", "sdp"})) return 1;
  if (ic->pb && ic->url &&
      (std::strncmp(ic->url, "rtp:", 4) == 0 || std::strncmp(ic->url, "udp:", 4) == 0))
    return 1;
  return 0;
}

void FreeState(TCustomPlayer* player, TPlaybackState* is) {
  if (!is) return;
  TPlaybackState* expected = is;
  // Clears a reference only if it still names this state, so a newer playback's state is not
  // dropped. A failed exchange overwrites expected with the current value, which is why it is set
  // again before the second one.
  player->FState.compare_exchange_strong(expected, nullptr);
  expected = is;
  player->FReadState.compare_exchange_strong(expected, nullptr);
  PlaybackStateFree(is);
}

void ReleaseFailedState(TCustomPlayer* player, TPlaybackState* is) {
  if (!is->OpenInCaller) {
    // The creator stores the handle right after SDL_CreateThread returns.
    while (!LoadShared(is->ReadThread)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    rtl::TLockGuard lock(player->FFinishedReadThreadsLock);
    player->FFinishedReadThreads.push_back(is->ReadThread);
    is->ReadThread = nullptr;
  }
  FreeState(player, is);
}

bool StreamOpen(TCustomPlayer* player, TPlaybackContext context, const std::wstring& fileName,
                bool paused, bool synchronous) {
  // The open operation stopped the earlier playback; a state still referenced is closed here
  // (its threads joined) rather than freed under them.
  if (TPlaybackState* stale = player->FState.exchange(nullptr)) PlaybackStateFree(stale);
  player->FReadState = nullptr;
  TPlaybackState* is =
      PlaybackStateCreate(player, std::move(context), fileName, paused, synchronous);
  if (!is) return false;
  if (is->OpenInCaller && OpenInput(player, is) < 0) {
    // The failed open has released the input and delivered OnOpenFailed; an asynchronous open
    // has freed the state too.
    if (synchronous) FreeState(player, is);
    return false;
  }
  SDL_Thread* readThread = player->FSDL.SDL_CreateThread(ReadThread, is);
  StoreShared(is->ReadThread, readThread);
  if (!readThread) {
    player->ReportError("SDL_CreateThread() failed.", true);
    FreeState(player, is);
    return false;
  }
  if (!synchronous) return true;
  WaitWhileOpenStatus(is, osPending);
  if (LoadShared(is->OpenStatus) == osOpened) return true;  // the state is active already
  WaitWhileOpenStatus(is, osFailed);
  FreeState(player, is);
  return false;
}

namespace {

// Why an input with nothing to play could not be played, after the fixed first words: what was
// there and what failed, with what to do.
std::string NothingToPlayReason(const int choice[AVMEDIA_TYPE_NB], int audioResult,
                                int videoResult) {
  const bool audio = choice[AVMEDIA_TYPE_AUDIO] >= 0;
  const bool video = choice[AVMEDIA_TYPE_VIDEO] >= 0;
  if (!audio && !video) return ": it has no video or audio stream to play (or both are turned off)";
  std::string reason;
  if (audio && audioResult == kAudioDeviceRefused)
    reason = ": no sound device could be opened (audio open failed)";
  else if (audio)
    reason = ": its audio stream could not be opened (" + ErrorText("", audioResult) + ")";
  if (video)
    reason += (reason.empty() ? ": " : ", and ") +
              std::string("its video stream could not be opened (") + ErrorText("", videoResult) +
              ")";
  else
    reason += " and it has no video to show";
  if (audio && audioResult == kAudioDeviceRefused)
    reason +=
        "; play it with a working sound device, or with the dummy audio driver "
        "(SDL_AUDIODRIVER=dummy)";
  return reason;
}

}  // namespace

int OpenInput(TCustomPlayer* player, TPlaybackState* is) {
  is->VideoStreamIndex = is->AudioStreamIndex = is->SubtitleStreamIndex = -1;
  int choice[AVMEDIA_TYPE_NB];
  std::fill(std::begin(choice), std::end(choice), -1);
  AVFormatContext* ic = ff::avformat_alloc_context();
  if (!ic) {
    player->ReportError(ErrorText(FileNameOf(is), AVERROR(ENOMEM)), true);
    if (is->OpenInCaller) FailInCaller(player, is);
    return -1;
  }
  ic->interrupt_callback.callback = InterruptCallback;
  ic->interrupt_callback.opaque = player;
  auto fail = [&]() {
    if (is->OpenInCaller) FailInCaller(player, is);
    return -1;
  };
  if (OpenFormat(player, is, &ic) < 0) return fail();
  is->FormatContext = ic;
  player->FFormatContext = ic;
  if (is->Context->Settings.GenPts) ic->flags |= AVFMT_FLAG_GENPTS;
  ff::av_format_inject_global_side_data(ic);
  if (player->OnBeforeFindStreamInfo)
    DeliverNotification(player, "OnBeforeFindStreamInfo",
                        [player, ic] { player->OnBeforeFindStreamInfo(player, ic); });
  if (FindStreamInfo(player, is, ic) < 0) return fail();
  if (ic->pb) {
    ic->pb->eof_reached = 0;
    ic->pb->error = 0;
  }
  TakeInputFacts(is, ic);
  is->Realtime = IsRealtime(ic);
  for (unsigned i = 0; i < ic->nb_streams; ++i) ic->streams[i]->discard = AVDISCARD_ALL;
  ChooseStreams(is->Context->Settings, ic, choice);
  is->ShowMode = is->Context->Settings.ShowMode;
  OpenDefaultWindowSize(is, ic, choice[AVMEDIA_TYPE_VIDEO]);
  int audioResult = -1;
  if (choice[AVMEDIA_TYPE_AUDIO] >= 0)
    audioResult = StreamComponentOpen(player, is, choice[AVMEDIA_TYPE_AUDIO]);
  int videoResult = -1;
  if (choice[AVMEDIA_TYPE_VIDEO] >= 0)
    videoResult = StreamComponentOpen(player, is, choice[AVMEDIA_TYPE_VIDEO]);
  // The audio callback may already run and reads the show mode.
  if (is->ShowMode == smNone) StoreShared(is->ShowMode, videoResult >= 0 ? smVideo : smWaves);
  if (choice[AVMEDIA_TYPE_SUBTITLE] >= 0)
    StreamComponentOpen(player, is, choice[AVMEDIA_TYPE_SUBTITLE]);
  SeekToStartTime(is, ic);
  if (is->VideoStreamIndex < 0 && is->AudioStreamIndex < 0) {
    const std::string text =
        rtl::Format("Failed to open file \"%s\" or configure filtergraph", FileNameOf(is).c_str()) +
        NothingToPlayReason(choice, audioResult, videoResult);
    player->SetLastError(text);
    player->Log(llFatal, "%s", text.c_str());
    return fail();
  }
  const int infiniteBuffer = is->Context->Settings.InfiniteBuffer;
  is->InfiniteBuffer = infiniteBuffer >= 0 ? infiniteBuffer >= 1 : is->Realtime != 0;
  player->FFrameDecodedEvent->SetEvent();
  // The state becomes the active one with the move to Starting. A stop given during the open
  // (Stopping) cancels it also after its last blocking input operation: the open fails rather
  // than start a playback that was stopped.
  if (!player->FLifecycle.Move(phOpening, phStarting, [player, is] { player->FState = is; })) {
    player->ReportError(ErrorText(FileNameOf(is), AVERROR_EXIT), true);
    return fail();
  }
  StoreShared(is->OpenStatus, osOpened);
  player->FReadState = is;
  if (!is->SynchronousOpen) player->StartPlayback();
  return 0;
}

int StreamComponentOpen(TCustomPlayer* player, TPlaybackState* is, int streamIndex) {
  AVFormatContext* ic = is->FormatContext;
  if (streamIndex < 0 || streamIndex >= int(ic->nb_streams)) return -1;
  AVStream* st = ic->streams[streamIndex];
  const AVMediaType type = st->codecpar->codec_type;
  if (type == AVMEDIA_TYPE_SUBTITLE && !IsBitmapSubtitle(st->codecpar->codec_id)) {
    player->ReportError("Only bitmap based sutitles supported.", false);
    return -1;
  }
  int ret;
  TCodecContextPtr avctx(OpenCodec(player, is->Context->Settings, ic, st, &ret));
  if (!avctx) return ret;
  st->discard = AVDISCARD_DEFAULT;
  switch (type) {
    case AVMEDIA_TYPE_AUDIO: {
      const int hwBufferSize = OpenAudioOutput(is, avctx.get());
      if (hwBufferSize < 0) {
        st->discard = AVDISCARD_ALL;
        ff::avfilter_graph_free(&is->AudioGraph);
        is->InAudioFilter = is->OutAudioFilter = nullptr;
        return hwBufferSize;
      }
      StartAudioComponent(is, ic, st, avctx.release(), streamIndex, hwBufferSize);
      break;
    }
    case AVMEDIA_TYPE_VIDEO:
      TakeFrameDuration(is, st, avctx.get(), streamIndex);
      delete is->PictureIndex;
      is->PictureIndex = new TPictureIndex(st, is->FrameDuration, is->StartTime / 1000000.0);
      PacketQueueStart(&is->VideoPackets);
      DecoderInit(&is->VideoDecoder, avctx.release(), &is->VideoPackets, is->ContinueReadCond);
      is->VideoDecoder.EmptyQueueMutex = is->ContinueReadMutex;
      // Until a picture tells its own duration, the nominal one (0 when the rate is unknown).
      if (is->FrameDuration > 0)
        is->VideoDecoder.PictureTicks = std::llround(is->FrameDuration / av_q2d(st->time_base));
      StoreShared(is->VideoStream, st);
      StoreShared(is->VideoStreamIndex, streamIndex);
      is->VideoThread = player->FSDL.SDL_CreateThread(VideoDecoderThread, is);
      StoreShared(is->QueueAttachmentsRequest, 1);
      break;
    case AVMEDIA_TYPE_SUBTITLE:
      PacketQueueStart(&is->SubtitlePackets);
      DecoderInit(&is->SubtitleDecoder, avctx.release(), &is->SubtitlePackets,
                  is->ContinueReadCond);
      is->SubtitleDecoder.EmptyQueueMutex = is->ContinueReadMutex;
      StoreShared(is->SubtitleStream, st);
      StoreShared(is->SubtitleStreamIndex, streamIndex);
      is->SubtitleThread = player->FSDL.SDL_CreateThread(SubtitleDecoderThread, is);
      break;
    default:
      break;  // other kinds only open the codec, which nothing uses
  }
  return 0;
}

namespace {

void JoinDecoder(const TSDLFunctionTable& sdl, TPacketQueue* packets, TFrameQueue* frames,
                 SDL_Thread** thread, TStreamDecoder* decoder) {
  PacketQueueAbort(packets);
  FrameQueueSignal(frames);
  if (*thread) sdl.SDL_WaitThread(*thread, nullptr);
  *thread = nullptr;
  DecoderDestroy(decoder);
  PacketQueueFlush(packets);
  ff::avcodec_free_context(&decoder->CodecContext);
}

// The audio output's buffers and helpers (AudioOutputRelease), the spectrum transform and the
// audio graph; once the device is closed and the audio decoder thread joined.
void ReleaseAudioOutput(TPlaybackState* is) {
  AudioOutputRelease(is);
  if (is->Rdft) {
    ff::av_rdft_end(is->Rdft);
    ff::av_freep(&is->RdftData);
    // Pointer and size are reset together, so a later audio stream does not take the freed
    // transform for a usable one.
    is->Rdft = nullptr;
    is->RdftBits = 0;
  }
  ff::avfilter_graph_free(&is->AudioGraph);
  is->InAudioFilter = is->OutAudioFilter = nullptr;
}

}  // namespace

void StreamComponentClose(TPlaybackState* is, int streamIndex) {
  const TSDLFunctionTable& sdl = is->Context->SDL;
  AVFormatContext* ic = is->FormatContext;
  if (!ic || streamIndex < 0 || streamIndex >= int(ic->nb_streams)) return;
  AVStream* st = ic->streams[streamIndex];
  switch (st->codecpar->codec_type) {
    case AVMEDIA_TYPE_VIDEO:
      JoinDecoder(sdl, &is->VideoPackets, &is->PictureQueue, &is->VideoThread, &is->VideoDecoder);
      StoreShared(is->VideoStream, static_cast<AVStream*>(nullptr));
      StoreShared(is->VideoStreamIndex, -1);
      break;
    case AVMEDIA_TYPE_AUDIO:
      PacketQueueAbort(&is->AudioPackets);
      FrameQueueSignal(&is->SampleQueue);
      SoundDeviceRelease(sdl, is);
      JoinDecoder(sdl, &is->AudioPackets, &is->SampleQueue, &is->AudioThread, &is->AudioDecoder);
      ReleaseAudioOutput(is);
      StoreShared(is->AudioStream, static_cast<AVStream*>(nullptr));
      StoreShared(is->AudioStreamIndex, -1);
      StoreShared(is->AudioDuration, int64_t{-1});
      break;
    case AVMEDIA_TYPE_SUBTITLE:
      JoinDecoder(sdl, &is->SubtitlePackets, &is->SubpictureQueue, &is->SubtitleThread,
                  &is->SubtitleDecoder);
      StoreShared(is->SubtitleStream, static_cast<AVStream*>(nullptr));
      StoreShared(is->SubtitleStreamIndex, -1);
      break;
    default:
      break;
  }
  st->discard = AVDISCARD_ALL;
}

namespace {

// Delivers OnOpenFailed; after an asynchronous open the delivery also ends the component's open
// in progress (a synchronous one ends in the caller). On the read thread the phase is Failing
// meanwhile, in which the handler may open the next file (the phase then belongs to that open).
void DeliverOpenFailed(TCustomPlayer* player, bool synchronous, bool inCaller) {
  const bool failing = !synchronous && !inCaller && player->FLifecycle.Move(phOpening, phFailing);
  DeliverNotification(player, "OnOpenFailed", [player] { player->OnOpenFailed(player); });
  if (failing)
    player->FLifecycle.Move(phFailing, phIdle);
  else if (!synchronous)
    player->FLifecycle.MoveTo(phIdle);
}

}  // namespace

void ReadThreadExit(TCustomPlayer* player, TPlaybackState* is, int ret) {
  if (LoadShared(is->OpenStatus) != osOpened) StoreShared(is->OpenStatus, osFailed);
  player->FIoStartTime = INT64_MAX;
  AVFormatContext* ic = is->FormatContext;
  if (ic) ic->interrupt_callback = AVIOInterruptCB{nullptr, nullptr};
  player->FReadState = nullptr;
  StreamComponentClose(is, is->AudioStreamIndex);
  StreamComponentClose(is, is->VideoStreamIndex);
  StreamComponentClose(is, is->SubtitleStreamIndex);
  player->FDecoder->SetFormatContext(nullptr);
  player->FFormatContext = nullptr;
  if (ic) {
    UnicodeCloseInput(&ic);
    is->FormatContext = nullptr;
  }
  if (ret != 0) {
    PostQuitRequest(is);
    SleepMs(kExitQuitWaitMs);
  }
  if (LoadShared(is->OpenStatus) != osFailed) return;
  if (!is->SynchronousOpen) {
    const bool inCaller = is->OpenInCaller;
    StoreShared(is->OpenStatus, osFailureHandled);
    ReleaseFailedState(player, is);
    DeliverOpenFailed(player, false, inCaller);
  } else {
    DeliverOpenFailed(player, true, is->OpenInCaller);
    StoreShared(is->OpenStatus, osFailureHandled);
  }
}

int ReadThread(void* arg) {
  auto* is = static_cast<TPlaybackState*>(arg);
  TCustomPlayer* player = is->Owner;
  int ret = 0;
  if (is->OpenInCaller || (ret = OpenInput(player, is)) >= 0) {
    ret = RunReadLoop(is);
  }
  ReadThreadExit(player, is, ret);
  return 0;
}
