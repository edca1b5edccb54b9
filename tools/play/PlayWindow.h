// kvx-play's side of the X11 window the player draws into: kvx-play's own window (made here,
// resizable, closed when the session ends) or an existing one. Over an X connection of its own,
// it hears the keys pressed in the window and the window manager's close request; the player
// itself watches the window's size. Main thread only.
#pragma once

#include <cstdint>
#include <string>

struct _XDisplay;

namespace play {

// What happened in the window: a key pressed (its X name, for the players' key table) or the
// window closed.
struct TWindowInput {
  bool Happened = false;
  bool Closed = false;
  std::string Key;
};

class TPlayWindow {
 public:
  TPlayWindow() = default;
  ~TPlayWindow();
  TPlayWindow(const TPlayWindow&) = delete;
  TPlayWindow& operator=(const TPlayWindow&) = delete;

  // Makes and maps a window of that size titled "kvx-play: NAME"; false with *error.
  bool Create(int width, int height, const std::string& name, std::string* error);
  // Listens to an existing window (keys only; it stays when the session ends); false with *error.
  bool Adopt(unsigned long id, std::string* error);

  unsigned long Id() const { return FWindow; }
  // The connection's descriptor, readable when events are waiting (-1 without a window).
  int Descriptor() const;
  // The next input waiting; Happened is false when there is none.
  TWindowInput NextInput();
  // Asks the server for a new size.
  void Resize(int width, int height);

 private:
  _XDisplay* FDisplay = nullptr;
  unsigned long FWindow = 0;
  bool FOwn = false;
  unsigned long FDeleteAtom = 0;
};

}  // namespace play
