/*
 * Tests the program's exchanges with a CUPS server: checking a queue, reading its defaults,
 * setting up a job, and sending one whole or as a growing stream. The server is either absent, a
 * socket that never answers, or a fake one that can misbehave and keeps the requests it got.
 * Failures are judged by the exact text of the exception and often by the time taken, successes by
 * the requests recorded. Server address, time limit, stop request and environment belong to the
 * whole process, so small structs change them and put them back in their destructors. A stop
 * request has no such struct: a test that raises one must call ClearStopRequest itself.
 */
#include "cups/cups_server.h"

#include <cups/cups.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cups/cups_queue.h"
#include "host/errors.h"
#include "host/stop.h"
#include "support/fake_cups_server.h"
#include "support/form_fixture.h"

namespace qpl::test {
namespace {

// A server address where nothing listens, for this test only.
struct NoServer {
  TempDir dir;
  // Built from dir, so it must be declared after it. Nothing creates this socket, which is why
  // connecting fails.
  std::string socket = dir / "cups.sock";
  // libcups takes a server name that starts with a slash as the path of a local socket.
  NoServer() { cupsSetServer(socket.c_str()); }
  // A null name puts libcups back to its default server for the tests that follow.
  ~NoServer() { cupsSetServer(nullptr); }
};

TEST(CupsServer, AServerThatIsNotThereIsSaidSoNamingThePrinter) {
  NoServer none;
  // The empty name covers a message without a printer: the "(printer ...)" part must then be
  // absent.
  for (const char* printer : {"office", ""}) {
    SCOPED_TRACE(printer);
    try {
      CheckCupsQueue(printer);
      ADD_FAILURE() << "no server, no queue";
    } catch (const EInOutError& e) {
      const std::string what = e.what();
      // rfind with position 0 can only match at the start, so this checks a prefix; the system's
      // own reason may follow it.
      EXPECT_EQ(what.rfind("CUPS cannot be reached at " + none.socket, 0), 0u) << what;
      EXPECT_EQ(what.find("(printer \"office\")") != std::string::npos, *printer != '\0') << what;
      EXPECT_EQ(what.find("There is no printer"), std::string::npos) << what;
    }
  }
}

// A server that takes connections and never reads nor answers, as a frozen
// one: the kernel queues the connections and holds what is sent until its
// buffers are full.
struct FrozenServer {
  TempDir dir;
  std::string socket = dir / "cups.sock";
  // Never passed to accept: a client's connect succeeds from the listen queue alone, and its
  // request then stays unread.
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  FrozenServer() {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copying one byte less than the array holds keeps the last zero of address{}, so the path is
    // terminated whatever its length.
    std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Nobody accepts, so a connection keeps its place in this queue even after the client has
    // gone. A test with many more exchanges on one FrozenServer needs a larger number here.
    EXPECT_EQ(::listen(fd, 8), 0);
    cupsSetServer(socket.c_str());
  }
  ~FrozenServer() {
    cupsSetServer(nullptr);
    ::close(fd);
  }
  // A copy would close the same descriptor a second time and reset the server too early.
  FrozenServer(const FrozenServer&) = delete;
  FrozenServer& operator=(const FrozenServer&) = delete;
};

// QPL_CUPS_TIMEOUT set for one test.
struct TimeLimit {
  // Empty means the variable was not set, which differs from set to "": the destructor then
  // removes it instead of leaving an empty value.
  std::optional<std::string> old;
  explicit TimeLimit(const char* seconds) {
    // The value is copied before setenv, which may invalidate the pointer that getenv gave.
    if (const char* v = std::getenv("QPL_CUPS_TIMEOUT")) old = v;
    ::setenv("QPL_CUPS_TIMEOUT", seconds, 1);
  }
  ~TimeLimit() {
    if (old)
      ::setenv("QPL_CUPS_TIMEOUT", old->c_str(), 1);
    else
      ::unsetenv("QPL_CUPS_TIMEOUT");
  }
  TimeLimit(const TimeLimit&) = delete;
  TimeLimit& operator=(const TimeLimit&) = delete;
};

// A time limit in milliseconds for one test.
struct ShortLimit {
  // The limit is kept outside this object, so without the destructor's call the next test would
  // still run under it.
  explicit ShortLimit(std::chrono::milliseconds limit) { SetCupsTimeLimit(limit); }
  ~ShortLimit() { SetCupsTimeLimit(std::chrono::milliseconds(0)); }
  ShortLimit(const ShortLimit&) = delete;
  ShortLimit& operator=(const ShortLimit&) = delete;
};

// A spooled job far larger than what a socket holds, so that sending it waits
// on a server that does not read.
std::string BigJob(TempDir& dir) {
  // 8 << 20 is 8,388,608 bytes of filler; with 9 bytes before and 7 after it the file has
  // 8,388,624.
  return dir.Write("job.pdf", "%PDF-1.4\n" + std::string(8 << 20, 'x') + "\n%%EOF\n");
}

TEST(CupsServer, AServerThatDoesNotAnswerEndsEachExchangeAtTheTimeLimit) {
  FrozenServer frozen;
  ShortLimit limit(std::chrono::milliseconds(300));
  TempDir dir;
  CupsJobSetup setup;
  setup.queue = "office";
  const std::string job = BigJob(dir);
  // The limit of 300 ms appears in the message as 0.3 s; the two must be changed together.
  const std::string said =
      "The CUPS server " + frozen.socket + " did not answer within 0.3 s (printer \"office\")";
  // Runs one exchange and expects the timeout message. ADD_FAILURE does not throw, so an exchange
  // that returns is reported and the next one still runs.
  auto expect_no_answer = [&](const char* what, const std::function<void()>& exchange) {
    SCOPED_TRACE(what);
    try {
      exchange();
      ADD_FAILURE() << "the server never answers";
    } catch (const EInOutError& e) {
      // said is a std::string, so this compares the text and not two pointers.
      EXPECT_EQ(e.what(), said);
    }
  };
  expect_no_answer("the queue's check", [] { CheckCupsQueue("office"); });
  expect_no_answer("the job's setup", [] { SetUpCupsJob("office", PaperSize::A4, {}); });
  // The two exchanges before this one carry no document; this one has 8 MB to send and can get
  // stuck while still writing.
  expect_no_answer("the job", [&] { SendCupsJob(setup, "Tools.pas", job); });
}

// The print dialog asks for a queue's defaults: a server that does not answer
// gives none, at the limit.
TEST(CupsServer, AServerThatDoesNotAnswerGivesNoQueueDefaultsAtTheLimit) {
  FrozenServer frozen;
  ShortLimit limit(std::chrono::milliseconds(300));
  const auto start = std::chrono::steady_clock::now();
  // Unlike the exchanges above, a timeout must not throw here: the dialog gets defaults with
  // nothing in them.
  const CupsQueueDefaults defaults = QueueDefaults("office");
  // The 300 ms limit plus half a second of slack for a busy machine.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(800));
  EXPECT_FALSE(defaults.copies);
  EXPECT_FALSE(defaults.sides);
  EXPECT_FALSE(defaults.collate);
}

TEST(CupsServer, AStopRequestEndsASendThatWaitsOnTheServer) {
  FrozenServer frozen;
  // Ten minutes, so that only the stop can end the send within the test's life.
  TimeLimit limit("600");
  TempDir dir;
  CupsJobSetup setup;
  setup.queue = "office";
  const std::string job = BigJob(dir);
  // The stop comes while the send waits: the messages are processed meanwhile.
  int processed = 0;
  try {
    // The callback runs again and again while the send waits. It only records the stop on its
    // third call; the exception must come from SendCupsJob itself.
    SendCupsJob(setup, "Tools.pas", job, [&] {
      if (++processed == 3) RequestStop(SIGTERM);
    });
    ADD_FAILURE() << "the server never answers";
  } catch (const EStopped& e) {
    EXPECT_EQ(e.signal_number(), SIGTERM);
  }
  // A request left standing would end the exchanges of later tests as well.
  ClearStopRequest();
  EXPECT_GE(processed, 3);
  // Allows at most two more calls after the third, so the stop has to be noticed almost at once.
  EXPECT_LT(processed, 6) << "the send went on after the stop";
}

// Filled in by hand instead of by SetUpCupsJob, so a test that sends it finds no setup queries
// among the server's requests.
CupsJobSetup OfficeJob() {
  CupsJobSetup setup;
  setup.queue = "office";
  setup.options = {{"media", "iso_a4_210x297mm"},
                   {"copies", "2"},
                   {"sides", "two-sided-long-edge"},
                   {"job-priority", "77"}};
  return setup;
}

// How long an outcome may take: before the limit (the server's answer says
// enough at once), or within half a second after it.
enum class Within { kLimit, kLimitAndHalfASecond };
// What is asked of the server (kStream: the job sent by a CupsJobStream).
enum class Exchange { kCheck, kSetUp, kSend, kStream };

TEST(CupsServer, AHostileOrBrokenServerEndsTheExchangeInTimeSayingWhatItDid) {
  // The messages in the table say "0.5 s" for this value and must follow it if it changes.
  constexpr auto kLimit = std::chrono::milliseconds(500);
  static constexpr const char* kElsewhere = "https://print.example:631/";
  // One row is one exchange with a fresh server. The row "slow drip, stopped" shows how the fields
  // combine: the stop comes at 100 ms, the outcome must be the stop's own message, and it must
  // come before the 500 ms limit would have ended the exchange anyway.
  struct Case {
    const char* name;
    Misbehaviour misbehaviour;
    const char* redirect_to;
    Exchange exchange;
    bool stop;  // a SIGTERM 100 ms into the exchange
    Within within;
    const char* said;  // after "The CUPS server <socket> "; nullptr: stopped
  } cases[] = {
      {"redirect loop", Misbehaviour::kRedirect, "http://localhost/", Exchange::kCheck, false,
       Within::kLimit, "redirects the request to http://localhost/"},
      {"redirect elsewhere", Misbehaviour::kRedirect, kElsewhere, Exchange::kCheck, false,
       Within::kLimit, "redirects the request to https://print.example:631/"},
      {"204", Misbehaviour::kNoContent, "", Exchange::kCheck, false, Within::kLimit,
       "answered HTTP 204 No Content"},
      {"slow drip", Misbehaviour::kSlowDrip, "", Exchange::kCheck, false,
       Within::kLimitAndHalfASecond, "did not answer within 0.5 s"},
      {"slow drip, stopped", Misbehaviour::kSlowDrip, "", Exchange::kCheck, true, Within::kLimit,
       nullptr},
      {"endless chunked reply", Misbehaviour::kEndlessChunked, "", Exchange::kCheck, false,
       Within::kLimitAndHalfASecond, "sent an answer larger than 4 MB"},
      {"401 Basic", Misbehaviour::kBasicAuth, "", Exchange::kCheck, false, Within::kLimit,
       "asks for a password"},
      {"garbage", Misbehaviour::kGarbage, "", Exchange::kCheck, false, Within::kLimit,
       "sent an answer that is not HTTP"},
      {"truncated body", Misbehaviour::kTruncated, "", Exchange::kCheck, false, Within::kLimit,
       "broke off its answer"},
      {"close after Print-Job", Misbehaviour::kCloseAfterPrintJob, "", Exchange::kSend, false,
       Within::kLimit, "closed the connection before it answered"},
      {"frozen after the queue's check", Misbehaviour::kFreezeAfterFirst, "", Exchange::kSetUp,
       false, Within::kLimitAndHalfASecond, "did not answer within 0.5 s"},
      {"spool full on the server", Misbehaviour::kSpoolFull, "", Exchange::kSend, false,
       Within::kLimit, "answered HTTP 413 Request Entity Too Large"},
      {"redirect loop of a job", Misbehaviour::kRedirect, "/printers/office", Exchange::kSend,
       false, Within::kLimit, "redirects the request to /printers/office"},
      {"close after a streamed Print-Job", Misbehaviour::kCloseAfterPrintJob, "", Exchange::kStream,
       false, Within::kLimit, "closed the connection before it answered"},
      {"spool full on the server, streamed", Misbehaviour::kSpoolFull, "", Exchange::kStream, false,
       Within::kLimit, "answered HTTP 413 Request Entity Too Large"},
      {"redirect loop of a streamed job", Misbehaviour::kRedirect, "/printers/office",
       Exchange::kStream, false, Within::kLimit, "redirects the request to /printers/office"},
  };
  ShortLimit limit(kLimit);
  TempDir dir;
  // Larger than what the socket holds: the server answers while it is sent.
  const std::string job = BigJob(dir);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // New for each case, so the count of requests checked at the end starts from zero.
    FakeCupsServer server;
    server.Misbehave(c.misbehaviour, c.redirect_to);
    std::thread stopper;
    // The exchange blocks this thread, so the stop has to come from another.
    if (c.stop)
      stopper = std::thread([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        RequestStop(SIGTERM);
      });
    const auto start = std::chrono::steady_clock::now();
    // Each way to end becomes a text, so one comparison covers them all. "no failure" equals none
    // of the wanted texts and so fails the case.
    std::string outcome;
    try {
      switch (c.exchange) {
        case Exchange::kCheck:
          CheckCupsQueue("office");
          break;
        case Exchange::kSetUp:
          SetUpCupsJob("office", PaperSize::A4, {});
          break;
        case Exchange::kSend:
          SendCupsJob(OfficeJob(), "Tools.pas", job);
          break;
        case Exchange::kStream:
          // The constructor starts the job and Finish waits for its result; the file is already
          // complete, so nothing is left to wait for on the writer's side.
          CupsJobStream(OfficeJob(), "Tools.pas", job).Finish();
          break;
      }
      outcome = "no failure";
    } catch (const EStopped& e) {
      outcome = e.what();
    } catch (const EInOutError& e) {
      outcome = e.what();
    }
    // Taken before the join, which could otherwise add the rest of the stopper's sleep to the
    // time.
    const auto took = std::chrono::steady_clock::now() - start;
    // The join must come before ClearStopRequest: a stopper still asleep would raise its stop
    // after the clearing and end the next case. Destroying a thread that was not joined would also
    // end the whole program.
    if (stopper.joinable()) stopper.join();
    ClearStopRequest();
    const std::string wanted =
        c.said ? "The CUPS server " + server.socket() + " " + c.said + " (printer \"office\")"
               : "Stopped by SIGTERM";
    EXPECT_EQ(outcome, wanted);
    // Either 500 ms or 1000 ms.
    const auto bound =
        c.within == Within::kLimit ? kLimit : kLimit + std::chrono::milliseconds(500);
    EXPECT_LT(took, bound);
    // Compared as strings, by content. The redirect to another host is left out, as the count
    // holds only for redirects that are followed.
    if (c.misbehaviour == Misbehaviour::kRedirect && std::string(c.redirect_to) != kElsewhere) {
      // The first request plus one for each redirect followed.
      EXPECT_EQ(server.Requests().size(), std::size_t{kCupsMaxRedirects + 1})
          << "a redirect to the same server is followed a few times only";
    }
  }
}

TEST(CupsServer, AJobWithoutItsSpoolFileFailsNamingThePrinter) {
  FrozenServer frozen;
  TempDir dir;
  CupsJobSetup setup;
  setup.queue = "office";
  try {
    // The / only builds a path; nothing writes this file.
    SendCupsJob(setup, "Tools.pas", dir / "missing.pdf");
    ADD_FAILURE() << "no file to send";
  } catch (const EInOutError& e) {
    EXPECT_NE(std::string(e.what()).find("printer \"office\""), std::string::npos) << e.what();
  }
}

TEST(CupsServer, AJobIsOnePrintJobWithItsTitleOptionsAndTheWholeFile) {
  FakeCupsServer server;
  TempDir dir;
  // More than one chunk, and not a whole number of them.
  std::string pdf = "%PDF-1.4\n";
  // The numbered lines differ from one another, so a chunk that is lost, repeated or out of order
  // shows up in the comparison of the document.
  for (int i = 0; pdf.size() < 200000; ++i) pdf += "line " + std::to_string(i) + "\n";
  pdf += "%%EOF\n";
  // 42 is the job's number in the server's answer, which SendCupsJob hands back.
  EXPECT_EQ(SendCupsJob(OfficeJob(), "Tools.pas", dir.Write("job.pdf", pdf)), 42);
  const auto requests = server.Requests();
  // An ASSERT, since requests[0] is read next and must exist.
  ASSERT_EQ(requests.size(), 1u);
  const auto& job = requests[0];
  EXPECT_EQ(job.operation, IPP_OP_PRINT_JOB);
  EXPECT_EQ(job.document, pdf);
  // The attributes that must be there; others the request may carry are not looked at. The last
  // four come from OfficeJob's options.
  const std::map<std::string, std::string> wanted = {
      {"printer-uri", "ipp://localhost/printers/office"},
      {"job-name", "Tools.pas"},
      {"document-format", "application/pdf"},
      {"media", "iso_a4_210x297mm"},
      {"copies", "2"},
      {"sides", "two-sided-long-edge"},
      {"job-priority", "77"}};
  for (const auto& [name, value] : wanted) {
    auto it = job.attributes.find(name);
    ASSERT_NE(it, job.attributes.end()) << name;
    EXPECT_EQ(it->second, value) << name;
  }
}

// A file that a test writes while a job stream sends it.
struct GrowingFile {
  // Declared before out, which opens the file by this path when it is constructed.
  std::string path;
  std::ofstream out;
  explicit GrowingFile(TempDir& dir)
      : path(dir.Write("job.pdf", "")), out(path, std::ios::binary) {}
  // The flush puts the bytes in the file at once. Without it they could stay in the stream's
  // buffer, and the job stream would not see them.
  void Append(const std::string& bytes) { out << bytes << std::flush; }
};

// Some 150 KB of a document: more than one chunk, and not a whole number of them.
std::string DocumentPart(int part) {
  std::string text;
  // The part's number stands in each line, so two parts never have the same text and cannot be
  // swapped unnoticed.
  for (int i = 0; text.size() < 150000; ++i)
    text += "part " + std::to_string(part) + " line " + std::to_string(i) + "\n";
  return text;
}

TEST(CupsServer, AJobStreamSendsTheFileAsItGrowsAndTheWriterMayTakeLongerThanTheLimit) {
  FakeCupsServer server;
  ShortLimit limit(std::chrono::milliseconds(300));
  TempDir dir;
  GrowingFile file(dir);
  const std::string head = "%PDF-1.4\n" + DocumentPart(1);
  const std::string tail = DocumentPart(2) + "%%EOF\n";
  file.Append(head);
  CupsJobStream stream(OfficeJob(), "Tools.pas", file.path);
  // The server reads the document's start before its end is written.
  const auto start = std::chrono::steady_clock::now();
  // Polls for up to 5 s, so a stream that sends nothing fails the check below instead of hanging
  // the test.
  while (server.DocumentBytesRead() < head.size() &&
         std::chrono::steady_clock::now() - start < std::chrono::seconds(5))
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // The head is not a whole number of chunks, so the stream must also send an incomplete last
  // chunk and not hold it back until more is written.
  EXPECT_EQ(server.DocumentBytesRead(), head.size());
  // Waiting for the writer is not waiting for the server: no limit runs.
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  file.Append(tail);
  // Finish tells the stream that the file is complete, so everything must have been appended and
  // flushed before it.
  EXPECT_EQ(stream.Finish(), 42);
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].operation, IPP_OP_PRINT_JOB);
  EXPECT_EQ(requests[0].attributes.at("job-name"), "Tools.pas");
  EXPECT_EQ(requests[0].attributes.at("copies"), "2");
  // Compared inside EXPECT_TRUE, so a failure prints the short message and not two documents of
  // some 300 KB.
  EXPECT_TRUE(requests[0].document == head + tail) << "the job is not the whole file";
}

