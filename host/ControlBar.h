// TControlBar: the control bar below the picture in the host's window. From the top: a seek bar
// filled up to the picture shown, a status row (the state, the exact time and number of the
// picture shown over the movie's length, the speed) and one message row. It is a child window of
// the host's window that only the host draws into, beside the player's picture window and never
// over it. Text is drawn with Xft from the font fontconfig finds for kBarFont. A paint goes to a
// pixmap first and reaches the window in one copy, so that the screen never shows half a bar;
// it is made only when what the bar shows changed. A press on the seek bar, and a drag from
// there, answers the fraction of the movie under the pointer.
// Main thread only, on the host window's X connection (THostWindow owns the bar).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "host/PlayState.h"

struct _XDisplay;

// The bar's look, shared with the tests that read it back from window grabs.
inline constexpr const char* kBarFont = "DejaVu Sans Mono:pixelsize=13";
inline constexpr int kBarHeight = 54;   // pixels; the host window grows by it
inline constexpr int kBarMargin = 8;    // left and right of the seek bar and the text
inline constexpr int kBarTrackTop = 6;  // the seek bar's rows
inline constexpr int kBarTrackHeight = 8;
inline constexpr int kBarStatusTop = 18;   // the status row's top; its text stands on top + ascent
inline constexpr int kBarMessageTop = 36;  // the message row's top
inline constexpr int kBarRowHeight = 17;
inline constexpr uint32_t kBarBackground = 0x202020;  // RGB
inline constexpr uint32_t kBarTextColour = 0xE6E6E6;
inline constexpr uint32_t kBarTrackColour = 0x4A4A4A;
inline constexpr uint32_t kBarFillColour = 0x4C9BE8;

// The status row: "playing  0:01.240 / 0:04.000  #31  1.00x". The time is the picture's exact
// one when known, else the engine's whole second; the length and the number appear when known.
std::string BarStatusText(const TPlayState& state);
// The seek bar's length in pixels for a bar window barWidth wide.
int BarTrackWidth(int barWidth);
// How many of the seek bar's pixels are filled: the picture's time over the movie's length
// (0 while the length is unknown).
int BarFilledLength(const TPlayState& state, int barWidth);
// The fraction of the movie at x (a pixel column of the bar window), kept within 0 to 1.
double BarFractionAt(int x, int barWidth);

class TControlBar {
 public:
  // Makes the bar's window (unmapped) as a child of parent, and opens the font.
  TControlBar(_XDisplay* display, unsigned long parent);
  ~TControlBar();
  TControlBar(const TControlBar&) = delete;
  TControlBar& operator=(const TControlBar&) = delete;

  unsigned long Window() const { return FWindow; }
  // Puts the bar at row top of its parent, width wide; shown or hidden.
  void Place(int top, int width, bool shown);
  // What the bar shows from now on; painted when it differs from what is on screen.
  void Show(const TPlayState& state);
  // Paints again (the X server lost the window's contents).
  void Repaint();

  // The pointer on the bar window: a first-button press at x on the seek bar's rows starts a
  // drag and answers the fraction there; a motion while dragging answers the fraction at x; a
  // release ends the drag. Everything else answers nothing.
  enum TPointer : int32_t { bpPress, bpMotion, bpRelease };
  std::optional<double> Pointer(TPointer what, int x, int y);

 private:
  struct TPaint;  // the pixmap, Xft draw, font and colours
  void Paint();

  _XDisplay* FDisplay;
  unsigned long FWindow = 0;
  std::unique_ptr<TPaint> FPaint;
  int FWidth = 1;
  bool FShown = false;
  bool FDragging = false;
  TPlayState FState;
  // What the window shows: the status and message texts and the filled length; -1: nothing yet.
  std::string FShownStatus, FShownMessage;
  int FShownFill = -1;
};
