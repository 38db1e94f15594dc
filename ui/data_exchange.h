// Data exchange: binds a dialog's controls to its members. Dialog::UpdateData
// creates one DataExchange and passes it to the dialog's DoDataExchange, which
// names each binding; control handles are bound on every pass, values move
// from the members to the controls (saving false) or back (saving true).
//
// A DataExchange lives for one UpdateData call; it does not own the dialog.
#ifndef TOLLGROVE_UI_DATA_EXCHANGE_H_
#define TOLLGROVE_UI_DATA_EXCHANGE_H_

#include <QString>

namespace ui {

class Control;
class Dialog;

class DataExchange {
 public:
  DataExchange(Dialog* dialog, bool saving) : dialog_(dialog), saving_(saving) {}
  DataExchange(const DataExchange&) = delete;
  DataExchange& operator=(const DataExchange&) = delete;

  // True when values go from the controls to the members.
  bool saving() const { return saving_; }
  // False once a binding failed (missing control, wrong kind, bad number).
  bool ok() const { return ok_; }
  // The id of the first binding that failed, or 0.
  int failed_id() const { return failed_id_; }

  // Binds `control` to the dialog's control `id`.
  void BindControl(int id, Control& control);
  // Exchanges an integer with the text of control `id` ("%d" in, a decimal
  // number out; anything else fails the exchange).
  void Text(int id, int& value);
  // Exchanges a text with control `id`.
  void Text(int id, QString& value);
  // Exchanges a check box state (0 or 1) with control `id`.
  void Check(int id, int& value);

 private:
  void Fail(int id);

  Dialog* dialog_;
  bool saving_;
  bool ok_ = true;
  int failed_id_ = 0;
};

}  // namespace ui

#endif  // TOLLGROVE_UI_DATA_EXCHANGE_H_
