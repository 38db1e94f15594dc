/*
 * Draws a text fitted to the widget. The full text is stored, and ShownText works out the visible
 * part from the current font and size at each paint, so a resize leaves no outdated line breaks
 * behind.
 */
#include "ui/text_line.h"

#include <QFontMetrics>
#include <QPainter>
#include <QTextLayout>

namespace ui {

TextLine::TextLine(QWidget* parent) : QWidget(parent) {
  setFocusPolicy(Qt::NoFocus);
  setAttribute(Qt::WA_TransparentForMouseEvents, false);
}

void TextLine::SetText(const QString& text) {
  if (text == text_) return;
  text_ = text;
  setToolTip(text_);
  update();
}

void TextLine::SetWrap(bool wrap) {
  wrap_ = wrap;
  update();
}

void TextLine::SetAlignRight(bool right) {
  right_ = right;
  update();
}

QString TextLine::ShownText() const {
  const QFontMetrics fm(font());
  // At least one pixel, so a widget without any width yet still gives the layout a usable value.
  const int width = qMax(1, this->width());
  if (!wrap_) return fm.elidedText(text_, Qt::ElideRight, width);
  // Lines broken anywhere (names in Chinese have no spaces); the last line
  // that fits takes the rest, cut at its end.
  const int lines = qMax(1, height() / qMax(1, fm.lineSpacing()));
  QTextLayout layout(text_, font());
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  QString out;
  for (int i = 0; i < lines; ++i) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    // The width decides where the line ends, so it must be set before textLength is read and the
    // next line is created.
    line.setLineWidth(width);
    // With height 40 and line spacing 16 there are 2 lines: the first takes its own piece, the
    // second all the remaining text, shortened to the width.
    if (i + 1 == lines) {
      out += fm.elidedText(text_.mid(line.textStart()), Qt::ElideRight, width);
    } else {
      out += text_.mid(line.textStart(), line.textLength());
      out += QLatin1Char('\n');
    }
  }
  layout.endLayout();
  while (out.endsWith(QLatin1Char('\n'))) out.chop(1);
  return out;
}

void TextLine::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setPen(palette().color(QPalette::WindowText));
  const int flags = (right_ ? Qt::AlignRight : Qt::AlignLeft) |
                    (wrap_ ? Qt::AlignTop : Qt::AlignVCenter);
  // No word-wrap flag is passed, so the text breaks only at the newlines ShownText put in or kept.
  painter.drawText(rect(), flags, ShownText());
}

}  // namespace ui
