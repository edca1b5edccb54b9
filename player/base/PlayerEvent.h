// TPlayerEvent: one event of the player component (OnPosition, OnState, the hooks, ...), the slot
// that holds the owner's handler. The owner assigns or clears the handler on its thread while
// playback threads (event thread, decoder threads, SDL's audio thread) may be calling it, so the
// slot is guarded by its own small lock: a call copies the handler under the lock and runs the
// copy outside it, which lets a handler clear or replace its own slot.
#pragma once

#include <cstddef>
#include <functional>
#include <utility>

#include "rtl/SyncObjs.h"

template <typename... Args>
class TPlayerEvent {
 public:
  using THandler = std::function<void(Args...)>;

  TPlayerEvent() = default;
  TPlayerEvent(const TPlayerEvent&) = delete;
  TPlayerEvent& operator=(const TPlayerEvent&) = delete;

  TPlayerEvent& operator=(THandler handler) {
    rtl::TLockGuard lock(FLock);
    FHandler = std::move(handler);
    return *this;
  }
  TPlayerEvent& operator=(std::nullptr_t) { return *this = THandler(); }

  // Whether a handler is assigned now.
  explicit operator bool() const {
    rtl::TLockGuard lock(FLock);
    return static_cast<bool>(FHandler);
  }

  // Calls the handler if one is assigned; answers whether one was. Exceptions of the handler
  // pass to the caller.
  template <typename... CallArgs>
  bool operator()(CallArgs&&... args) const {
    THandler handler = Handler();
    if (!handler) return false;
    handler(std::forward<CallArgs>(args)...);
    return true;
  }

  THandler Handler() const {
    rtl::TLockGuard lock(FLock);
    return FHandler;
  }

 private:
  mutable rtl::TLock FLock;  // a leaf lock: held only to copy or replace FHandler
  THandler FHandler KVX_GUARDED_BY(FLock);
};
