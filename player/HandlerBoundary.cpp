// The handler scopes and the fault report; see HandlerBoundary.h.
#include "player/HandlerBoundary.h"

#include <exception>
#include <string>

#include "player/ROZorada.h"
#include "rtl/Exception.h"
#include "rtl/Format.h"

namespace {

// The innermost handler scope of this thread.
thread_local const THandlerScope* tInnermostHandler = nullptr;

}  // namespace

THandlerScope::THandlerScope(const TCustomPlayer* player)
    : FPlayer(player), FOuter(tInnermostHandler) {
  tInnermostHandler = this;
}

// Restoring the outer scope is right only if scopes end in reverse order on the thread that made
// them, as locals do.
THandlerScope::~THandlerScope() { tInnermostHandler = FOuter; }

bool THandlerScope::Inside(const TCustomPlayer* player) {
  // The whole chain is searched: when A's handler triggers B's, Inside(A) still answers true.
  for (const THandlerScope* scope = tInnermostHandler; scope; scope = scope->FOuter)
    if (scope->FPlayer == player) return true;
  return false;
}

void ReportHandlerFault(TCustomPlayer* player, const char* event) {
  std::string message;
  try {
    // Rethrows the exception being handled to sort it by type; with none in flight, this would
    // call std::terminate.
    throw;
  } catch (const rtl::Exception& e) {
    message = e.Message();
  } catch (const std::exception& e) {
    message = e.what();
  } catch (...) {
  }
  // An exception of any other type leaves the message empty. CallHandler's scope is still alive
  // here, so Inside(player) holds during ReportError.
  player->ReportError(rtl::Format("Error occurs %s: %s", event, message.c_str()), true);
}
