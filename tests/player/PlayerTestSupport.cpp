// The player suite's shared set-up; see PlayerTestSupport.h.
#include "tests/player/PlayerTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <stdexcept>

#include "ffruntime/AVCodecBinding.h"
#include "ffruntime/AVFormatBinding.h"
#include "ffruntime/AVUtilBinding.h"
#include "ffruntime/FFLoad.h"
#include "ffruntime/FFLog.h"
#include "ffruntime/FFUtils.h"
#include "ffruntime/SDLLoader.h"
#include "player/decode/FrameDecoding.h"
#include "player/queues/PacketQueue.h"
#include "player/PlaybackState.h"
#include "rtl/DynLib.h"
#include "tests/common/CommandRun.h"
#include "tests/common/PlayerStack.h"
#include "tests/common/ScratchFolder.h"

namespace {

// Set only between the environment's SetUp and TearDown. Outside that span TestPlayer() throws and
// the reset listener does nothing.
TROZorada* gPlayer = nullptr;
std::unique_ptr<kvxtest::TScratchFolder>
    gTempFolder;  // made on first use, removed when the suite ends

const kvxtest::TScratchFolder& TempFolder() {
  if (!gTempFolder) gTempFolder = std::make_unique<kvxtest::TScratchFolder>("player-tests");
  return *gTempFolder;
}

class TPlayerEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    std::string error;
    gPlayer = StartPlayerStack(&error);
    ASSERT_NE(nullptr, gPlayer) << error;
    // Taken before any test can change a setting, so the snapshot holds the values of a freshly
    // started player.
    FSnapshot = *gPlayer;
  }
  void TearDown() override {
    gTempFolder.reset();
    StopPlayerStack(gPlayer);
    gPlayer = nullptr;
  }

  // The settings of a fresh player, restored before each test.
  struct TSettings {
    // Reads just the settings that OnTestStart restores from the snapshot. A further one needs a
    // field here, a line in this operator and a setter call in the listener.
    TSettings& operator=(const TCustomPlayer& player) {
      DecoderReorderPts = player.DecoderReorderPts();
      FrameDrop = player.FrameDrop();
      AutoRotate = player.AutoRotate();
      SwsFlags = player.SwsFlags();
      SyncType = player.SyncType();
      return *this;
    }
    TDecoderReorder DecoderReorderPts = drBestEffort;
    TFrameDrop FrameDrop = fdAuto;
    TSyncClock SyncType = scAudio;
    bool AutoRotate = true;
    int64_t SwsFlags = TCustomPlayer::kDefaultSwsFlags;
  } FSnapshot;
};

// GoogleTest owns and deletes the environment; the pointer is kept so that the listener can reach
// FSnapshot. Registration happens during static initialisation, before main runs.
TPlayerEnvironment* gEnvironment =
    static_cast<TPlayerEnvironment*>(::testing::AddGlobalTestEnvironment(new TPlayerEnvironment));

// Resets the shared player's settings before every test.
class TResetListener : public ::testing::EmptyTestEventListener {
  // GoogleTest calls this before it constructs the test's fixture, so settings made in a fixture's
  // SetUp survive the reset.
  void OnTestStart(const ::testing::TestInfo&) override {
    if (!gPlayer) return;
    const auto& s = gEnvironment->FSnapshot;
    gPlayer->SetDecoderReorderPts(s.DecoderReorderPts);
    gPlayer->SetFrameDrop(s.FrameDrop);
    gPlayer->SetAutoRotate(s.AutoRotate);
    gPlayer->SetSwsFlags(s.SwsFlags);
    gPlayer->SetSyncType(s.SyncType);
    // From here on the values are fixed ones and do not come from the snapshot.
    gPlayer->SetVideoFilters("");
    gPlayer->SetAudioFilters("");
    gPlayer->SetRebuildFiltersOnSeek(false);
    gPlayer->SetNoVideoFilters(false);
    gPlayer->SetNoAudioFilters(false);
    gPlayer->SetUseSoundTouch(true);
    gPlayer->SetAudioVolume(kMaxAudioVolume);
    gPlayer->SetMute(false);
    gPlayer->SetAudioHook(false);
    // Clears only the pointer and frees nothing: a state made by MakeState belongs to its
    // TStatePtr.
    gPlayer->FState = nullptr;
    gPlayer->FOptions->Init();
  }
};

// The constant exists so that its initialiser runs before main. Append hands the listener over to
// GoogleTest, which deletes it.
const bool gListenerAdded = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new TResetListener);
  return true;
}();

}  // namespace

TCustomPlayer& TestPlayer() {
  if (!gPlayer) throw std::runtime_error("the player libraries are not loaded");
  return *gPlayer;
}

std::string MediaFile(const std::string& name) { return std::string(KVX_MEDIA_DIR) + "/" + name; }

std::string RunCommand(const std::string& command, int* status) {
  const kvxtest::TCommandRun run = kvxtest::RunCommand(command);
  *status = run.ExitCode;
  return run.Out;
}

std::string MakeClip(const std::string& name, const std::string& options) {
  // The name alone is the key: a second call with the same name answers the first clip whatever
  // its options, so clips with different options need different names.
  static std::map<std::string, std::string> made;
  if (auto it = made.find(name); it != made.end()) return it->second;
  const std::string path = TempFolder().File(name);
  int status = 0;
  // The options stay unquoted so that the shell splits them into arguments, while the quotes keep
  // a path with spaces in one piece. The output is dropped; the exit status alone decides.
  RunCommand(std::string(KVX_BIN_DIR) + "/kvx-mkclip " + options + " '" + path + "' 2>&1", &status);
  if (status != 0) throw std::runtime_error("kvx-mkclip failed for " + name);
  // Recorded only after success, so a clip that failed is tried again at the next call.
  made[name] = path;
  return path;
}

