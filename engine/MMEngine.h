// TMMEngine: the multimedia engine service that the host drives (IMultimediaEngine), mapped onto
// one player component. The plug-in context creates it and registers it under "FFKinovex"; the
// host sets it up (Create), gives it a window, loads a movie, plays, pauses, seeks, reads the
// position in whole seconds and takes snapshots. Everything runs on the host's main thread,
// including the player's position notifications, which it delivers through the main thread; the
// engine therefore takes no lock of its own.
//
// Lifetime: reference-counted through its interface (the host's registration and the host's
// own references); it owns the player, the movie information provider and its change event
// from Create to Shutdown.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/AVLibLocation.h"
#include "engine/FrameReview.h"
#include "engine/MultimediaEngine.h"
#include "engine/PlaybackVolume.h"
#include "rtl/Interfaces.h"

class TMovieInfoProvider;
class TMulticastEvent;
class TROZorada;
class TCustomPlayer;

class TMMEngine : public rtl::TInterfacedImpl<IMultimediaEngine> {
 public:
  // system: where LoadAVLib looks for the libraries and how it asks for the bitness.
  explicit TMMEngine(TAVLibSystem system = HostAVLibSystem());
  ~TMMEngine() override;
  TMMEngine(const TMMEngine&) = delete;
  TMMEngine& operator=(const TMMEngine&) = delete;

  // IMultimediaEngine
  void Create() override;
  void Shutdown() override;
  void GetEngineName(std::string& name) override;
  void SetWindow(rtl::TWinControl* control) override;
  void Slot7() override {}
  void Slot8() override {}
  void Slot9(int64_t) override {}
  void Slot10() override {}
  void Slot11() override {}
  double GetSpeed() override;
  void SetSpeed(double speed) override;
  float Slot14() override { return 0.0f; }  // not implemented; answers 0
  void Slot15(float) override {}
  rtl::TObject* GetEvents() override;
  int32_t Slot17() override { return 0; }
  rtl::HRESULT LoadMovie(const std::string& fileName) override;
  rtl::HRESULT Play() override;
  void Pause() override;
  void Stop() override;
  void SetStartPosition(int64_t microseconds) override;
  int64_t GetPosition() override { return FPosition; }
  void Slot24(int32_t) override {}
  void GetSnapshot(rtl::TBitmap*& bitmap) override;
  void Slot26() override {}
  void Slot27() override {}
  bool ToggleFullScreen() override;
  bool GetFullScreen() override;
  void Slot30() override {}
  void GetEngineType(std::string& type) override;
  bool Slot32() override { return true; }
  int32_t Slot33() override { return 0; }

  // GetSnapshot with the position of the picture it holds (microseconds from the movie's start,
  // -1 without a video stream), taken under the same pause: the picture at the video's stored
  // size, as GetSnapshot gives it, or with displayShape in the shape it is shown in.
  void TakeSnapshot(rtl::TBitmap*& bitmap, int64_t& position, bool displayShape);

  // The reason of the latest failure: the player's kept error text since the latest LoadMovie
  // of an existing file (see IFrameReview::GetLastErrorText).
  std::string LastErrorText() const;

  // The player's position notification: whole seconds, truncated toward zero.
  void OnPlayerPosition(TCustomPlayer* sender, int64_t position);

  const TAVLibSystem& AVLibSystem() const { return FAVLibSystem; }

  std::string FMovieFileName;  // file of the last LoadMovie whose file existed
  std::string FAVLibPath;      // the last library folder tried
  std::string FLibraryError;   // why the libraries did not load at Create; empty when they did
  bool FInitialized = false;
  // True while LoadMovie waits for the open (main thread only): a Stop from the host's pump
  // then cancels the open instead of waiting for it, which would wait for ever.
  bool FLoading = false;
  bool FLoadCancelled = false;  // a Stop came during the wait: the failed open is no failure
  std::unique_ptr<TROZorada> FPlayer;
  int64_t FPosition = 0;  // whole seconds
  uintptr_t FWindowHandle = 0;
  bool FFullScreenState = false;
  std::unique_ptr<TMovieInfoProvider> FMovieInfo;
  rtl::IPtr<TMulticastEvent> FEvents;      // handed out as an object, never fired by the engine
  TFrameReview FFrameReview{*this};        // IFrameReview, answered by QueryInterface
  TPlaybackVolume FPlaybackVolume{*this};  // IPlaybackVolume, answered by QueryInterface

 protected:
  rtl::HRESULT GetInterface(const rtl::TGUID& iid, void** obj) override;

 private:
  const TAVLibSystem FAVLibSystem;
};
