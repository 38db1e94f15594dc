/*
 * Moves values between a dialog's widgets and the caller's variables, in the direction set by
 * saving_. A missing or unsuitable widget is reported through Fail, and later calls still run.
 */
#include "ui/data_exchange.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QWidget>
#include <cstdio>

#include "ui/controls.h"
#include "ui/dialog.h"

namespace ui {

// Keeps the first id: if 7 fails and then 9, failed_id_ stays 7.
void DataExchange::Fail(int id) {
  if (ok_) failed_id_ = id;
  ok_ = false;
}

void DataExchange::BindControl(int id, Control& control) {
  QWidget* w = dialog_->GetDlgItem(id);
  if (w == nullptr || !control.Attach(w)) Fail(id);
}

void DataExchange::Text(int id, int& value) {
  QLineEdit* edit = qobject_cast<QLineEdit*>(dialog_->GetDlgItem(id));
  if (edit == nullptr) {
    Fail(id);
    return;
  }
  if (saving_) {
    bool parsed = false;
    // " 42 " is trimmed and gives 42; empty text, "4x" or a number beyond int fails and leaves
    // value unchanged.
    int v = edit->text().trimmed().toInt(&parsed, 10);
    if (!parsed) {
      Fail(id);
      return;
    }
    value = v;
  } else {
    // Digits and sign only: the same text in every locale.
    edit->setText(QString::number(value));
  }
}

// A widget other than a line edit exchanges its window title instead.
void DataExchange::Text(int id, QString& value) {
  QWidget* w = dialog_->GetDlgItem(id);
  if (QLineEdit* edit = qobject_cast<QLineEdit*>(w)) {
    if (saving_) {
      value = edit->text();
    } else {
      edit->setText(value);
    }
  } else if (w != nullptr) {
    if (saving_) {
      value = w->windowTitle();
    } else {
      w->setWindowTitle(value);
    }
  } else {
    Fail(id);
  }
}

void DataExchange::Check(int id, int& value) {
  QAbstractButton* button = qobject_cast<QAbstractButton*>(dialog_->GetDlgItem(id));
  if (button == nullptr || !button->isCheckable()) {
    Fail(id);
    return;
  }
  if (saving_) {
    value = button->isChecked() ? 1 : 0;
  } else {
    button->setChecked(value != 0);
  }
}

}  // namespace ui