TFramePtr MakeFrame() { return TFramePtr(ff::av_frame_alloc()); }

// Reads the whole file up front: after construction the packets of the chosen stream are all in
// memory, and tests can queue them in any order or more than once.
TTestInput::TTestInput(const std::string& file, AVMediaType type, const char* threads) {
  if (ff::avformat_open_input(&FFormat, file.c_str(), nullptr, nullptr) < 0)
    throw std::runtime_error("cannot open " + file);
  if (ff::avformat_find_stream_info(FFormat, nullptr) < 0)
    throw std::runtime_error("no stream information in " + file);
  FIndex = ff::av_find_best_stream(FFormat, type, -1, -1, nullptr, 0);
  if (FIndex < 0) throw std::runtime_error("no stream of the kind in " + file);
  AVDictionary* options = nullptr;
  ff::av_dict_set(&options, "threads", threads, 0);
  int error = 0;
  FCodec = OpenStreamCodec(Stream(), options, &error);
  // Freed before the check below, so that the options are released also when the decoder did not
  // open and the constructor throws.
  ff::av_dict_free(&options);
  if (!FCodec) throw std::runtime_error(ErrorText("cannot open the decoder of " + file, error));
  TPacketPtr packet(ff::av_packet_alloc());
  while (ff::av_read_frame(FFormat, packet.get()) >= 0) {
    // The clone holds its own reference to the data, so it outlives the unref below. That unref
    // runs for packets of other streams too, because the next read does not release what the
    // packet still holds.
    if (packet->stream_index == FIndex) FPackets.emplace_back(ff::av_packet_clone(packet.get()));
    ff::av_packet_unref(packet.get());
  }
}

TTestInput::~TTestInput() {
  // Packets and decoder go first, the format context whose stream the decoder was opened for last.
  FPackets.clear();
  FCodec.reset();
  ff::avformat_close_input(&FFormat);
}

// The caller owns the new reference and normally passes it to TDecoderRig::Put. An index past the
// end throws std::out_of_range.
AVPacket TTestInput::PacketCopy(size_t i) const {
  AVPacket copy{};
  ff::av_packet_ref(&copy, FPackets.at(i).get());
  return copy;
}

// The decoder record is given the queue and the condition, so both must exist before DecoderInit.
// The queue is not started here, and until Start() it refuses packets.
TDecoderRig::TDecoderRig(AVCodecContext* codec) : Context(TestPlayer().TakePlaybackContext()) {
  PacketQueueInit(&Context, &Queue);
  EmptyCond = Context.SDL.SDL_CreateCond();
  DecoderInit(&Decoder, codec, &Queue, EmptyCond);
}

// Undoes the constructor in reverse. Context is a member and outlives this body, so its SDL table
// still serves the last call.
TDecoderRig::~TDecoderRig() {
  DecoderDestroy(&Decoder);
  PacketQueueDestroy(&Queue);
  Context.SDL.SDL_DestroyCond(EmptyCond);
}

void TDecoderRig::Start() { PacketQueueStart(&Queue); }
// The queue takes over the packet's reference, and releases it itself when it refuses the packet.
void TDecoderRig::Put(AVPacket packet) { PacketQueuePut(&Queue, &packet); }
void TDecoderRig::PutFlush() { PacketQueuePut(&Queue, &TestPlayer().FFlushPacket); }
void TDecoderRig::PutDrain() { PacketQueuePutNull(&Queue, 0); }
int TDecoderRig::Step(AVFrame* frame, AVSubtitle* subtitle) {
  // The state the suite's player holds, when a test gave it one, hears of flushes and drains.
  return DecodeStep({Context, TestPlayer().FState}, &Decoder, frame, subtitle);
}

void TStateDeleter::operator()(TPlaybackState* state) const {
  // Cleared before the state is freed, so that the player is not left pointing at freed memory.
  // Another state that the player holds stays in place.
  if (TestPlayer().FState == state) TestPlayer().FState = nullptr;
  PlaybackStateFree(state);
}

TStatePtr MakeState() {
  return TStatePtr(
      PlaybackStateCreate(&TestPlayer(), TestPlayer().TakePlaybackContext(), L"test", false, true));
}

TLogCapture::TLogCapture() {
  FFLogger()->SetTriggerEventInMainThread(false);
  // With main-thread delivery off, lines can arrive on other threads, hence the lock. The handler
  // captures this, so the destructor has to remove it before the members go.
  FFLogger()->SetOnLog([this](TFFBaseComponent*, uint32_t, TLogLevel, const std::string& text) {
    std::lock_guard<std::mutex> lock(FMutex);
    FLines.push_back(text);
  });
}

TLogCapture::~TLogCapture() { FFLogger()->SetOnLog(nullptr); }

// Answers a copy made under the lock, so a test can walk it while more lines arrive.
std::vector<std::string> TLogCapture::Lines() {
  std::lock_guard<std::mutex> lock(FMutex);
  return FLines;
}

// Matches a whole line, not a part of one. Lines() takes the lock itself; holding FMutex around
// the call would deadlock, as std::mutex is not recursive.
bool TLogCapture::Contains(const std::string& line) {
  const std::vector<std::string> lines = Lines();
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}
