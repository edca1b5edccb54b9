// The two ways kvx-bench drives the player: the component itself (TROZorada, set up as kvx-bench
// always did), and the engine with its default settings, as the host drives it (Create,
// SetWindow, LoadMovie, Play, SetSpeed, SetStartPosition, IFrameReview::SeekExact, Stop): its
// default filter chain, its clock choice at another speed, its notifications through the
// main-thread queue, which Pump runs as the host's loop does. Both report through the same
// component's statistics and OnPictureShown. Main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "rtl/Interfaces.h"

class TROZorada;
class TMMEngine;
class TBenchControl;
struct TBenchClip;

class TPlayerPath {
 public:
  virtual ~TPlayerPath() = default;
  // "component" or "engine": how the metric lines name the path.
  virtual const char* Name() const = 0;
  // The component that plays: its statistics and picture notifications.
  virtual TROZorada& Player() = 0;
  // Sets the speed for the next open, or of the playback now.
  virtual void SetSpeed(double speed) = 0;
  // Opens clip into window (paused, as the engine does, and resumed unless paused). False with
  // the reason.
  virtual bool Open(const TBenchClip& clip, uintptr_t window, bool paused, std::string* error) = 0;
  // A seek in pause to seconds; exact: to the picture holding it (the engine's goto).
  virtual void Seek(double seconds, bool exact) = 0;
  // Stops and waits for the playback's threads.
  virtual void Stop() = 0;
  // Runs the main-thread queue (the engine's notifications), as a host's loop does.
  virtual void Pump() {}
  // The memory the player's ring of last decoded pictures may take, bytes.
  int64_t RingBudget();
};

// The component as kvx-bench sets it up: sound on SDL's dummy driver, tempo by SoundTouch,
// notifications delivered directly, exact seeks by its AccurateSeek setting.
std::unique_ptr<TPlayerPath> MakeComponentPath(TROZorada& player);

// The engine with the settings of an empty settings store (a private registry folder), sound on
// SDL's dummy driver (the only setting changed: this machine may have no sound device, and the
// host's default driver would then play without sound). False with the reason when it cannot be
// set up.
std::unique_ptr<TPlayerPath> MakeEnginePath(std::string* error);
