// Every run-time bound entry point of the media stack in one include: the FFmpeg libraries,
// the C library, SoundTouch's C interface and the helpers the layer computes itself. Call them
// as ff::name(...) once the loader has loaded their library (see ffruntime/FFLoad.h).
#pragma once

#include "ffruntime/AVCodecBinding.h"
#include "ffruntime/AVDeviceBinding.h"
#include "ffruntime/AVFilterBinding.h"
#include "ffruntime/AVFormatBinding.h"
#include "ffruntime/AVUtilBinding.h"
#include "ffruntime/FFHelpers.h"
#include "ffruntime/MSVCRTBinding.h"
#include "ffruntime/SoundTouchBinding.h"
#include "ffruntime/SwResampleBinding.h"
#include "ffruntime/SwScaleBinding.h"
