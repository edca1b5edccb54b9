// TMovieInfoProvider: see MovieInfoProvider.h.
#include "support/MovieInfoProvider.h"

#include "rtl/Exception.h"

namespace {
// Acquires the library, then a handle, then an active graph, and releases them in the reverse
// order.
constexpr const char* kCannotLoadMediaInfo = "Cannot load MediaInfo.dll";

// A handle is only created when it can also be deleted again.
bool CanCreateHandle() {
  return MediaInfoDll::MediaInfo_New != nullptr && MediaInfoDll::MediaInfo_Delete != nullptr;
}
}  // namespace

TMovieInfoProvider::TMovieInfoProvider(const std::string& libraryName) {
  FLoaded = MediaInfoDll::BindLibrary(libraryName);
  // Throwing here means the destructor never runs, so a failed bind is not followed by
  // UnbindLibrary.
  if (!FLoaded) throw rtl::Exception(kCannotLoadMediaInfo);
  if (CanCreateHandle()) FHandle = MediaInfoDll::MediaInfo_New();
  FGraph = std::make_unique<TFilterGraph>(nullptr);
  FGraph->SetActive(true);
}

TMovieInfoProvider::~TMovieInfoProvider() {
  FGraph.reset();
  if (!FLoaded) return;
  // Must precede UnbindLibrary, because MediaInfo_Delete is called through the bound library.
  if (FHandle) MediaInfoDll::MediaInfo_Delete(FHandle);
  MediaInfoDll::UnbindLibrary();
}
