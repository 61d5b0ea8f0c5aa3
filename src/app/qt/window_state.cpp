/*
 * Keeps a few strings in an INI file, opening it afresh for each read or write, so no values are
 * cached in the object. Setting a PDF or a printer also records which kind was chosen last, and
 * the other kind's value stays stored.
 */
#include "app/qt/window_state.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <cstdlib>

namespace qpl {

WindowState::WindowState(std::string path)
    : path_(path.empty() ? DefaultPath() : std::move(path)) {}

std::string WindowState::DefaultPath() {
  const char* xdg = std::getenv("XDG_STATE_HOME");
  std::string folder;
  // A relative XDG_STATE_HOME is ignored, and an empty or unset HOME falls back to Qt's home
  // folder.
  if (xdg && xdg[0] == '/') {
    folder = xdg;
  } else {
    const char* home = std::getenv("HOME");
    folder = std::string(home && *home ? home : QDir::homePath().toStdString()) + "/.local/state";
  }
  return folder + "/qpl/state.ini";
}

std::string WindowState::Read(const char* key) const {
  QSettings settings(QFile::decodeName(path_.c_str()), QSettings::IniFormat);
  // A missing key gives an empty string.
  return QFile::encodeName(settings.value(key).toString()).toStdString();
}

void WindowState::Write(const char* key, const std::string& value) {
  if (Read(key) == value) return;  // an unchanged value leaves the file alone
  // The folder may not exist on the first write.
  QDir().mkpath(QFileInfo(QFile::decodeName(path_.c_str())).absolutePath());
  QSettings settings(QFile::decodeName(path_.c_str()), QSettings::IniFormat);
  settings.setValue(key, QFile::decodeName(value.c_str()));
  settings.sync();
}

std::string WindowState::LastFolder() const { return Read("open/folder"); }
void WindowState::SetLastFolder(const std::string& folder) { Write("open/folder", folder); }
std::string WindowState::LastPdf() const { return Read("print/pdf"); }
std::string WindowState::LastPrinter() const { return Read("print/printer"); }
// False also when no choice has been stored yet.
bool WindowState::LastWasPdf() const { return Read("print/target") == "pdf"; }

void WindowState::SetLastPdf(const std::string& path) {
  Write("print/pdf", path);
  Write("print/target", "pdf");
}

void WindowState::SetLastPrinter(const std::string& name) {
  Write("print/printer", name);
  Write("print/target", "printer");
}

}  // namespace qpl
