// TMovieInfoProvider: binds the MediaInfo library and holds a MediaInfo handle and a filter
// graph for as long as it lives. The engine creates one in its set-up and frees it in its
// shutdown, both on the host's main thread; its construction fails with "Cannot load
// MediaInfo.dll" when the library cannot be loaded, which makes the engine's set-up fail.
#pragma once

#include <memory>
#include <string>

#include "rtl/Interfaces.h"
#include "support/MediaInfoDll.h"

// Stand-in for the DirectShow filter graph, which this platform does not have: an object that
// can be made active and inactive and does nothing else.
class TFilterGraph : public rtl::TObject {
 public:
  explicit TFilterGraph(rtl::TObject* owner = nullptr) : FOwner(owner) {}
  TFilterGraph(const TFilterGraph&) = delete;
  TFilterGraph& operator=(const TFilterGraph&) = delete;

  bool Active() const { return FActive; }
  void SetActive(bool active) { FActive = active; }
  rtl::TObject* Owner() const { return FOwner; }

 private:
  rtl::TObject* FOwner;
  bool FActive = false;
};

class TMovieInfoProvider : public rtl::TObject {
 public:
  // Binds the MediaInfo library (a bare file name: the system's search order applies); raises
  // rtl::Exception "Cannot load MediaInfo.dll" when it cannot be loaded. A library that lacks
  // MediaInfo_New or MediaInfo_Delete is kept bound but gives no handle.
  explicit TMovieInfoProvider(const std::string& libraryName = MediaInfoDll::kMediaInfoLibraryName);
  ~TMovieInfoProvider() override;
  TMovieInfoProvider(const TMovieInfoProvider&) = delete;
  TMovieInfoProvider& operator=(const TMovieInfoProvider&) = delete;

  bool Loaded() const { return FLoaded; }
  void* Handle() const { return FHandle; }
  const TFilterGraph& Graph() const { return *FGraph; }

 private:
  bool FLoaded = false;     // this provider bound the library
  void* FHandle = nullptr;  // the MediaInfo handle, nil when the library could not give one
  std::unique_ptr<TFilterGraph> FGraph;
};
