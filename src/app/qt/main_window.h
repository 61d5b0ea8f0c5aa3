#pragma once
// The main window on the desktop: a view of the TForm1 model. The controls are
// made from the model's components (named as they are, at their designed
// geometry scaled from 120 pixels per inch to the screen's), show their hints as
// tool tips, and mirror the model whenever messages are processed; the gauge
// mirrors it at once. The buttons and the check boxes run the model's handlers.
// While a print runs, the Stop button on the progress panel, the Escape key and
// the close box stop it (the close box then closes the window). Enter presses
// the focused button. A file dropped on the window is printed as if chosen in
// the file chooser: Print runs with it, and the print dialog still asks.

#include <QWidget>
#include <map>
#include <string>

#include "app/form1.h"
#include "app/qt/qt_application.h"

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace qpl {

class MainWindow : public QWidget {
  Q_OBJECT

 public:
  MainWindow(TForm1& form, QtApplication& application);
  ~MainWindow() override;

  // Copies the model into the controls.
  void Refresh();
  // The factor from designed pixels (120 per inch) to this screen's.
  double Scale() const { return scale_; }
  int Scaled(int designed) const;

  // The three commands, as the buttons run them. A failure that ends one is
  // shown in a message box, after which the window is usable again.
  void Print();
  void Help();
  void Exit();
  // Print with this file chosen instead of asking for one.
  void PrintFile(const std::string& path);

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  // Prints the file of the last drop, once the drop has ended.
  Q_INVOKABLE void PrintDropped();
  void Place(QWidget* w, const TControl& c);
  QCheckBox* MakeCheckBox(TCheckBox& box, QWidget* parent, const char* colour);
  QPushButton* MakeButton(const TButton& button, const char* colour, int icon,
                          QWidget* parent = nullptr);
  template <typename F>
  void Guarded(F&& f);

  TForm1& form_;
  QtApplication& application_;
  double scale_;
  bool centred_ = false;
  bool close_after_print_ = false;
  std::string dropped_;

  QLineEdit* edit1_;
  QProgressBar* gauge1_;
  QFrame* panel1_;
  QFrame* panel2_;
  QPushButton* stop_;
  QLabel *label5_, *label6_, *label7_;
  std::map<TCheckBox*, QCheckBox*> boxes_;
};

}  // namespace qpl
