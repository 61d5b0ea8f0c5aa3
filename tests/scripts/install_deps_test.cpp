// scripts/install-deps.sh chooses the packages by what the target needs, and
// without root and without sudo it names them and stops instead of failing
// half way. Run over stand-ins: a dpkg-query that knows no package, an id that
// says the user is not root, an apt-get that notes being called, and no sudo.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/form_fixture.h"
#include "support/pdf_tools.h"

namespace qpl::test {
namespace {

namespace fs = std::filesystem;

struct InstallDeps : testing::Test {
  InstallDeps() {
    auto stub = [&](const char* name, const std::string& body) {
      dir.Write("bin/" + std::string(name), "#!/bin/sh\n" + body);
      fs::permissions(dir / ("bin/" + std::string(name)), fs::perms::owner_all);
    };
    stub("id", "[ \"$1\" = -u ] && echo 1000\n");
    stub("dpkg-query", "exit 1\n");
    stub("apt-get", "echo \"$@\" >>'" + (dir / "apt-get.log") + "'\n");
    for (const char* tool : {"bash", "grep", "sed", "cat", "locale", "tee"})
      for (const char* folder : {"/usr/bin/", "/bin/"})
        if (fs::exists(std::string(folder) + tool) &&
            !fs::exists(dir / ("bin/" + std::string(tool)))) {
          fs::create_symlink(std::string(folder) + tool, dir / ("bin/" + std::string(tool)));
        }
  }
  RunResult Install(std::vector<std::string> env) {
    env.push_back("PATH=" + (dir / "bin"));
    return test::Run(QPL_SOURCE_DIR "/scripts/install-deps.sh", {}, dir.path().string(), {"", env});
  }
  TempDir dir;
};

TEST_F(InstallDeps, WithoutRootOrSudoItListsWhatTheTargetNeedsAndStops) {
  struct Case {
    std::vector<std::string> env;
    std::vector<std::string> listed, not_listed;
  } cases[] = {
      {{}, {"cmake", "qt6-base-dev", "fonts-liberation2"}, {"libgtest-dev", "lintian", "clang"}},
      {{"QPL_WITH_TESTS=1"}, {"cmake", "libgtest-dev", "poppler-utils"}, {"lintian", "dpkg-dev"}},
      {{"QPL_WITH_DEB=1"},
       {"cmake", "dpkg-dev", "file", "lintian", "desktop-file-utils"},
       {"libgtest-dev"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.env));
    RunResult r = Install(c.env);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err.rfind("install-deps: these Debian packages are missing: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("needs root and there is no sudo"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("  apt-get install --no-install-recommends "), std::string::npos) << r.err;
    const std::string first_line = r.err.substr(0, r.err.find('\n')) + " ";
    for (const std::string& p : c.listed)
      EXPECT_NE(first_line.find(" " + p + " "), std::string::npos) << p;
    for (const std::string& p : c.not_listed)
      EXPECT_EQ(first_line.find(" " + p + " "), std::string::npos) << p;
    EXPECT_FALSE(fs::exists(dir / "apt-get.log")) << "nothing was installed";
  }
}

// The README's two commands on a machine without make: scripts/run.sh and
// scripts/test.sh install what the target needs, make among it, then run it.
TEST(EntryScripts, InstallMakeAndTheRestThenRunTheTarget) {
  for (const char* target : {"run", "test"}) {
    SCOPED_TRACE(target);
    TempDir dir;
    auto stub = [&](const std::string& name, const std::string& body) {
      dir.Write("bin/" + name, "#!/bin/sh\n" + body);
      fs::permissions(dir / ("bin/" + name), fs::perms::owner_all);
    };
    stub("id", "[ \"$1\" = -u ] && echo 0\n");
    stub("dpkg-query", "exit 1\n");
    stub("locale", "printf 'de_DE.utf8\\nfr_FR.utf8\\nen_US.utf8\\n'\n");
    // Installing make puts a make there that notes how it was called.
    stub("apt-get", "echo \"$@\" >>'" + (dir / "apt-get.log") + "'\n" +
                        "case \" $* \" in *' make '*) printf '#!/bin/sh\\necho \"$@\" >>" +
                        (dir / "make.log") + "\\n' >'" + (dir / "bin/make") + "'; chmod +x '" +
                        (dir / "bin/make") + "';; esac\n");
    for (const char* tool : {"bash", "grep", "sed", "cat", "tee", "dirname", "chmod"})
      for (const char* folder : {"/usr/bin/", "/bin/"})
        if (fs::exists(std::string(folder) + tool) &&
            !fs::exists(dir / ("bin/" + std::string(tool)))) {
          fs::create_symlink(std::string(folder) + tool, dir / ("bin/" + std::string(tool)));
        }
    ASSERT_FALSE(fs::exists(dir / "bin/make"));
    RunResult r = test::Run(std::string(QPL_SOURCE_DIR "/scripts/") + target + ".sh", {"JOBS=2"},
                            dir.path().string(), {"", {"PATH=" + (dir / "bin")}});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string apt = ReadFileBytes(dir / "apt-get.log");
    EXPECT_NE(apt.find("install -y -q --no-install-recommends "), std::string::npos) << apt;
    EXPECT_NE((apt + " ").find(" make "), std::string::npos) << apt;
    EXPECT_EQ(apt.find("libgtest-dev") != std::string::npos, std::string(target) == "test");
    EXPECT_EQ(ReadFileBytes(dir / "make.log"), std::string(target) + " JOBS=2\n");
  }
}

}  // namespace
}  // namespace qpl::test
