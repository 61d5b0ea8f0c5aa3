#pragma once
// The components of the main window as plain objects. The Qt window mirrors them;
// qpl-print writes them to the terminal; tests read them.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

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

// An ordered list of 8-bit text lines, duplicates kept (list boxes and the memo).
class TStrings {
 public:
  // Longest line a reader sees; characters after it are never seen by a listing.
  static constexpr std::size_t kReadLimit = 4096;

  int Count() const { return static_cast<int>(items_.size()); }
  bool Empty() const { return items_.empty(); }
  void Clear() { items_.clear(); }
  void Add(std::string_view s) { items_.emplace_back(Limit(s)); }
  const std::string& operator[](int i) const { return items_.at(static_cast<std::size_t>(i)); }
  void Set(int i, std::string_view s) { items_.at(static_cast<std::size_t>(i)).assign(Limit(s)); }
  const std::vector<std::string>& Items() const { return items_; }

 private:
  static std::string_view Limit(std::string_view s) {
    return s.size() > kReadLimit ? s.substr(0, kReadLimit) : s;
  }
  std::vector<std::string> items_;
};

struct TListBox : TControl {
  TStrings Items;
};

struct TMemo : TControl {
  TStrings Lines;
};

}  // namespace qpl