TEST(CupsServer, AJobStreamThatIsDroppedLeavesNoJob) {
  // An explicit Cancel and mere destruction must have the same effect on the server.
  for (const bool cancel : {true, false}) {
    SCOPED_TRACE(cancel ? "cancelled" : "destroyed");
    FakeCupsServer server;
    TempDir dir;
    GrowingFile file(dir);
    file.Append("%PDF-1.4\n" + DocumentPart(1));
    {
      // Lives in a block of its own, so that its destructor has run before the server's requests
      // are looked at.
      CupsJobStream stream(OfficeJob(), "Tools.pas", file.path);
      const auto start = std::chrono::steady_clock::now();
      // Waits until part of the document has arrived; dropping the stream earlier would not test a
      // job broken off halfway.
      while (server.DocumentBytesRead() == 0 &&
             std::chrono::steady_clock::now() - start < std::chrono::seconds(5))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      ASSERT_GT(server.DocumentBytesRead(), 0u);
      if (cancel) stream.Cancel();
    }
    // The server had the request's start, never its end.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Requests lists a request once it is complete. The pause before this gives the server time to
    // record one, had it been ended by mistake.
    EXPECT_TRUE(server.Requests().empty());
  }
}

TEST(CupsServer, AJobStreamToAServerThatStopsReadingFailsAtTheLimitWhenFinished) {
  FrozenServer frozen;
  ShortLimit limit(std::chrono::milliseconds(300));
  TempDir dir;
  GrowingFile file(dir);
  CupsJobStream stream(OfficeJob(), "Tools.pas", file.path);
  // Far more than the socket holds.
  file.Append("%PDF-1.4\n" + std::string(8 << 20, 'x') + "\n%%EOF\n");
  // Twice the limit, so the send has already failed while the writer was still free to go on; the
  // error is kept until Finish.
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  // Started after the sleep. The bound of 200 ms is below the 300 ms limit, so a Finish that began
  // a new wait would fail.
  const auto start = std::chrono::steady_clock::now();
  try {
    stream.Finish();
    ADD_FAILURE() << "the server never reads";
  } catch (const EInOutError& e) {
    EXPECT_EQ(std::string(e.what()), "The CUPS server " + frozen.socket +
                                         " did not answer within 0.3 s (printer \"office\")");
  }
  // The limit had passed before the end: Finish says so at once.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
}

