// The boundary around every call into the owner's code (a handler: OnFileOpen, OnPosition, the
// hooks, ...). An exception the handler throws ends there: it is logged at llError as
// "Error occurs <event>: <message>" and kept as the component's last error, and the player carries
// on as if the handler had returned. Used on whichever thread runs the handler; the scopes are
// the calling thread's own.
#pragma once

class TCustomPlayer;

// Marks the calling thread as running a handler of player while the scope lives (scopes nest).
class THandlerScope {
 public:
  explicit THandlerScope(const TCustomPlayer* player);
  ~THandlerScope();
  THandlerScope(const THandlerScope&) = delete;
  THandlerScope& operator=(const THandlerScope&) = delete;

  // Whether the calling thread is inside a handler of player: what the handler's caller is about
  // to do cannot happen until it returns (the delivering thread is this one, or blocked on it).
  static bool Inside(const TCustomPlayer* player);

 private:
  const TCustomPlayer* const FPlayer;
  const THandlerScope* const FOuter;
};

// Inside a catch block: the report of a handler's exception (see above).
void ReportHandlerFault(TCustomPlayer* player, const char* event);

// Runs call, which calls the owner's handler named event, on this thread behind the boundary.
// Answers false when the handler threw.
template <typename TCall>
bool CallHandler(TCustomPlayer* player, const char* event, TCall&& call) {
  THandlerScope scope(player);
  try {
    call();
    return true;
  } catch (...) {
    ReportHandlerFault(player, event);
    return false;
  }
}
