// Entry points of SoundTouch's C interface: tempo and pitch change of interleaved samples.
//
// The variables live in namespace ff under the library function's own name (call
// ff::soundtouch_createInstance(...)); they are empty until the loader binds the library and are
// emptied again when it unbinds it. The list below is the one source of the declarations, the
// definitions, the binding and the unbinding (see ffruntime/EntryPoints.h).
#pragma once

#include <SoundTouchDLL.h>

#include "ffruntime/EntryPoints.h"

#define KVX_SOUNDTOUCH_ENTRIES(X, O, T) \
  X(soundtouch_createInstance)          \
  X(soundtouch_destroyInstance)         \
  X(soundtouch_getVersionString)        \
  X(soundtouch_getVersionString2)       \
  X(soundtouch_getVersionId)            \
  X(soundtouch_setRate)                 \
  X(soundtouch_setTempo)                \
  X(soundtouch_setRateChange)           \
  X(soundtouch_setTempoChange)          \
  X(soundtouch_setPitch)                \
  X(soundtouch_setPitchOctaves)         \
  X(soundtouch_setPitchSemiTones)       \
  X(soundtouch_setChannels)             \
  X(soundtouch_setSampleRate)           \
  X(soundtouch_flush)                   \
  X(soundtouch_putSamples)              \
  X(soundtouch_clear)                   \
  X(soundtouch_setSetting)              \
  X(soundtouch_getSetting)              \
  X(soundtouch_numUnprocessedSamples)   \
  X(soundtouch_receiveSamples)          \
  X(soundtouch_numSamples)              \
  X(soundtouch_isEmpty)                 \
  X(soundtouch_putSamples_i16)          \
  X(soundtouch_receiveSamples_i16)

KVX_DECLARE_BINDING(soundtouch, KVX_SOUNDTOUCH_ENTRIES)
