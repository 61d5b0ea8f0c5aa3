/*
 * Drives the form without a window through start-up, option changes, Help and Exit, and checks the
 * settings file that results. A typical test writes settings text, calls FormCreate to load it
 * into the check boxes and fields, then may call BitBtn3Click, which is Exit and writes the six
 * options back. Boxes() gives the check boxes as digits in the order DFM, box, line, summary, DBS,
 * FORM, so "011000" means Boxed and Numbered. FormCreate falls back to the working folder for the
 * help folder, so tests that depend on it change folder before the call.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <unistd.h>
#include <filesystem>

#include "app/options.h"
#include "formats/ini_file.h"
#include "host/errors.h"
#include "host/runtime.h"

#include "support/settings_fixture.h"

namespace qpl::test {
namespace {

namespace fs = std::filesystem;

// With no file to read, box and line start checked and the other four unchecked. The working
// folder has to be changed before FormCreate, because that call takes it as HelpDirectory and
// writes it to the new file.
TEST(FormCreate, FirstStartWithoutSettingsFile) {
  SettingsFixture f;
  WorkingFolder cwd;
  cwd.ChangeTo(f.dir.path().string());
  f.form->FormCreate();
  EXPECT_EQ(f.Boxes(), "011000");
  EXPECT_EQ(f.form->HelpDirectory, f.dir.path().string());
  // Only the help folder is written at start-up; "setup" waits for Exit.
  EXPECT_EQ(f.Settings(), "[Directory]\nHelp=" + f.dir.path().string() + "\n");
}

// A value counts only when the whole of it, after trimming blanks, is a decimal or 0x integer that
// fits; nonzero then means checked. Otherwise the option keeps its own default, so "yes", "1.0",
// "0x", "1 2" and the too large 99999999999 leave box checked and DFM unchecked, just as a missing
// key does.
TEST(FormCreate, OptionValuesReadAsIntegers) {
  struct Case {
    const char* value;  // nullptr: the key is missing
    bool checked_when_default_off, checked_when_default_on;
  } cases[] = {
      {"1", true, true},      {"2", true, true},
      {"-1", true, true},     {"0x10", true, true},
      {"0X1f", true, true},   {"0", false, false},
      {"0x0", false, false},  {"00", false, false},
      {"yes", false, true},   {"", false, true},
      {nullptr, false, true}, {"true", false, true},
      {"1.0", false, true},   {"0x", false, true},
      {"1 2", false, true},   {"99999999999", false, true},
      {"  1  ", true, true},
  };
  for (const Case& c : cases) {
    SettingsFixture f;
    // Help is given so that FormCreate has a help folder and no reason to fall back to the working
    // folder.
    std::string text = "[Directory]\nHelp=/h\n[setup]\n";
    if (c.value) {
      // DFM stands for the options that default to unchecked, box for those that
      // default to checked. DBS stays 0 so the interlock is not involved.
      text += std::string("DFM=") + c.value + "\nbox=" + c.value + "\nsummary=" + c.value +
              "\nline=" + c.value + "\nFORM=" + c.value + "\n";
    }
    f.WriteSettings(text);
    f.form->FormCreate();
    // The digits follow the order of Boxes(), not the order of the keys written above. The value
    // "1" gives "111101", "0" gives "000000", and "yes" gives "011000", the same as missing keys.
    std::string expected;
    expected += c.checked_when_default_off ? '1' : '0';  // DFM
    expected += c.checked_when_default_on ? '1' : '0';   // box
    expected += c.checked_when_default_on ? '1' : '0';   // line
    expected += c.checked_when_default_off ? '1' : '0';  // summary
    expected += '0';                                     // DBS missing
    expected += c.checked_when_default_off ? '1' : '0';  // FORM
    EXPECT_EQ(f.Boxes(), expected) << (c.value ? c.value : "(missing)");
  }
}

// The values are the reverse of the defaults for DFM, box and line, so "100000" can come out only
// if each differently cased key was matched.
TEST(FormCreate, SectionsAndKeysIgnoreCase) {
  SettingsFixture f;
  f.WriteSettings("[DIRECTORY]\nhelp=/x\n[Setup]\ndfm=1\nBOX=0\nLine=0\n");
  f.form->FormCreate();
  EXPECT_EQ(f.Boxes(), "100000");
  EXPECT_EQ(f.form->HelpDirectory, "/x");
}

// The value is compared without regard to case and with the blanks around it trimmed. Another
// name, even "courier", or an empty value gives Times New Roman.
TEST(FormCreate, TheBodyFaceIsMonoOnlyWhenTheSettingsSaySo) {
  struct Case {
    const char* setup;
    const char* font;
  } cases[] = {
      {"", "Times New Roman"},
      {"Font=mono\n", "Courier New"},
      {"font=MONO\n", "Courier New"},
      {"Font=  mono  \n", "Courier New"},
      {"Font=courier\n", "Times New Roman"},
      {"Font=\n", "Times New Roman"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setup);
    SettingsFixture f;
    f.WriteSettings(std::string("[Directory]\nHelp=/h\n[setup]\n") + c.setup);
    f.form->FormCreate();
    EXPECT_EQ(f.form->BodyFontName, c.font);
    // Exit writes the check boxes and leaves the key as it was.
    f.form->BitBtn3Click();
    EXPECT_NE(f.Settings().find(c.setup), std::string::npos) << f.Settings();
  }
}

// Just the word classic, in either case and in the section [setup], selects kClassic. An unknown
// value such as 1996 falls back to kToday without an error, and the same key under [Directory] has
// no effect.
TEST(FormCreate, SyntaxIsTodaysUnlessTheSettingsSayClassic) {
  struct Case {
    const char* settings;
    pascal::Syntax syntax;
  } cases[] = {
      {"[setup]\nbox=1\n", pascal::Syntax::kToday},
      {"[setup]\nSyntax=classic\n", pascal::Syntax::kClassic},
      {"[SETUP]\nsyntax=Classic\n", pascal::Syntax::kClassic},
      {"[setup]\nSyntax=today\n", pascal::Syntax::kToday},
      {"[setup]\nSyntax=1996\n", pascal::Syntax::kToday},
      {"[Directory]\nSyntax=classic\n", pascal::Syntax::kToday},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    SettingsFixture f;
    f.WriteSettings(c.settings);
    f.form->FormCreate();
    EXPECT_EQ(f.form->Syntax, c.syntax);
  }
}

// XRef is read as an integer like the check box options, so 0x1 turns it on while "yes" is not a
// number and leaves the default, off.
TEST(FormCreate, CrossReferenceIsOffUnlessTheSettingsTurnItOn) {
  struct Case {
    const char* settings;
    bool on;
  } cases[] = {
      {"[setup]\nbox=1\n", false},    {"[setup]\nXRef=1\n", true},
      {"[SETUP]\nxref=0x1\n", true},  {"[setup]\nXRef=0\n", false},
      {"[setup]\nXRef=yes\n", false}, {"[Directory]\nXRef=1\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    SettingsFixture f;
    f.WriteSettings(c.settings);
    f.form->FormCreate();
    EXPECT_EQ(f.form->CrossReference, c.on);
  }
  // Exit writes the check boxes' keys only: a key set by hand stays as it is.
  SettingsFixture f;
  f.WriteSettings("[setup]\nXRef=1\n");
  f.form->FormCreate();
  f.form->BitBtn3Click();
  // The fallback "?" differs from a stored value, so a key that Exit had dropped would show as "?"
  // and not pass for "1".
  EXPECT_EQ(TIniFile(f.settings_path).ReadString("setup", "XRef", "?"), "1");
}

// The file contradicts itself: DB Structure needs the DFM, yet DFM is 0. Loading DBS=1 runs the
// interlock, which checks Include DFM over the stored 0, and Exit then saves the corrected pair.
TEST(FormCreate, DbStructureWithoutIncludeDfmChecksBoth) {
  SettingsFixture f;
  f.WriteSettings("[setup]\nDFM=0\nDBS=1\n[Directory]\nHelp=/h\n");
  f.form->FormCreate();
  EXPECT_TRUE(f.form->CheckBox1.Checked());
  EXPECT_TRUE(f.form->CheckBox5.Checked());
  f.form->BitBtn3Click();
  TIniFile ini(f.settings_path);
  EXPECT_EQ(ini.ReadString("setup", "DFM", "?"), "1");
  EXPECT_EQ(ini.ReadString("setup", "DBS", "?"), "1");
}

// The rule kept is that DB Structure implies Include DFM. Two of the four possible changes could
// break it, checking DB Structure and unchecking Include DFM, and those two adjust the other box.
// The remaining two leave the other box alone.
TEST(Options, InterlockOfDbStructureAndIncludeDfm) {
  SettingsFixture f;
  TForm1& w = *f.form;
  w.CheckBox5.SetChecked(true);
  EXPECT_TRUE(w.CheckBox1.Checked()) << "checking DB Structure checks Include DFM";
  w.CheckBox1.SetChecked(false);
  EXPECT_FALSE(w.CheckBox5.Checked()) << "unchecking Include DFM unchecks DB Structure";
  // Both boxes are off here after the previous step, so a link in the wrong direction would show
  // as DB Structure turning on.
  w.CheckBox1.SetChecked(true);
  EXPECT_FALSE(w.CheckBox5.Checked()) << "checking Include DFM changes nothing else";
  w.CheckBox5.SetChecked(true);
  w.CheckBox5.SetChecked(false);
  EXPECT_TRUE(w.CheckBox1.Checked()) << "unchecking DB Structure changes nothing else";
}

// The caption is what ties a PrintOption to the right control. If CheckBoxOf mixed up two options,
// code that sets options by enum value would change the wrong box.
TEST(Options, EachOptionHasTheCheckBoxThatShowsIt) {
  SettingsFixture f;
  const std::pair<PrintOption, const char*> options[] = {
      {PrintOption::IncludeDfm, "Include DFM"},   {PrintOption::Boxed, "Boxed"},
      {PrintOption::Numbered, "Numbered"},        {PrintOption::Summary, "Summary"},
      {PrintOption::DbStructure, "DB Structure"}, {PrintOption::Form, "Form"},
  };
  for (const auto& [option, caption] : options)
    EXPECT_EQ(f.form->CheckBoxOf(option).Caption, caption);
}

// A missing key and the exact word ERROR are replaced by the working folder, which is also written
// back. The match is case sensitive, so "error" is kept as a folder name, and an empty value is
// kept too.
TEST(FormCreate, HelpFolderValues) {
  struct Case {
    const char* stored;  // nullptr: no "Help" key
    bool replaced;       // by the working folder, and written back
  } cases[] = {
      {nullptr, true}, {"ERROR", true}, {"", false}, {"error", false}, {"/opt/qpl", false}};
  for (const Case& c : cases) {
    SettingsFixture f;
    WorkingFolder cwd;
    cwd.ChangeTo(f.dir.path().string());
    std::string text = "[setup]\nbox=0\n";
    if (c.stored) text += std::string("[Directory]\nHelp=") + c.stored + "\n";
    f.WriteSettings(text);
    f.form->FormCreate();
    // A row with a null stored value must have replaced set, since std::string cannot be built
    // from a null pointer.
    const std::string expected = c.replaced ? f.dir.path().string() : c.stored;
    EXPECT_EQ(f.form->HelpDirectory, expected) << (c.stored ? c.stored : "(missing)");
    EXPECT_EQ(TIniFile(f.settings_path).ReadString("Directory", "Help", "?"), expected);
    if (!c.replaced) {
      EXPECT_EQ(f.Settings(), text) << "nothing written";
    }
  }
}

// The backslash is added without looking at how the folder ends. "/" therefore becomes
// "/\qpl-32.hlp", and "C:\" ends up with two backslashes before the name.
TEST(Help, HelpFileIsTheFolderABackslashAndTheName) {
  struct Case {
    const char* folder;
    const char* file;
  } cases[] = {
      {"/opt/qpl", "/opt/qpl\\qpl-32.hlp"},
      {"/", "/\\qpl-32.hlp"},
      {"", "\\qpl-32.hlp"},
      {"C:\\", "C:\\\\qpl-32.hlp"},
  };
  for (const Case& c : cases) {
    SettingsFixture f;
    f.WriteSettings(std::string("[Directory]\nHelp=") + c.folder + "\n");
    f.form->FormCreate();
    f.form->BitBtn2Click();
    // An ASSERT, because the lines below index the first request and must not run on an empty
    // list.
    ASSERT_EQ(f.application.help_requests.size(), 1u);
    EXPECT_EQ(f.application.help_requests[0].file, c.file);
    EXPECT_EQ(f.application.help_requests[0].command, HELP_CONTENTS);
    EXPECT_EQ(f.application.HelpFile, c.file);
  }
}

TEST(Help, HelpFileUnderARootFolderIsFoundByTheHost) {
  // The viewer takes backslashes as folder separators: "/\qpl-32.hlp" is /qpl-32.hlp.
  TempDir d;
  d.Write("qpl-32.hlp", "<html></html>");
  auto found = ResolveHostPath(d.path().string() + "\\qpl-32.hlp");
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, d.path().string() + "/qpl-32.hlp");
}

// The first start recorded a folder without the help file (it was started
// elsewhere): Help tries the program's own help folders in their order, and only
// when none holds the file does the viewer say so, naming them and the key to set.
TEST(Help, AFolderWithoutTheHelpFilePassesToTheProgramsOwn) {
  TempDir installed, source, started;
  installed.Write("placeholder", "");
  source.Write("qpl-32.hlp", "<html></html>");
  // The expected paths show which source won: the recorded folder is joined to the name with a
  // backslash, the program's own folders with a slash. In the last row nothing holds the file, so
  // the request goes out for the recorded folder after all.
  struct Case {
    const char* what;
    bool recorded_holds_it;
    bool installed_holds_it;
    std::vector<std::string> folders;
    std::string file;  // the help file asked for
  } cases[] = {
      {"recorded folder first",
       true,
       true,
       {installed.path(), source.path()},
       started.path().string() + "\\qpl-32.hlp"},
      {"installed folder",
       false,
       true,
       {installed.path(), source.path()},
       installed.path().string() + "/qpl-32.hlp"},
      {"source's help folder",
       false,
       false,
       {installed.path(), source.path()},
       source.path().string() + "/qpl-32.hlp"},
      {"none", false, false, {installed.path()}, started.path().string() + "\\qpl-32.hlp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The three folders are shared by the rows, so what an earlier row wrote is removed first.
    // Removing a file that is not there is no error for fs::remove.
    fs::remove(started / "qpl-32.hlp");
    fs::remove(installed / "qpl-32.hlp");
    if (c.recorded_holds_it) started.Write("qpl-32.hlp", "<html></html>");
    if (c.installed_holds_it) installed.Write("qpl-32.hlp", "<html></html>");
    SettingsFixture f;
    WorkingFolder cwd;
    cwd.ChangeTo(started.path().string());
    FormServices services = f.Services(f.settings_path);
    services.help_folders = c.folders;
    // The row needs its own list of help folders in the services, so it builds a second form and
    // leaves f.form unused.
    TForm1 form(services);
    form.FormCreate();  // the first start, in the folder it was started in
    EXPECT_EQ(TIniFile(f.settings_path).ReadString("Directory", "Help", ""),
              started.path().string())
        << "the first start writes the key as before";
    form.BitBtn2Click();
    ASSERT_EQ(f.application.help_requests.size(), 1u);
    EXPECT_EQ(f.application.help_requests[0].file, c.file);
    // A note goes with the request only when the search failed everywhere. It must be empty
    // otherwise, even when the file came from a fallback folder.
    if (std::string(c.what) == "none") {
      EXPECT_EQ(f.application.HelpNote, "Nor is it in " + installed.path().string() +
                                            ". Set the key Help in the section [Directory] of " +
                                            f.settings_path +
                                            " to the folder that holds qpl-32.hlp.");
    } else {
      EXPECT_EQ(f.application.HelpNote, "");
    }
  }
}

// Existing keys keep their place and missing ones are appended to the section in the fixed order
// DFM, box, line, summary, DBS, FORM. FORM is already in the file, so it stays first and the other
// five follow it.
TEST(Exit, WritesTheSixOptionsInOrderThenEnds) {
  SettingsFixture f;
  f.WriteSettings("[Directory]\nHelp=/h\n[setup]\nFORM=1\n");
  f.form->FormCreate();
  EXPECT_FALSE(f.form->CheckBox6.Enabled);
  EXPECT_TRUE(f.form->CheckBox6.Checked());
  f.form->CheckBox4.SetChecked(true);
  f.form->CheckBox2.SetChecked(false);
  int processed = 0;
  f.application.on_process = [&] {
    ++processed;
    EXPECT_FALSE(f.application.Terminated()) << "messages are processed before Terminate";
  };
  f.form->BitBtn3Click();
  EXPECT_EQ(processed, 1);
  EXPECT_TRUE(f.application.Terminated());
  // The Form box goes back as it was read; the new keys follow the existing one.
  EXPECT_EQ(f.Settings(),
            "[Directory]\nHelp=/h\n[setup]\nFORM=1\nDFM=0\nbox=0\nline=1\nsummary=1\nDBS=0\n");
  f.Restart();
  f.form->FormCreate();
  // Line, summary and FORM are on, which is the state left by the two changes above plus the
  // FORM=1 that was read; a disabled box keeps its stored value.
  EXPECT_EQ(f.Boxes(), "001101");
}

// No working folder is set here, so the help folder written is whatever GetDir() returns for the
// test process.
TEST(Exit, FirstExitWritesTheSetupSection) {
  SettingsFixture f;
  f.form->FormCreate();
  f.form->BitBtn3Click();
  EXPECT_EQ(f.Settings(), "[Directory]\nHelp=" + GetDir() +
                              "\n[setup]\nDFM=0\nbox=1\nline=1\nsummary=0\nDBS=0\nFORM=0\n");
}

// The new keys go at the end of [setup], ahead of the [Directory] section that follows it. Syntax
// is changed in memory to show that Exit does not write that field.
TEST(Exit, LeavesTheSyntaxAsTheUserWroteIt) {
  SettingsFixture f;
  f.WriteSettings("[setup]\nSyntax=classic\n[Directory]\nHelp=/h\n");
  f.form->FormCreate();
  f.form->Syntax = pascal::Syntax::kToday;  // a window has no control for it
  f.form->BitBtn3Click();
  EXPECT_EQ(f.Settings(),
            "[setup]\nSyntax=classic\nDFM=0\nbox=1\nline=1\nsummary=0\nDBS=0\nFORM=0\n"
            "[Directory]\nHelp=/h\n");
}

// The text mixes what a rewrite could easily lose: CRLF ends, a byte that is not UTF-8, comments,
// a junk line, odd spacing and letter case around keys, and a last line with no line end.
TEST(Exit, HandEditedFileKeptByteForByteExceptTheValues) {
  const std::string before =
      "; my settings\r\n"
      "\r\n"
      "[Other]\r\n"
      "Name = caf\xE9 \"quoted\" \\n\r\n"
      "\r\n"
      "[SETUP]   \r\n"
      "  # why these\r\n"
      "Dfm = 0   \r\n"
      "BOX=1\r\n"
      "LINE\t=\t0\r\n"
      "Summary=1\r\n"
      "DBS=0\r\n"
      "FORM=0\r\n"
      "junk line without equals\r\n"
      "[Directory]\r\n"
      "Help=C:\\QPL\r\n"
      "[Tail]\r\n"
      "x=1";
  // Four values differ from before: Dfm, BOX, LINE and DBS. The test clicks nothing for Dfm; it
  // becomes 1 because checking DB Structure checks Include DFM.
  const std::string after =
      "; my settings\r\n"
      "\r\n"
      "[Other]\r\n"
      "Name = caf\xE9 \"quoted\" \\n\r\n"
      "\r\n"
      "[SETUP]   \r\n"
      "  # why these\r\n"
      "Dfm = 1   \r\n"
      "BOX=0\r\n"
      "LINE\t=\t1\r\n"
      "Summary=1\r\n"
      "DBS=1\r\n"
      "FORM=0\r\n"
      "junk line without equals\r\n"
      "[Directory]\r\n"
      "Help=C:\\QPL\r\n"
      "[Tail]\r\n"
      "x=1";
  SettingsFixture f;
  f.WriteSettings(before);
  f.form->FormCreate();
  EXPECT_EQ(f.Boxes(), "010100");
  EXPECT_EQ(f.form->HelpDirectory, "C:\\QPL");
  EXPECT_EQ(f.Settings(), before) << "start-up writes nothing when the help folder is set";
  f.form->CheckBox2.SetChecked(false);
  f.form->CheckBox3.SetChecked(true);
  f.form->CheckBox5.SetChecked(true);
  f.form->BitBtn3Click();
  EXPECT_EQ(f.Settings(), after);
  EXPECT_EQ(TIniFile(f.settings_path).ReadString("Other", "name", ""), "caf\xE9 \"quoted\" \\n");
}

// DBS=1 also turns on DFM through the interlock, box keeps its default and line is off, hence
// "110010". The file has no Help key, which FormCreate would have added, so the unchanged text
// shows that this reader does not write.
TEST(ReadOptionSettings, ReadsLikeStartUpAndNeverWrites) {
  SettingsFixture f;
  f.WriteSettings("[setup]\nDBS=1\nline=0\n");
  EXPECT_TRUE(ReadOptionSettings(*f.form, f.settings_path));
  EXPECT_EQ(f.Boxes(), "110010");
  EXPECT_EQ(f.Settings(), "[setup]\nDBS=1\nline=0\n");

  // Without a file the result is false, but the form still holds usable defaults and no file is
  // created.
  SettingsFixture missing;
  EXPECT_FALSE(ReadOptionSettings(*missing.form, missing.settings_path));
  EXPECT_EQ(missing.Boxes(), "011000");
  EXPECT_FALSE(std::filesystem::exists(missing.settings_path));
}

// The settings folder cannot be written: start-up reports it and goes on with the
// options read; Exit stops at the first key and does not end the program.
TEST(SettingsWriteFailure, ReadOnlySettingsFolder) {
  // Root can write to a folder whatever its mode bits say, so the failure can be provoked only
  // under another user; the next line confirms the switch.
  QPL_RUN_AS_UNPRIVILEGED_USER();
  ASSERT_NE(::geteuid(), 0u);
  SettingsFixture f;
  const std::string text = "[setup]\nDFM=1\nsummary=1\n";
  f.WriteSettings(text);
  // Mode 0555 allows listing and entering the folder but not creating a file in it.
  ASSERT_EQ(::chmod(f.dir.path().c_str(), 0555), 0);

  try {
    // The settings have no Help key, so start-up tries to write one, and that write fails. The
    // options and HelpDirectory are set before it, as the checks after the catch show.
    f.form->FormCreate();
    ADD_FAILURE() << "no EIniFileException";
  } catch (const EIniFileException& e) {
    EXPECT_EQ(std::string(e.what()), "Unable to write to " + f.settings_path);
  }
  EXPECT_EQ(f.Boxes(), "111100") << "the options were set before the write";
  EXPECT_EQ(f.form->HelpDirectory, GetDir());

  f.form->CheckBox1.SetChecked(false);
  EXPECT_THROW(f.form->BitBtn3Click(), EIniFileException);
  EXPECT_FALSE(f.application.Terminated());
  EXPECT_EQ(f.application.processed, 0) << "Exit stopped at the failing key";
  EXPECT_EQ(f.Settings(), text);
  // One entry, the settings file itself, may remain in the folder.
  std::error_code ec;
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(f.dir.path(), ec),
                          std::filesystem::directory_iterator()),
            1)
      << "no temporary file left behind";
}

}  // namespace
}  // namespace qpl::test

namespace qpl::test {
namespace {

// Reading the options (qpl-print) makes nothing in the home folder; the first
// start of the window makes the default folder and the file in it.
TEST(DefaultSettingsFolder, MadeByTheFirstWriteNotByReading) {
  TempDir d;
  const char* old_xdg = std::getenv("XDG_CONFIG_HOME");
  // The text is copied because setenv may invalidate the pointer that getenv returned.
  const std::string saved_xdg = old_xdg ? old_xdg : "";
  const std::string folder = d / "config/nested";
  ::setenv("XDG_CONFIG_HOME", folder.c_str(), 1);

  FormFixture f;
  ReadOptionSettings(*f.form, SettingsPath(f.form->services()));
  // The check is on the outer folder, so making even the first of the two levels would fail it.
  EXPECT_FALSE(std::filesystem::exists(d / "config"));

  f.form->FormCreate();
  EXPECT_TRUE(std::filesystem::is_regular_file(folder + "/THEQPL32.INI"));

  // The environment belongs to the whole process, so later tests would otherwise use this
  // temporary folder. A variable that was unset is removed again, not set to an empty string.
  if (old_xdg)
    ::setenv("XDG_CONFIG_HOME", saved_xdg.c_str(), 1);
  else
    ::unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace qpl::test
