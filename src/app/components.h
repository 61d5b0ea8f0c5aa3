#pragma once
// The components of the main window as plain objects. The Qt window mirrors them;
// qpl-print writes them to the terminal; tests read them.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/text_lines.h"

namespace qpl {

// Geometry as designed, in pixels at 120 pixels per inch.
struct Bounds {
  int left = 0, top = 0, width = 0, height = 0;
};

struct TControl {
  std::string Name;
  Bounds Geometry;
  std::string Hint;
  bool Visible = true;
  bool Enabled = true;
};

struct TEdit : TControl {
  std::string Text;
};

struct TLabel : TControl {
  std::string Caption;
};

struct TPanel : TControl {};

struct TButton : TControl {
  std::string Caption;
};

// A gauge from 0 to 100. It repaints itself at once when its value changes, so
// the view is told immediately, not at the next processing of messages.
class TGauge : public TControl {
 public:
  int Progress() const { return progress_; }
  void SetProgress(int p) {
    if (p == progress_) return;
    progress_ = p;
    if (OnChange) OnChange(p);
  }
  std::function<void(int)> OnChange;

 private:
  int progress_ = 0;
};

// A check box raises OnClick whenever its checked state really changes, whoever
// changes it; setting the state it already has raises nothing.
class TCheckBox : public TControl {
 public:
  std::string Caption;
  bool Checked() const { return checked_; }
  void SetChecked(bool c) {
    if (c == checked_) return;
    checked_ = c;
    if (OnClick) OnClick();
  }
  std::function<void()> OnClick;

 private:
  bool checked_ = false;
};

struct TListBox : TControl {
  TStrings Items;
};

struct TMemo : TControl {
  TStrings Lines;
};

}  // namespace qpl
