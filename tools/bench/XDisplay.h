// The X server kvx-bench draws into, and its windows. Without a DISPLAY in the environment,
// TXServer starts a private Xvfb (it picks a free display number itself) and points DISPLAY at it
// for the rest of the run; the destructor ends that server. TBenchWindow is a plain X window of a
// given size, mapped on the server, whose id SDL draws into, as a host's window would be. Both
// live on kvx-bench's main thread.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

typedef struct _XDisplay Display;

class TXServer {
 public:
  TXServer() = default;
  ~TXServer();
  TXServer(const TXServer&) = delete;
  TXServer& operator=(const TXServer&) = delete;

  // Uses DISPLAY, or starts Xvfb when it is unset. False with the reason in error.
  bool Start(std::string* error);
  const std::string& Name() const { return FName; }

 private:
  pid_t FServer = -1;  // the Xvfb this object started, -1 when DISPLAY was given
  std::string FName;
};

class TBenchWindow {
 public:
  TBenchWindow() = default;
  ~TBenchWindow();
  TBenchWindow(const TBenchWindow&) = delete;
  TBenchWindow& operator=(const TBenchWindow&) = delete;

  // Opens a connection and maps a width x height window on it. False with the reason in error.
  bool Create(int width, int height, std::string* error);
  uintptr_t Id() const { return FWindow; }

 private:
  Display* FDisplay = nullptr;
  uintptr_t FWindow = 0;
};
