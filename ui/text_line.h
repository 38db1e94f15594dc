// TextLine: a read-only text drawn by the window itself, for the status line,
// counts and the shown region's name. It is no static control of a template:
// it has no id and takes no focus. Long text is wrapped over the lines the
// box has room for and cut with "…" after them; the whole text is also the
// tool tip. Owned by its parent widget. Not copyable.
#ifndef TOLLGROVE_UI_TEXT_LINE_H_
#define TOLLGROVE_UI_TEXT_LINE_H_

#include <QString>
#include <QWidget>

namespace ui {

class TextLine : public QWidget {
  Q_OBJECT

 public:
  explicit TextLine(QWidget* parent);

  // Replaces the text and repaints.
  void SetText(const QString& text);
  const QString& text() const { return text_; }
  // Wrapping over several lines (off: one line, cut at the end).
  void SetWrap(bool wrap);
  // Right-aligned text (off: left).
  void SetAlignRight(bool right);
  // The text as drawn in the current size ("…" where it was cut).
  QString ShownText() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text_;
  bool wrap_ = false;
  bool right_ = false;
};

}  // namespace ui

#endif  // TOLLGROVE_UI_TEXT_LINE_H_
