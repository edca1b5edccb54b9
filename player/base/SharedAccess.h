// Reads and writes of the playback records' lock-free fields. Those fields (abort flags, serials,
// state flags) have one writer and are read by other threads without a lock; going through an
// atomic reference keeps each access a single whole load or store, as the threads rely on,
// without changing the plain layout of the records.
#pragma once

#include <atomic>
#include <cstdint>

template <typename T>
inline T LoadShared(const T& field) {
  return std::atomic_ref<T>(const_cast<T&>(field)).load(std::memory_order_acquire);
}

template <typename T>
inline void StoreShared(T& field, T value) {
  std::atomic_ref<T>(field).store(value, std::memory_order_release);
}

// Stores value into field only while it still holds expected, in one atomic step: a state that
// another thread may have moved on meanwhile is not set back. Answers whether it stored.
template <typename T>
inline bool ReplaceShared(T& field, T expected, T value) {
  return std::atomic_ref<T>(field).compare_exchange_strong(expected, value,
                                                           std::memory_order_acq_rel);
}

// Adds one to field unless it is 0, in one atomic step: a counter that another thread may clear
// (PausedOpenFrames) is never brought back by a count racing the clear. Answers the old value.
inline int32_t IncrementUnlessZero(int32_t& field) {
  std::atomic_ref<int32_t> ref(field);
  int32_t old = ref.load(std::memory_order_acquire);
  while (old != 0 && !ref.compare_exchange_weak(old, old + 1, std::memory_order_acq_rel)) {
  }
  return old;
}
