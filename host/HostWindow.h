// THostWindow: the reference host's video window, a window control (rtl::TWinControl). It is a
// top-level X11 window holding two children: the picture window, which is the control's handle
// and the only one the player draws into, and below it the host's control bar (TControlBar), so
// the top-level is the picture's size plus the bar's height and the bar is never over the
// picture. The play command makes one, hands it to the engine (SetWindow), and runs its events
// from the main loop: keys, clicks (which give the window the keyboard focus, as the player never
// selects button events on it), presses and drags on the seek bar, the close button, and the
// full-screen switch, which the window manager performs (EWMH) or, without one, the window does
// itself by covering the screen. In full screen the bar is hidden and the picture has all of the
// screen; a key or a pointer move shows the bar again (the picture giving up its rows) for
// kBarShownSeconds. A lost X connection ends nothing by itself: Poll reports it and the command
// ends in order. Main thread only; the player draws into the picture window through its own X
// connection and SDL's.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/PlayState.h"
#include "rtl/Forms.h"

struct _XDisplay;
union _XEvent;

// What the window heard since the last Poll.
struct TWindowInput {
  std::vector<std::string> Keys;  // key names: "space", "Left", "bracketleft", "q", ...
  bool CloseRequested = false;    // the window manager's close button
  bool DoubleClicked = false;     // the first button twice in quick succession (full screen)
  std::optional<double> SeekTo;   // the seek bar was pressed or dragged: the fraction of the movie
  bool ConnectionLost = false;    // the X server ended or closed the connection (xkill)
};

class TControlBar;

// Where the picture window and the bar go in a top-level window of that size: the bar takes the
// bottom rows while shown, the picture keeps at least one row.
struct TWindowLayout {
  int PictureHeight = 1;
  int BarTop = 1;
};
TWindowLayout LayoutWindow(int height, bool barShown);

inline constexpr double kBarShownSeconds = 3;  // in full screen, after the last key or move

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
  // What the control bar shows from now on.
  void ShowState(const TPlayState& state);

 protected:
  uintptr_t CreateHandle() override;

 private:
  using TClock = std::chrono::steady_clock;
  bool HasWindowManager() const;
  static void NoteConnectionLost(_XDisplay* display, void* window);
  void HandleEvent(const _XEvent& event, TWindowInput& input);
  void HandleBarEvent(const _XEvent& event, TWindowInput& input);
  void WakeBar();
  bool BarShown() const;
  void Layout();

  _XDisplay* FDisplay = nullptr;
  unsigned long FFrame = 0;   // the top-level X11 window
  unsigned long FWindow = 0;  // the picture window, the control's handle
  std::unique_ptr<TControlBar> FBar;
  int FFrameWidth = 0, FFrameHeight = 0;
  // In full screen: when the bar hides again (the epoch: hidden).
  TClock::time_point FBarUntil{};
  bool FLaidOutShown = true;        // whether the last layout showed the bar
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
