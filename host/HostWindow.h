// THostWindow: the reference host's video window, a window control (rtl::TWinControl) backed by
// a top-level X11 window of its own. The play command makes one, hands it to the engine
// (SetWindow), and runs its events from the main loop: keys, clicks (which give the window the
// keyboard focus, as the player never selects button events on it), the close button, and the
// full-screen switch, which the window manager performs (EWMH) or, without one, the window does
// itself by covering the screen. A lost X connection ends nothing by itself: Poll reports it
// and the command ends in order. Main thread only; the player draws into the window through its
// own X connection and SDL's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "rtl/Forms.h"

struct _XDisplay;
union _XEvent;

// What the window heard since the last Poll.
struct TWindowInput {
  std::vector<std::string> Keys;  // key names: "space", "Left", "bracketleft", "q", ...
  bool CloseRequested = false;    // the window manager's close button
  bool DoubleClicked = false;     // the first button twice in quick succession (full screen)
  bool ConnectionLost = false;    // the X server ended or closed the connection (xkill)
};

class THostWindow : public rtl::TWinControl {
 public:
  // Opens the X display (DISPLAY); raises rtl::Exception with a clear message when there is
  // none. The window itself is made on the first Handle().
  THostWindow(int width, int height, const std::string& title);
  ~THostWindow() override;
  THostWindow(const THostWindow&) = delete;
  THostWindow& operator=(const THostWindow&) = delete;

  void SetTitle(const std::string& title);
  // Full screen on or off (asks the window manager; covers the screen itself without one).
  void SetFullScreen(bool fullScreen);
  bool FullScreen() const { return FFullScreen; }
  // The display connection's file descriptor, for the main loop's wait.
  int DisplayDescriptor() const;
  // Handles every pending event and answers what the user did. Once the connection is lost,
  // every answer says so and nothing more is asked of X.
  TWindowInput Poll();

 protected:
  uintptr_t CreateHandle() override;

 private:
  bool HasWindowManager() const;
  static void NoteConnectionLost(_XDisplay* display, void* window);
  void HandleEvent(const _XEvent& event, TWindowInput& input);

  _XDisplay* FDisplay = nullptr;
  unsigned long FWindow = 0;        // the X11 window
  unsigned long FDeleteWindow = 0;  // the WM_DELETE_WINDOW atom
  std::string FTitle;
  bool FFullScreen = false;
  // Set by the connection's exit handler (main thread, inside an X call): Xlib would end the
  // process there, under the player's threads.
  bool FConnectionLost = false;
  // The window's place before it covered the screen by itself (no window manager).
  int FSavedX = 0, FSavedY = 0;
  unsigned FSavedWidth = 0, FSavedHeight = 0;
  // The X server time of the last first-button press that did not end a double click; 0: none.
  unsigned long FLastClick = 0;
};
