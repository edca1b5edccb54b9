// The run-time library's exceptions: their messages and the types they are caught by.
#include <gtest/gtest.h>

#include <cerrno>

#include "rtl/Exception.h"
#include "rtl/Interfaces.h"

namespace {

// Exceptions are checked by building some directly and by making an assertion, an errno value and
// a failed cast raise others. The interface declared here has an IID that rtl::TInterfacedObject
// does not answer to, so one object can show both a query that succeeds and one that fails.
struct IUnimplemented : rtl::IInterface {
  static constexpr rtl::TGUID IID = rtl::TGUID::Parse("{8ED2FFA2-ECCD-4BAD-B3C1-5C6DCEC1A08D}");
};

TEST(ExceptionTest, MessagesOfEachKind) {
  EXPECT_STREQ(rtl::Exception("Library avutil not loaded.").what(), "Library avutil not loaded.");
  EXPECT_EQ(rtl::EOSError(ENOENT).Message(), "System Error.  Code: 2.\nNo such file or directory");
  EXPECT_EQ(rtl::EOSError(5, "Access denied").ErrorCode(), 5);
  EXPECT_EQ(rtl::EAssertionFailed("", "a.cpp", 3).Message(), "Assertion failed (a.cpp, line 3)");
  try {
    KVX_ASSERT(1 + 1 == 3, "arithmetic");
    FAIL();
  } catch (const rtl::EAssertionFailed& e) {
    // Only the start is compared: rfind from position 0 can match at index 0 alone, and what
    // follows the bracket depends on where the assertion stands.
    EXPECT_EQ(e.Message().rfind("arithmetic (", 0), 0u) << e.Message();
  }
  errno = EACCES;
  EXPECT_THROW(rtl::RaiseLastOSError(), rtl::EOSError);
}

TEST(ExceptionTest, FailedInterfaceCastRaises) {
  rtl::IPtr<rtl::TInterfacedObject> object(new rtl::TInterfacedObject);
  EXPECT_FALSE(rtl::Query<IUnimplemented>(object.get()));
  EXPECT_TRUE(rtl::Query<rtl::IInterface>(object.get()));
  try {
    rtl::As<IUnimplemented>(object.get());
    FAIL();
  } catch (const rtl::Exception& e) {  // caught as the general exception too
    EXPECT_EQ(e.Message(), "Interface not supported");
    EXPECT_NE(dynamic_cast<const rtl::EIntfCastError*>(&e), nullptr);
  }
}

}  // namespace
