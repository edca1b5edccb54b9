// IMultimediaEngine: the host-defined service through which the host shows inspection videos.
// The plug-in registers its engine under "FFKinovex"; the host (kinovex-host, tests) fetches it
// from its service registry and calls it on its main thread.
//
// Slot order is the contract: QueryInterface, _AddRef, _Release (slots 0-2, reference counting
// is real), then slots 3 to 33 below. The unnamed slots (SlotN) keep their places and answers.
#pragma once

#include <cstdint>
#include <string>

#include "rtl/Interfaces.h"

namespace rtl {
class TBitmap;
class TObject;
class TWinControl;
}  // namespace rtl

// Result codes of the movie operations.
inline constexpr rtl::HRESULT kMovieFileMissing = static_cast<rtl::HRESULT>(0x8004F007u);
inline constexpr rtl::HRESULT kMovieOpenFailed = static_cast<rtl::HRESULT>(0x8004F006u);
inline constexpr rtl::HRESULT kNothingToPlay = rtl::E_FAIL;

// The name the engine is registered under.
inline constexpr const char* kMultimediaEngineName = "FFKinovex";

// {498B019E-2D3E-4E0C-B69D-3B24D4B6CF8B}
struct IMultimediaEngine : rtl::IInterface {
  static constexpr rtl::TGUID IID = rtl::TGUID::Parse("{498B019E-2D3E-4E0C-B69D-3B24D4B6CF8B}");
  virtual void Create() = 0;                              // slot 3: set-up, idempotent
  virtual void Shutdown() = 0;                            // slot 4
  virtual void GetEngineName(std::string& name) = 0;      // slot 5
  virtual void SetWindow(rtl::TWinControl* control) = 0;  // slot 6: the output window
  virtual void Slot7() = 0;
  virtual void Slot8() = 0;
  virtual void Slot9(int64_t value) = 0;
  virtual void Slot10() = 0;
  virtual void Slot11() = 0;
  virtual double GetSpeed() = 0;            // slot 12
  virtual void SetSpeed(double speed) = 0;  // slot 13
  virtual float Slot14() = 0;
  virtual void Slot15(float value) = 0;
  virtual rtl::TObject* GetEvents() = 0;  // slot 16: not a counted reference
  virtual int32_t Slot17() = 0;
  virtual rtl::HRESULT LoadMovie(const std::string& fileName) = 0;  // slot 18
  virtual rtl::HRESULT Play() = 0;                                  // slot 19
  virtual void Pause() = 0;                                         // slot 20
  virtual void Stop() = 0;                                          // slot 21
  virtual void SetStartPosition(int64_t microseconds) = 0;          // slot 22
  virtual int64_t GetPosition() = 0;                                // slot 23: whole seconds
  virtual void Slot24(int32_t value) = 0;
  // Slot 25: the engine's picture, valid until the next snapshot (nil when there is none).
  virtual void GetSnapshot(rtl::TBitmap*& bitmap) = 0;
  virtual void Slot26() = 0;
  virtual void Slot27() = 0;
  virtual bool ToggleFullScreen() = 0;  // slot 28: answers the new state
  virtual bool GetFullScreen() = 0;     // slot 29
  virtual void Slot30() = 0;
  virtual void GetEngineType(std::string& type) = 0;  // slot 31
  virtual bool Slot32() = 0;
  virtual int32_t Slot33() = 0;
};
