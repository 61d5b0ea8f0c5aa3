#include "pdf/pdf_writer.h"

#include <gtest/gtest.h>

#include <libdeflate.h>
#include <locale.h>

#include <algorithm>
#include <clocale>
#include <stdexcept>
#include <string>

#include "host/errors.h"
#include "support/form_fixture.h"
#include "support/pdf_tools.h"

namespace qpl::test {
namespace {

TEST(PdfSyntax, NumbersAreWrittenTheSameInEveryLocale) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {{0.24, "0.24"},     {842, "842"}, {-1.5, "-1.5"},          {2.5, "2.5"},
               {-0.00001, "0"},    {1e-5, "0"},  {242.42424, "242.4242"}, {1000000, "1000000"},
               {0.12345, "0.1235"}};
  // Under a locale whose decimal separator is a comma, as much as under C.
  const char* saved = std::setlocale(LC_ALL, nullptr);
  const std::string restore = saved ? saved : "C";
  for (const char* locale : {"C", "de_DE.UTF-8"}) {
    if (!std::setlocale(LC_ALL, locale)) continue;
    for (const Case& c : cases) {
      std::string out;
      AppendReal(out, c.value);
      EXPECT_EQ(out, c.text) << c.value << " under " << locale;
    }
    std::string ints;
    AppendInt(ints, -1234567);
    EXPECT_EQ(ints, "-1234567");
  }
  std::setlocale(LC_ALL, restore.c_str());
}

TEST(PdfSyntax, TextStringsAreUtf16WithTheirByteOrderMark) {
  EXPECT_EQ(TextString(U"Demo"), "<FEFF00440065006D006F>");
  EXPECT_EQ(TextString(U"\u00fc\U0001F600"), "<FEFF00FCD83DDE00>");
  EXPECT_EQ(TextString(U""), "<FEFF>");
}

TEST(PdfSyntax, DeflatedDataInflatesBack) {
  const std::string data(100000, 'x');
  std::string deflated;
  Deflate(data, deflated, 1);
  ASSERT_LT(deflated.size(), data.size() / 10);
  std::string back(data.size(), '\0');
  std::size_t length = 0;
  libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  const libdeflate_result rc = libdeflate_zlib_decompress(d, deflated.data(), deflated.size(),
                                                          back.data(), back.size(), &length);
  libdeflate_free_decompressor(d);
  ASSERT_EQ(rc, LIBDEFLATE_SUCCESS);
  EXPECT_EQ(back.substr(0, length), data);
}

// A file of two reserved objects (catalog, information), a page tree written
// after a page that refers to it, and a stream.
void WriteSmallFile(ByteSink& sink) {
  PdfWriter w(sink);
  w.Begin(3);
  std::string content = "BT ET", deflated;
  Deflate(content, deflated, 6);
  const int stream = w.NewObject();
  w.PutStream(stream, "", deflated);
  const int page = w.NewObject();
  w.PutObject(page, "<</Type/Page/Parent 3 0 R/Contents " + std::to_string(stream) + " 0 R>>");
  w.PutObject(
      3, "<</Type/Pages/MediaBox[0 0 595 842]/Count 1/Kids[" + std::to_string(page) + " 0 R]>>");
  w.PutObject(1, "<</Type/Catalog/Pages 3 0 R>>");
  w.PutObject(2, "<</Title" + TextString(U"Small") + ">>");
  w.End(1, 2);
}

TEST(PdfWriter, TheCrossReferenceFindsEveryObjectWhereItWasWritten) {
  StringSink sink;
  WriteSmallFile(sink);
  const std::string& pdf = sink.Bytes();
  ASSERT_EQ(pdf.substr(0, 9), "%PDF-1.4\n");
  const std::size_t xref = pdf.rfind("xref\n0 6\n");
  ASSERT_NE(xref, std::string::npos);
  EXPECT_EQ(pdf.substr(pdf.rfind("startxref\n") + 10), std::to_string(xref) + "\n%%EOF\n");
  for (int object = 1; object <= 5; ++object) {
    const std::size_t entry = xref + 9 + 20 * static_cast<std::size_t>(object);
    const std::string line = pdf.substr(entry, 20);
    ASSERT_EQ(line.substr(10), " 00000 n \n") << line;
    const std::size_t offset = std::stoul(line.substr(0, 10));
    const std::string head = std::to_string(object) + " 0 obj\n";
    EXPECT_EQ(pdf.substr(offset, head.size()), head) << object;
  }
  // The identifier is the digest of the bytes before the cross-reference.
  const std::string digest = HexOf(Md5Of(pdf.substr(0, xref)));
  EXPECT_NE(
      pdf.find("trailer\n<</Size 6/Root 1 0 R/Info 2 0 R/ID[<" + digest + "><" + digest + ">]>>"),
      std::string::npos);

  // A reader finds nothing wrong with it.
  TempDir dir;
  dir.Write("small.pdf", pdf);
  RunResult check = test::Run("qpdf", {"--check", dir / "small.pdf"}, ".");
  EXPECT_EQ(check.status, 0) << check.out << check.err;
  EXPECT_EQ(PdfInfo(dir / "small.pdf")["Title"], "Small");
}

TEST(Md5, GivesTheDigestsOfTheReferenceVectors) {
  struct Case {
    std::string input;
    const char* digest;
  } cases[] = {
      {"", "D41D8CD98F00B204E9800998ECF8427E"},
      {"a", "0CC175B9C0F1B6A831C399E269772661"},
      {"abc", "900150983CD24FB0D6963F7D28E17F72"},
      {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
      {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57EDF4A22BE3C955AC49DA2E2107B67A"},
      // Lengths about a block's end, where the padding takes a block of its own.
      {std::string(55, 'x'), "04364420E25C512FD958A70738AA8F72"},
      {std::string(56, 'x'), "668A72D5BA17F08E62DABCAFAD6DB14B"},
      {std::string(64, 'x'), "C1BB4F81D892B2D57947682AEB252456"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HexOf(Md5Of(c.input)), c.digest) << c.input.size();
    // Fed a byte at a time, the same.
    Md5 pieces;
    for (char ch : c.input) pieces.Update(std::string_view(&ch, 1));
    EXPECT_EQ(HexOf(pieces.Final()), c.digest) << c.input.size();
  }
}

TEST(PdfWriter, TheSameObjectsGiveTheSameFileAlsoAfterARewind) {
  auto write = [](bool with_dropped) {
    StringSink sink;
    PdfWriter w(sink);
    w.Begin(2, true);
    w.PutPacked(w.NewObject(), "<</Kept 1>>");
    w.Flush();
    const PdfWriter::Mark mark = w.Here();
    if (with_dropped) {
      w.PutPacked(w.NewObject(), "<</Dropped 1>>");
      w.PutObject(w.NewObject(), std::string(100000, ' '));
      w.RewindTo(mark);
    }
    w.PutPacked(w.NewObject(), "<</After 1>>");
    w.PutObject(1, "<</Type/Catalog>>");
    w.PutObject(2, "<<>>");
    w.End(1, 2);
    return sink.Bytes();
  };
  const std::string plain = write(false);
  const std::string rewound = write(true);
  // The sink kept the dropped bytes that had reached it (its owner truncates
  // them); the identifier does not count them.
  auto id = [](const std::string& pdf) {
    const std::size_t at = pdf.find("/ID[<");
    return at == std::string::npos ? std::string() : pdf.substr(at, 5 + 32);
  };
  ASSERT_FALSE(id(plain).empty());
  EXPECT_EQ(id(rewound), id(plain));
}

// A long file's bytes are digested apart from the writing: its identifier is
// still the digest of the bytes before the cross-reference, rewound or not,
// wherever the mark and the rewind fall (still buffered, passed to the sink,
// before or after the digest went apart).
TEST(PdfWriter, ALongFileIsIdentifiedByTheDigestOfItsBytesAlsoAfterRewinds) {
  struct Case {
    std::size_t kept, dropped;
    bool twice;  // rewound to the same mark again
  };
  const std::size_t mb = std::size_t{1} << 20;
  const Case cases[] = {
      {1000, 100, false},  {100000, 6 * mb, true}, {5 * mb, 100, true},
      {5 * mb, mb, false}, {9 * mb, 3 * mb, true}, {9 * mb, 10, false},
  };
  auto filler = [](std::size_t n, int seed) {
    std::string s(n, ' ');
    for (std::size_t i = 0; i < n; ++i)
      s[i] = static_cast<char>('!' + (i * 7919 + static_cast<std::size_t>(seed)) % 90);
    return s;
  };
  auto write = [&](const Case& c, bool with_dropped) {
    StringSink sink;
    PdfWriter w(sink);
    w.Begin(2, true);
    // In pieces, so that the mark falls between flushes.
    for (std::size_t done = 0, n = 0; done < c.kept; done += 300000, ++n)
      w.PutObject(w.NewObject(), filler(std::min<std::size_t>(300000, c.kept - done), 1 + n));
    const PdfWriter::Mark mark = w.Here();
    for (int round = 0; with_dropped && round < (c.twice ? 2 : 1); ++round) {
      w.PutObject(w.NewObject(), filler(c.dropped, 7 + round));
      w.PutPacked(w.NewObject(), "<</Dropped 1>>");
      w.RewindTo(mark);
    }
    w.PutObject(w.NewObject(), filler(70000, 3));
    w.PutObject(1, "<</Type/Catalog>>");
    w.PutObject(2, "<<>>");
    w.End(1, 2);
    return sink.Bytes();
  };
  auto id = [](const std::string& pdf) {
    const std::size_t at = pdf.find("/ID[<");
    return at == std::string::npos ? std::string() : pdf.substr(at + 5, 32);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.kept << " kept, " << c.dropped << " dropped");
    const std::string plain = write(c, false);
    const std::size_t xref = plain.rfind("startxref\n");
    ASSERT_NE(xref, std::string::npos);
    const std::size_t start = std::stoull(plain.substr(xref + 10));
    EXPECT_EQ(id(plain), HexOf(Md5Of(std::string_view(plain).substr(0, start))));
    EXPECT_EQ(id(write(c, true)), id(plain));
  }
}

// Takes the first writes, then fails like a full disk.
struct FailingSink : ByteSink {
  std::size_t room;
  std::string bytes;
  explicit FailingSink(std::size_t r) : room(r) {}
  void Write(std::string_view b) override {
    if (b.size() > room) throw EInOutError("No space left on device");
    room -= b.size();
    bytes += b;
  }
};

TEST(PdfWriter, ASinkThatFailsEndsTheWriteAndDropsWhatWasBuffered) {
  FailingSink sink(10);
  PdfWriter w(sink);
  w.Begin(0);
  w.Put(std::string(100, ' '));
  EXPECT_THROW(w.Flush(), EInOutError);
  // Nothing of the failed block is offered again.
  EXPECT_EQ(w.Offset(), 0u);
  w.Flush();
  EXPECT_EQ(sink.bytes, "");
}

// A file of many small objects packed into object streams: each one found where
// the cross-reference stream says, beside objects written as they stand.
TEST(PdfWriter, PackedObjectsAreFoundThroughTheCrossReferenceStream) {
  StringSink sink;
  PdfWriter w(sink);
  w.Begin(3, true);
  std::string content = "BT ET", deflated;
  Deflate(content, deflated, 6);
  const int stream = w.NewObject();
  w.PutStream(stream, "", deflated);
  constexpr int kPages = 450;  // three object streams
  std::string kids;
  std::vector<int> pages;
  for (int i = 0; i < kPages; ++i) {
    const int page = w.NewObject();
    pages.push_back(page);
    w.PutPacked(page, "<</Type/Page/Parent 3 0 R/Contents " + std::to_string(stream) + " 0 R>>");
    kids += std::to_string(page) + " 0 R ";
  }
  w.PutPacked(3, "<</Type/Pages/MediaBox[0 0 595 842]/Count " + std::to_string(kPages) + "/Kids[" +
                     kids + "]>>");
  w.PutObject(1, "<</Type/Catalog/Pages 3 0 R>>");
  w.PutPacked(2, "<</Title" + TextString(U"Packed (\u00FC)") + ">>");
  w.End(1, 2);
  const std::string& pdf = sink.Bytes();
  ASSERT_EQ(pdf.substr(0, 9), "%PDF-1.5\n");
  EXPECT_EQ(pdf.find("\nxref\n"), std::string::npos);
  EXPECT_EQ(pdf.find("/Type/Page/"), std::string::npos);  // all of them compressed

  TempDir dir;
  dir.Write("packed.pdf", pdf);
  RunResult check = test::Run("qpdf", {"--check", dir / "packed.pdf"}, ".");
  EXPECT_EQ(check.status, 0) << check.out << check.err;
  auto info = PdfInfo(dir / "packed.pdf");
  EXPECT_EQ(info["Pages"], std::to_string(kPages));
  EXPECT_EQ(info["Title"], "Packed (\xC3\xBC)");
  for (int page : {pages.front(), pages[200], pages.back()}) {
    RunResult shown =
        test::Run("qpdf", {"--show-object=" + std::to_string(page), dir / "packed.pdf"}, ".");
    EXPECT_EQ(shown.out,
              "<< /Contents " + std::to_string(stream) + " 0 R /Parent 3 0 R /Type /Page >>\n")
        << page;
  }
}

// Objects of many kilobytes (the link lists of pages full of links) fill an
// object stream long before it holds its count of objects: it is written once
// it is that large, and every object of every stream reads back whole.
TEST(PdfWriter, LargePackedObjectsFillStreamsOfTheirOwnAndReadBackWhole) {
  StringSink sink;
  PdfWriter w(sink);
  w.Begin(3, true);
  constexpr int kObjects = 40;  // 40 KB each: a stream every few objects
  std::vector<int> objects;
  auto body = [](int i) {
    std::string list = "[";
    while (list.size() < 40000) list += "<</N " + std::to_string(i) + ">> ";
    return list + "]";
  };
  for (int i = 0; i < kObjects; ++i) {
    objects.push_back(w.NewObject());
    w.PutPacked(objects.back(), body(i));
  }
  w.PutPacked(3, "<</Type/Pages/Count 0/Kids[]>>");
  w.PutObject(1, "<</Type/Catalog/Pages 3 0 R>>");
  w.PutObject(2, "<<>>");
  w.End(1, 2);
  const std::string& pdf = sink.Bytes();
  std::size_t streams = 0;
  for (std::size_t at = pdf.find("/Type/ObjStm"); at != std::string::npos;
       at = pdf.find("/Type/ObjStm", at + 1))
    ++streams;
  EXPECT_GE(streams, 10u);

  TempDir dir;
  dir.Write("large.pdf", pdf);
  RunResult check = test::Run("qpdf", {"--check", dir / "large.pdf"}, ".");
  EXPECT_EQ(check.status, 0) << check.out << check.err;
  for (int i : {0, 1, 7, kObjects - 1}) {
    RunResult shown =
        test::Run("qpdf",
                  {"--show-object=" + std::to_string(objects[static_cast<std::size_t>(i)]),
                   dir / "large.pdf"},
                  ".");
    const std::string n = "<< /N " + std::to_string(i) + " >>";
    EXPECT_EQ(shown.out.substr(0, 2 + n.size()), "[ " + n) << i;
    const std::string written = body(i);
    EXPECT_EQ(std::count(shown.out.begin(), shown.out.end(), '<'),
              std::count(written.begin(), written.end(), '<'))
        << i;
  }
}

// Object streams compressed on threads of their own are written where they
// would have been written here: the file is the same bytes whatever the number
// of threads, with objects and streams written between them, streams of both
// compression levels, the compression switched off halfway and streams still
// in flight at the end.
TEST(PdfWriter, ObjectStreamsCompressedApartGiveTheSameFile) {
  auto write = [](std::size_t workers) {
    StringSink sink;
    PdfWriter w(sink);
    w.Begin(3, true);
    w.CompressPacksApart(workers);
    std::string deflated;
    for (int i = 0; i < 3000; ++i) {
      w.PutPacked(w.NewObject(), "<</Title(bookmark " + std::to_string(i) + ")>>");
      if (i % 700 == 0) w.PutObject(w.NewObject(), "<</Between " + std::to_string(i) + ">>");
      if (i % 1100 == 0) {
        Deflate("BT ET " + std::to_string(i), deflated, 1);
        w.PutStream(w.NewObject(), "", deflated);
      }
      if (i % 500 == 0) w.PutPacked(w.NewObject(), "[(" + std::string(140000, 'x') + ")]");
    }
    w.CompressPacksApart(0);
    w.PutPacked(w.NewObject(), "<</After 1>>");
    w.CompressPacksApart(workers);
    for (int i = 0; i < 900; ++i) w.PutPacked(w.NewObject(), "<</Last " + std::to_string(i) + ">>");
    w.PutPacked(3, "<</Type/Pages/Count 0/Kids[]>>");
    w.PutObject(1, "<</Type/Catalog/Pages 3 0 R>>");
    w.PutObject(2, "<<>>");
    w.End(1, 2);
    return sink.Bytes();
  };
  const std::string here = write(0);
  std::size_t streams = 0;
  for (std::size_t at = here.find("/Type/ObjStm"); at != std::string::npos;
       at = here.find("/Type/ObjStm", at + 1))
    ++streams;
  ASSERT_GE(streams, 20u);
  for (std::size_t workers : {1u, 3u, 8u}) EXPECT_TRUE(write(workers) == here) << workers;

  TempDir dir;
  dir.Write("apart.pdf", write(3));
  RunResult check = test::Run("qpdf", {"--check", dir / "apart.pdf"}, ".");
  EXPECT_EQ(check.status, 0) << check.out << check.err;
}

// Without object streams, PutPacked writes the object as it stands.
TEST(PdfWriter, WithoutObjectStreamsPackedObjectsStandAlone) {
  StringSink sink;
  PdfWriter w(sink);
  w.Begin(2);
  w.PutPacked(1, "<</Type/Catalog>>");
  w.PutPacked(2, "<<>>");
  w.End(1, 2);
  EXPECT_NE(sink.Bytes().find("1 0 obj\n<</Type/Catalog>>\nendobj\n"), std::string::npos);
  EXPECT_NE(sink.Bytes().find("xref\n0 3\n"), std::string::npos);
}

}  // namespace
}  // namespace qpl::test
