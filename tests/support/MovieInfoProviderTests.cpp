// The movie information provider with the distribution's MediaInfo library: a real handle, the
// shared binding, the load failure and a library that lacks the MediaInfo entry points.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "rtl/Exception.h"
#include "support/MediaInfoDll.h"
#include "support/MovieInfoProvider.h"

namespace {

using namespace MediaInfoDll;

TEST(MovieInfoProvider, HoldsARealHandleAndAnActiveGraph) {
  {
    TMovieInfoProvider provider;
    EXPECT_TRUE(provider.Loaded());
    ASSERT_NE(provider.Handle(), nullptr);
    EXPECT_TRUE(provider.Graph().Active());
    EXPECT_EQ(provider.Graph().Owner(), nullptr);
    EXPECT_EQ(BoundEntryPointCount(), 20);
    // The handle is the library's own: it answers with its version.
    const wchar_t* version = MediaInfo_Option(provider.Handle(), L"Info_Version", L"");
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(std::wstring(version).rfind(L"MediaInfoLib", 0), 0u);
  }
  EXPECT_EQ(LibraryHandle(), nullptr);
  EXPECT_EQ(BoundEntryPointCount(), 0);
}

TEST(MovieInfoProvider, ProvidersShareTheLibraryUntilTheLastIsFreed) {
  auto first = std::make_unique<TMovieInfoProvider>();
  auto second = std::make_unique<TMovieInfoProvider>();
  void* module = LibraryHandle();
  first.reset();
  EXPECT_EQ(LibraryHandle(), module);
  EXPECT_NE(MediaInfo_Delete, nullptr);  // still callable for the second provider's handle
  second.reset();
  EXPECT_EQ(LibraryHandle(), nullptr);
}

TEST(MovieInfoProvider, LibraryThatCannotBeLoadedRaisesAndHoldsNothing) {
  EXPECT_FALSE(BindLibrary("libkvx-no-such-mediainfo.so.0"));
  try {
    TMovieInfoProvider provider("libkvx-no-such-mediainfo.so.0");
    FAIL() << "construction succeeded";
  } catch (const rtl::Exception& e) {
    EXPECT_EQ(e.Message(), "Cannot load MediaInfo.dll");
  }
  EXPECT_EQ(LibraryHandle(), nullptr);
  // The failure leaves nothing behind: the real library still binds afterwards.
  TMovieInfoProvider provider;
  EXPECT_NE(provider.Handle(), nullptr);
}

TEST(MovieInfoProvider, LibraryWithoutMediaInfoEntryPointsGivesNoHandle) {
  {
    TMovieInfoProvider provider("libm.so.6");
    EXPECT_TRUE(provider.Loaded());
    EXPECT_EQ(provider.Handle(), nullptr);
    EXPECT_TRUE(provider.Graph().Active());
    EXPECT_EQ(BoundEntryPointCount(), 0);
  }
  EXPECT_EQ(LibraryHandle(), nullptr);
}

}  // namespace
