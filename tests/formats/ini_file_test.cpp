/*
 * Checks reading and writing of INI settings at three levels: the pure text edit that sets one
 * value, the file object that applies such edits on disk, and the read-only values that keep the
 * version they were made from. Table tests pin the edit byte by byte and the integer syntax. The
 * file tests work in temporary folders and cover refused writes, permissions, links and missing
 * folders. The last test changes environment variables of the whole process and restores them.
 */
#include "formats/ini_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "host/errors.h"

#include "support/form_fixture.h"
#include "support/settings_fixture.h"

namespace qpl::test {
namespace {

// A write replaces just the value and leaves every other byte, or else inserts one line after the
// section's last key, or after its header if it has none. With two [setup] sections that both hold
// DFM=0, the second one changes, because that is the one a read returns. A missing section is
// appended with the line end the file already uses, CRLF in the "[a]\r\nx=1\r\n" case.
TEST(IniTextWithValue, ChangesOnlyWhatIsWritten) {
  struct Case {
    const char* name;
    std::string before, section, ident, value, after;
  } cases[] = {
      {"new file", "", "setup", "DFM", "1", "[setup]\nDFM=1\n"},
      {"new section after text without a final line end", "[a]\nx=1", "setup", "box", "0",
       "[a]\nx=1\n[setup]\nbox=0\n"},
      {"value replaced, spacing and trailing blanks kept", "[setup]\n box  =  0  \n", "setup",
       "BOX", "1", "[setup]\n box  =  1  \n"},
      {"empty value replaced", "[setup]\nDFM=\n", "setup", "DFM", "1", "[setup]\nDFM=1\n"},
      {"key added after the section's last key, before blank lines and comments",
       "[setup]\nDFM=1\n\n; next\n[b]\ny=2\n", "setup", "box", "1",
       "[setup]\nDFM=1\nbox=1\n\n; next\n[b]\ny=2\n"},
      {"key added to a section without keys", "[Directory]\n[b]\n", "Directory", "Help", "/h",
       "[Directory]\nHelp=/h\n[b]\n"},
      {"key added to a last line without a line end", "[setup]\nDFM=1", "setup", "box", "1",
       "[setup]\nDFM=1\nbox=1\n"},
      {"line ends of the file kept", "[a]\r\nx=1\r\n", "setup", "DFM", "1",
       "[a]\r\nx=1\r\n[setup]\r\nDFM=1\r\n"},
      {"sections and keys found without regard to case", "[SETUP]\ndfm=0\n", "setup", "DFM", "1",
       "[SETUP]\ndfm=1\n"},
      {"a commented-out key is not the key", "[setup]\n;DFM=0\n", "setup", "DFM", "1",
       "[setup]\nDFM=1\n;DFM=0\n"},
      {"the same key in another section is not the key", "[other]\nDFM=0\n", "setup", "DFM", "1",
       "[other]\nDFM=0\n[setup]\nDFM=1\n"},
      {"of duplicate keys the one that is read is written", "[setup]\nDFM=0\n[x]\n[setup]\nDFM=0\n",
       "setup", "DFM", "1", "[setup]\nDFM=0\n[x]\n[setup]\nDFM=1\n"},
      {"bytes of other values kept", "[a]\nk=\xE9\xFF\x80\n", "a", "j", "\xE8",
       "[a]\nk=\xE9\xFF\x80\nj=\xE8\n"},
      {"a section header with trailing text", "[setup] ; main\nDFM=0\n", "setup", "DFM", "1",
       "[setup] ; main\nDFM=1\n"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IniTextWithValue(c.before, c.section, c.ident, c.value), c.after) << c.name;
}

TEST(TIniFile, WhatIsWrittenIsReadBack) {
  TempDir d;
  TIniFile ini(d / "THEQPL32.INI");
  // No file exists yet, so the read falls back to its default instead of failing.
  EXPECT_EQ(ini.ReadString("setup", "DFM", "def"), "def");
  ini.WriteString("Directory", "Help", "C:\\Program Files\\QPL \xE9");
  ini.WriteBool("setup", "DFM", true);
  ini.WriteBool("setup", "box", false);
  ini.WriteInteger("setup", "n", -7);
  EXPECT_EQ(ini.ReadString("directory", "HELP", ""), "C:\\Program Files\\QPL \xE9");
  // Booleans are stored as the text 1 or 0, so they can also be read as strings.
  EXPECT_EQ(ini.ReadString("setup", "DFM", ""), "1");
  EXPECT_TRUE(ini.ReadBool("setup", "dfm", false));
  // The default is the opposite of the expected result, so a lookup that misses the key cannot
  // pass.
  EXPECT_FALSE(ini.ReadBool("setup", "box", true));
  EXPECT_EQ(ini.ReadInteger("setup", "n", 0), -7);
}

// Decimal text must fit a signed 32-bit int, so 2147483648 is refused. Hex may use all 32 bits and
// is taken as a bit pattern: 0xFFFFFFFF gives -1, while 0x100000000 needs a 33rd bit and is
// refused. The whole text has to be a number, so even one trailing blank fails.
TEST(TIniFile, IntegerValues) {
  struct Case {
    const char* text;
    bool ok;
    int value;
  } cases[] = {
      {"0", true, 0},
      {"42", true, 42},
      {"-1", true, -1},
      {"+3", true, 3},
      {"0x10", true, 16},
      {"0XfF", true, 255},
      {"0xFFFFFFFF", true, -1},
      {"2147483647", true, 2147483647},
      {"-2147483648", true, INT32_MIN},
      {"2147483648", false, 0},
      {"0x100000000", false, 0},
      {"", false, 0},
      {"-", false, 0},
      {"0x", false, 0},
      {"yes", false, 0},
      {"1a", false, 0},
      {"$10", false, 0},
      {"1 ", false, 0},
  };
  for (const Case& c : cases) {
    // No case expects 12345, so a parser that returns true without setting the result is caught.
    int v = 12345;
    EXPECT_EQ(ParseIniInteger(c.text, v), c.ok) << c.text;
    // After a refusal the output is not checked; callers can't take its content from this test.
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
}

TEST(IniValues, ReadAsTheFileReadsAndKeepTheVersionTheyWereMadeFrom) {
  TempDir d;
  // The content mixes a byte order mark, CRLF, blanks around a key and its value, an empty value,
  // a commented-out key and a non-ASCII byte, so that the two readers are compared where they
  // could easily differ.
  const std::string path = d.Write("THEQPL32.INI",
                                   "\xEF\xBB\xBF[setup]\r\n box = 0 \r\nDFM=1\r\nn=0x10\r\n"
                                   "e=\r\n;x=1\r\n[Directory]\r\nHelp=/h \xE9\r\n");
  const TIniFile file(path);
  const IniValues values(path);
  EXPECT_TRUE(values.Read());
  struct Case {
    const char *section, *ident;
  } cases[] = {{"setup", "box"}, {"SETUP", "dfm"},  {"setup", "n"},        {"setup", "e"},
               {"setup", "x"},   {"setup", "none"}, {"directory", "help"}, {"none", "box"}};
  for (const Case& c : cases) {
    EXPECT_EQ(values.ReadString(c.section, c.ident, "def"),
              file.ReadString(c.section, c.ident, "def"))
        << c.section << "/" << c.ident;
    EXPECT_EQ(values.ReadInteger(c.section, c.ident, 7), file.ReadInteger(c.section, c.ident, 7))
        << c.section << "/" << c.ident;
    EXPECT_EQ(values.ReadBool(c.section, c.ident, true), file.ReadBool(c.section, c.ident, true))
        << c.section << "/" << c.ident;
  }
  // The loop above proves only that both readers agree; these lines pin the actual results, since
  // both could be wrong in the same way.
  EXPECT_EQ(values.ReadString("directory", "HELP", ""), "/h \xE9");
  EXPECT_EQ(values.ReadInteger("setup", "n", 0), 16);
  EXPECT_FALSE(values.ReadBool("setup", "box", true));
  // Written after: the values made before still read the old version.
  TIniFile(path).WriteBool("setup", "box", true);
  EXPECT_FALSE(values.ReadBool("setup", "box", true));
  EXPECT_TRUE(IniValues(path).ReadBool("setup", "box", false));
}

TEST(IniValues, WhatIsNotASettingsFileReadsAsDefaults) {
  TempDir d;
  const std::string fifo = d / "fifo.ini";
  // Opening a FIFO for reading normally blocks until a writer appears, so a reader that opened it
  // like a plain file would hang here.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_directory(d / "folder.ini");
  for (const std::string& path : {d / "missing.ini", fifo, d / "folder.ini"}) {
    const IniValues values(path);
    EXPECT_FALSE(values.Read()) << path;
    EXPECT_EQ(values.ReadString("setup", "box", "def"), "def") << path;
    EXPECT_EQ(values.ReadInteger("setup", "box", -3), -3) << path;
  }
}

TEST(TIniFile, ValueWithALineEndIsRefusedAndTheFileKept) {
  TempDir d;
  std::string path = d.Write("THEQPL32.INI", "[Directory]\nHelp=/h\n");
  TIniFile ini(path);
  // Written as it stands, the first value would add a DFM=1 line of its own. The third needs the
  // explicit length 4, or the string would end at its zero byte.
  for (const std::string& v :
       {std::string("/a\nDFM=1"), std::string("/a\r"), std::string("/a\0b", 4)}) {
    // A try block is used in place of EXPECT_THROW because the message, which names the path, is
    // checked too.
    try {
      ini.WriteString("Directory", "Help", v);
      ADD_FAILURE() << "accepted a line end";
    } catch (const EIniFileException& e) {
      EXPECT_EQ(std::string(e.what()), "Unable to write to " + path);
    }
  }
  EXPECT_EQ(ReadFileBytes(path), "[Directory]\nHelp=/h\n");
}

// Run as a user that permissions apply to (see QPL_RUN_AS_UNPRIVILEGED_USER).
TEST(TIniFile, AFileThatCannotBeReadOrWrittenIsLeftAsItWas) {
  // Root bypasses the permission bits, so for root the writes below would succeed.
  QPL_RUN_AS_UNPRIVILEGED_USER();
  struct Case {
    const char* name;
    mode_t mode;
  } cases[] = {{"read-only", 0444}, {"unreadable", 0200}};
  // Mode 0200 allows writing but not reading: the other settings can't be seen, so a rewrite would
  // lose them, and the write has to fail.
  for (const Case& c : cases) {
    TempDir d;
    std::string path = d.Write("THEQPL32.INI", "[setup]\nDFM=0\n");
    ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
    TIniFile ini(path);
    EXPECT_THROW(ini.WriteBool("setup", "DFM", true), EIniFileException) << c.name;
    // Read permission has to come back first, or the unreadable case could not be compared.
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    EXPECT_EQ(ReadFileBytes(path), "[setup]\nDFM=0\n") << c.name;
  }
}

TEST(TIniFile, RewriteKeepsTheLinkAndThePermissions) {
  TempDir d;
  std::string real = d.Write("real.ini", "[a]\nx=1\n");
  ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
  std::filesystem::create_symlink(real, d / "THEQPL32.INI");
  TIniFile ini(d / "THEQPL32.INI");
  ini.WriteString("a", "x", "2");
  // Renaming a new file over the path would have replaced the link itself and left real.ini with
  // x=1.
  EXPECT_TRUE(std::filesystem::is_symlink(d / "THEQPL32.INI"));
  EXPECT_EQ(ReadFileBytes(real), "[a]\nx=2\n");
  struct stat st;
  ASSERT_EQ(::stat(real.c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also holds.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(TIniFile, WriteIntoAMissingFolderFails) {
  TempDir d;
  TIniFile ini(d / "no/such/THEQPL32.INI");
  EXPECT_THROW(ini.WriteBool("setup", "DFM", true), EIniFileException);
  EXPECT_TRUE(ini.ReadBool("setup", "DFM", true));
}

TEST(DefaultSettingsPath, XdgConfigHomeElseDotConfigNothingCreated) {
  TempDir d;
  const char* old_xdg = std::getenv("XDG_CONFIG_HOME");
  const char* old_home = std::getenv("HOME");
  // Copies are taken because setenv may invalidate the pointers from getenv. The pointers are
  // later tested only for null, which tells an unset variable from an empty one.
  std::string saved_xdg = old_xdg ? old_xdg : "", saved_home = old_home ? old_home : "";

  ::setenv("XDG_CONFIG_HOME", (d / "xdg").c_str(), 1);
  // The / binds tighter than the +, so the file name is appended to the finished folder path.
  EXPECT_EQ(DefaultSettingsPath(), d / "xdg" + "/THEQPL32.INI");
  // Finding the path makes nothing: the folder comes with the first write.
  EXPECT_FALSE(std::filesystem::exists(d / "xdg"));

  ::setenv("XDG_CONFIG_HOME", "", 1);  // empty or relative: not used
  ::setenv("HOME", (d / "home").c_str(), 1);
  EXPECT_EQ(DefaultSettingsPath(), d / "home" + "/.config/THEQPL32.INI");
  EXPECT_FALSE(std::filesystem::exists(d / "home/.config"));

  if (old_xdg)
    ::setenv("XDG_CONFIG_HOME", saved_xdg.c_str(), 1);
  else
    ::unsetenv("XDG_CONFIG_HOME");
  if (old_home)
    ::setenv("HOME", saved_home.c_str(), 1);
  else
    ::unsetenv("HOME");
}

}  // namespace
}  // namespace qpl::test
