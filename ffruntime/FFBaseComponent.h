// TFFBaseComponent: the common base of the runtime layer's components (the logger TFFLogger,
// the decoder TCustomDecoder and the player TCustomPlayer).
//
// It carries what every component shares: an optional owner that frees the components it owns
// when it is destroyed, the informational About and Version texts, and two time-out settings
// with virtual setters. Components are created and configured on the main thread; the player's
// read thread reads FIoTimeout while an input is open, so the settings are atomic.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

class TFFBaseComponent {
 public:
  // Time-out of both settings at creation, in milliseconds.
  static constexpr int32_t kDefaultTimeout = 30000;

  // owner may be nullptr; an owner frees this component when the owner is destroyed.
  explicit TFFBaseComponent(TFFBaseComponent* owner = nullptr);
  virtual ~TFFBaseComponent();
  TFFBaseComponent(const TFFBaseComponent&) = delete;
  TFFBaseComponent& operator=(const TFFBaseComponent&) = delete;

  TFFBaseComponent* Owner() const { return FOwner; }
  int ComponentCount() const { return static_cast<int>(FComponents.size()); }

  // Informational texts: About has no effect, Version is the component family's version.
  const std::string& About() const { return FAbout; }
  void SetAbout(const std::string& value) { FAbout = value; }
  std::string Version() const;

  // Milliseconds that one blocking input operation may take; 0 or less disables the limit.
  int32_t IoTimeout() const { return FIoTimeout; }
  virtual void SetIoTimeout(int32_t value);
  // A second time-out setting, kept beside the first; nothing in this system reads it.
  int32_t SecondTimeout() const { return FSecondTimeout; }
  virtual void SetSecondTimeout(int32_t value);

 protected:
  // Written on the main thread by the setters; read by any thread (the player's read thread).
  std::atomic<int32_t> FIoTimeout{kDefaultTimeout};
  std::atomic<int32_t> FSecondTimeout{kDefaultTimeout};

 private:
  // Ownership links: written on the main thread only (creation and destruction).
  TFFBaseComponent* FOwner = nullptr;
  std::vector<TFFBaseComponent*> FComponents;
  std::string FAbout;
};
