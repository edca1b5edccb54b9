// Keys typed on the terminal that runs the play command, read as the window's key names
// ("space", "Left", "q", ...), so that the keys work whichever of the two has the focus. While
// it lives the terminal (when standard input is one) reads keys one by one without echo; the
// previous mode comes back at the end. Main thread.
#pragma once

#include <termios.h>

#include <string>
#include <vector>

class TTerminalKeys {
 public:
  TTerminalKeys();
  ~TTerminalKeys();
  TTerminalKeys(const TTerminalKeys&) = delete;
  TTerminalKeys& operator=(const TTerminalKeys&) = delete;

  // Standard input's descriptor while it is a terminal, else -1.
  int Descriptor() const { return FActive ? 0 : -1; }
  // The keys typed since the last call (does not block).
  std::vector<std::string> Read();

 private:
  bool FActive = false;
  termios FSaved{};
};