TEST(CupsServer, AStopThatComesOnceTheServerHasTheJobCancelsIt) {
  FakeCupsServer server;
  // Called while the server prepares its answer r to the job, so the stop falls between the job's
  // arrival and the client's learning its number.
  server.on_print = [](const CupsRequest&, ipp_t* r) {
    RequestStop(SIGINT);
    ippAddInteger(r, IPP_TAG_JOB, IPP_TAG_INTEGER, "job-id", 42);
  };
  TempDir dir;
  try {
    SendCupsJob(OfficeJob(), "summary", dir.Write("job.pdf", "%PDF-1.4\n%%EOF\n"));
    ADD_FAILURE() << "the stop came before the answer";
  } catch (const EStopped& e) {
    EXPECT_EQ(e.signal_number(), SIGINT);
  }
  ClearStopRequest();
  const auto requests = server.Requests();
  // The print and then the cancel: the client must still read the answer after the stop, or it
  // would not know which job to cancel.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].operation, IPP_OP_CANCEL_JOB);
  EXPECT_EQ(requests[1].attributes.at("job-id"), "42");
}

TEST(CupsServer, AJobTheServerRefusesFailsWithItsReason) {
  FakeCupsServer server;
  server.on_print = [](const CupsRequest&, ipp_t* r) {
    // The request succeeds as HTTP; the refusal is in the IPP status, and the status-message
    // becomes the text after the colon.
    ippSetStatusCode(r, IPP_STATUS_ERROR_NOT_POSSIBLE);
    ippAddString(r, IPP_TAG_OPERATION, IPP_TAG_TEXT, "status-message", nullptr, "paper jam");
  };
  TempDir dir;
  try {
    SendCupsJob(OfficeJob(), "summary", dir.Write("job.pdf", "%PDF-1.4\n%%EOF\n"));
    ADD_FAILURE() << "the server refused the job";
  } catch (const EInOutError& e) {
    EXPECT_STREQ(e.what(), "The printer \"office\" cannot take the job: paper jam");
  }
}

