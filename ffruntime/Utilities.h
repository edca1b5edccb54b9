// Small helpers beside the binding: wide-text path, file and environment helpers, SplitAt,
// the main-thread call and the message pump.
//
// The path helpers use "/" as the delimiter (":" is an ordinary file-name character here).
// CallInMainThread may be called from any thread; ProcessMessage(s) run the host's message pump
// and do something only on the main thread. The rest is reentrant.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// path with "/" appended unless it already ends with one.
std::wstring IncludeTrailingBackslashW(const std::wstring& path);
// The leading part up to and including the last "/"; the part after it.
std::wstring ExtractFilePathW(const std::wstring& name);
std::wstring ExtractFileNameW(const std::wstring& name);
// True when the name exists and is not a folder.
bool FileExistsW(const std::wstring& name);
// The variable's value; empty when it is not set.
std::wstring GetEnvVarW(const std::wstring& name);
// The file's size in bytes, -1 when it does not exist.
int64_t FileSizeW(const std::wstring& name);

// head = the part of text before the first separator (the whole text when there is none); with
// remove set, text keeps only the part after the separator (nothing when there is none).
template <class TString>
void SplitAt(TString& text, const TString& separator, bool remove, TString& head) {
  const auto pos = text.find(separator);
  if (pos == TString::npos) {
    head = text;
    if (remove) text.clear();
    return;
  }
  head = text.substr(0, pos);
  if (remove) text.erase(0, pos + separator.size());
}

// Runs method on the main thread and blocks until it has run (directly on the main thread).
// An exception raised by the method reaches the caller.
void CallInMainThread(const std::function<void()>& method);

// Runs the host's window-message pump once (rtl's pump hook) on the main thread. The hook
// dispatches every pending message itself, so one call empties the queue; answers false
// (nothing more to process), and false at once off the main thread or without a hook.
bool ProcessMessage();
// Calls ProcessMessage until it answers false.
void ProcessMessages();
