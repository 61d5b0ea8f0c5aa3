#include <cups/cups.h>
#include <gtest/gtest.h>

#include <string>

#include "support/pdf_tools.h"

namespace qpl::test {
namespace {

// The CUPS functions are forwarded to the library loaded with the first call;
// the formatted URI is formatted here before it goes on.
TEST(CupsLibrary, AssemblesAFormattedUriAsTheLibraryDoes) {
  char uri[64];
  EXPECT_EQ(httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 631,
                             "/printers/%s-%d", "Queue", 2),
            HTTP_URI_STATUS_OK);
  EXPECT_STREQ(uri, "ipp://localhost:631/printers/Queue-2");
  // A resource the URI cannot hold is an overflow, as the library reports it.
  const std::string long_name(200, 'q');
  EXPECT_EQ(httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 631,
                             "/printers/%s", long_name.c_str()),
            HTTP_URI_STATUS_OVERFLOW);
  const std::string longer(2000, 'q');
  EXPECT_EQ(httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 631,
                             "/printers/%s", longer.c_str()),
            HTTP_URI_STATUS_OVERFLOW);
  EXPECT_STREQ(ippErrorString(IPP_STATUS_ERROR_NOT_FOUND), "client-error-not-found");
}

// qpl-print does not load the CUPS library (and the two dozen it brings) to
// write a PDF file, nor libgit2 (and the TLS and SSH libraries it brings) to
// print what it does not compare: the executable names neither.
TEST(CupsLibrary, QplPrintDoesNotNameTheLibrariesItLoadsWhenFirstCalled) {
  const RunResult r = test::Run("readelf", {"-d", QPL_BIN_DIR "/qpl-print"}, "/");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("(NEEDED)"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("libcups"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("libgit2"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace qpl::test