TEST(CupsServer, AJobAsksForThePaperAsThePrinterNamesItAndKnowsItsMargins) {
  FakeCupsServer server;
  CupsJobOptions options;
  options.copies = 3;
  // Options given by the caller are passed on as they are, after those worked out from the paper,
  // copies and sides.
  options.options = {{"job-priority", "77"}};
  const CupsJobSetup setup = SetUpCupsJob("office", PaperSize::A4, options);
  EXPECT_EQ(setup.queue, "office");
  EXPECT_NEAR(setup.left, 14, 0.05);
  EXPECT_NEAR(setup.top, 10, 0.05);
  EXPECT_NEAR(setup.right, 12, 0.05);
  EXPECT_NEAR(setup.bottom, 12, 0.05);
  // A vector comparison, so the order counts too. No sides were asked for in options, yet the
  // setup still names them.
  const std::vector<std::pair<std::string, std::string>> wanted = {{"media", "iso_a4_210x297mm"},
                                                                   {"copies", "3"},
                                                                   {"sides", "one-sided"},
                                                                   {"job-priority", "77"}};
  EXPECT_EQ(setup.options, wanted);
}

// An environment variable set for one test.
struct ScopedEnv {
  // A copy, as the destructor needs the name again.
  std::string name;
  std::optional<std::string> old;
  ScopedEnv(const char* n, const std::string& value) : name(n) {
    if (const char* v = std::getenv(n)) old = v;
    ::setenv(n, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old)
      ::setenv(name.c_str(), old->c_str(), 1);
    else
      ::unsetenv(name.c_str());
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
};

// The lpoptions files give a job what it does not choose, as lp reads them: the
// system's, then the user's over it, for the queue's name in any letter case.
TEST(CupsServer, TheLpOptionsOfTheQueueGiveTheJobsDefaults) {
  FakeCupsServer server;
  // Declared before the two ScopedEnv objects and so destroyed after them: the variables are put
  // back while the folders still exist.
  TempDir system, home;
  ScopedEnv root("CUPS_SERVERROOT", system.path().string());
  ScopedEnv user("HOME", home.path().string());
  // In the fourth row the system says 2 and the user 4, so the job gets 4. In the last row nothing
  // applies: another queue, a comment line, and the instance office/draft, which is not office
  // itself; copies stays 1.
  struct Case {
    const char* system;
    const char* user;
    const char* copies;
  } cases[] = {
      {"", "", "1"},
      {"Dest office copies=2\n", "", "2"},
      {"Default office copies=2\n", "", "2"},
      {"Dest OFFICE copies=2\n", "", "2"},
      {"Dest office copies=2\n", "Dest office copies=4\n", "4"},
      {"Dest other copies=2\n# Dest office copies=5\n", "Dest office/draft copies=6\n", "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.system) + "|" + c.user);
    // Both files are rewritten for each case, an empty text included, so nothing is left over from
    // the case before.
    system.Write("lpoptions", c.system);
    home.Write(".cups/lpoptions", c.user);
    // Empty options, since a choice made for the job would hide what the files say.
    const CupsJobSetup setup = SetUpCupsJob("office", PaperSize::A4, {});
    EXPECT_NE(std::find(setup.options.begin(), setup.options.end(),
                        std::pair<std::string, std::string>("copies", c.copies)),
              setup.options.end());
  }
}

TEST(CupsServer, SidesThePrinterCannotPrintAreRefused) {
  FakeCupsServer server;
  // "both-sides" is in no list of supported values and must be refused like a known value the
  // printer lacks.
  struct Case {
    std::vector<std::string> supported;
    const char* asked;
    bool refused;
  } cases[] = {{{"one-sided"}, "two-sided-long-edge", true},
               {{"one-sided"}, "one-sided", false},
               {{"one-sided", "two-sided-long-edge"}, "two-sided-long-edge", false},
               {{"one-sided", "two-sided-long-edge"}, "two-sided-short-edge", true},
               {{"one-sided", "two-sided-long-edge"}, "both-sides", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asked);
    // Changes what the one server reports, so the setup must ask it anew for each case.
    server.SetSides(c.supported);
    CupsJobOptions options;
    options.sides = c.asked;
    try {
      const CupsJobSetup setup = SetUpCupsJob("office", PaperSize::A4, options);
      // Reached only when nothing was thrown; the handler below checks the opposite, so each case
      // is judged on either path.
      EXPECT_FALSE(c.refused);
      EXPECT_NE(std::find(setup.options.begin(), setup.options.end(),
                          std::pair<std::string, std::string>("sides", c.asked)),
                setup.options.end());
    } catch (const EInOutError& e) {
      EXPECT_TRUE(c.refused) << e.what();
      EXPECT_EQ(e.what(), "The printer \"office\" cannot print " + std::string(c.asked));
    }
  }
}

TEST(CupsServer, TheTimeLimitComesFromTheEnvironment) {
  // Only a whole positive number counts: "0", "-5", "5s" and "" give the same 30 s as no variable
  // at all.
  struct Case {
    const char* value;  // nullptr: unset
    int seconds;
  } cases[] = {{nullptr, 30}, {"2", 2}, {"120", 120}, {"0", 30}, {"-5", 30}, {"5s", 30}, {"", 30}};
  const char* saved = std::getenv("QPL_CUPS_TIMEOUT");
  // Copied at once, because the loop changes the variable and saved may then point to a stale
  // value; later saved is only tested for null.
  const std::string old = saved ? saved : "";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "unset");
    if (c.value)
      ::setenv("QPL_CUPS_TIMEOUT", c.value, 1);
    else
      ::unsetenv("QPL_CUPS_TIMEOUT");
    // Holds only if CupsTimeout reads the environment on each call; a value remembered from the
    // first case would fail the second.
    EXPECT_EQ(CupsTimeout(), c.seconds);
  }
  if (saved)
    ::setenv("QPL_CUPS_TIMEOUT", old.c_str(), 1);
  else
    ::unsetenv("QPL_CUPS_TIMEOUT");
}

}  // namespace
}  // namespace qpl::test
