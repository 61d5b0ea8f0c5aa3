// The options: the interlock of DB Structure and Include DFM.

#include "app/form1.h"

namespace qpl {

// DB Structure needs the form listing: checking it checks Include DFM.
void TForm1::CheckBox5Click() {
  if (CheckBox5.Checked()) CheckBox1.SetChecked(true);
}

// Without the form listing there is no table walk: unchecking Include DFM
// unchecks DB Structure.
void TForm1::CheckBox1Click() {
  if (!CheckBox1.Checked()) CheckBox5.SetChecked(false);
}

}  // namespace qpl
