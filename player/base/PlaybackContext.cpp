// The live settings' texts and the context's forwarding to its events; see PlaybackContext.h.
#include "player/base/PlaybackContext.h"

#include "rtl/SysUtils.h"

std::string TLiveSettings::VideoFilters() const {
  rtl::TLockGuard lock(FTextLock);
  return FVideoFilters;
}

void TLiveSettings::SetVideoFilters(const std::string& value) {
  rtl::TLockGuard lock(FTextLock);
  FVideoFilters = value;
}

std::string TLiveSettings::AudioFilters() const {
  rtl::TLockGuard lock(FTextLock);
  return FAudioFilters;
}

void TLiveSettings::SetAudioFilters(const std::string& value) {
  rtl::TLockGuard lock(FTextLock);
  FAudioFilters = value;
}

// A context without events (a queue on its own, in a test) logs nothing.
void TPlaybackContext::Log(TLogLevel level, const char* format, ...) const {
  if (!Events) return;
  va_list args;
  va_start(args, format);
  Events->LogLine(level, format, args);
  va_end(args);
}

void TPlaybackContext::ReportError(const std::string& message, bool keep) const {
  if (Events) Events->ReportError(message, keep);
}

std::string FileNameOf(const TPlaybackState* is) { return rtl::WideToUtf8(is->FileName); }
