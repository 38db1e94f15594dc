// Draws the application icon (resource 128) and writes it as PNG files of the
// sizes the window, the task bar and the desktop entry use:
//   tollgrove_draw_icon OUT_DIR   ->  OUT_DIR/tollgrove-{16,24,32,48,64,256}.png
// The pictures are committed under app/res/; run this again after changing
// the drawing.
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <cstdio>

namespace {

// One picture on a 256-unit canvas scaled to `size` pixels: a map tile with a
// region's boundary polygon, its boundary points and a respawn flag.
QImage DrawIcon(int size) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.scale(size / 256.0, size / 256.0);

  // The map tile.
  QLinearGradient ground(0, 0, 0, 256);
  ground.setColorAt(0, QColor(0x2e, 0x8b, 0x57));
  ground.setColorAt(1, QColor(0x1b, 0x5e, 0x3b));
  p.setPen(QPen(QColor(0x12, 0x3d, 0x27), 8));
  p.setBrush(ground);
  p.drawRoundedRect(QRectF(8, 8, 240, 240), 36, 36);

  // Faint grid lines of the map.
  p.setPen(QPen(QColor(255, 255, 255, 40), 4));
  for (int i = 1; i < 4; ++i) {
    p.drawLine(QPointF(8 + i * 60, 20), QPointF(8 + i * 60, 236));
    p.drawLine(QPointF(20, 8 + i * 60), QPointF(236, 8 + i * 60));
  }

  // The region: a polygon of boundary points.
  QPolygonF region;
  region << QPointF(52, 92) << QPointF(128, 48) << QPointF(206, 86) << QPointF(196, 190)
         << QPointF(112, 214) << QPointF(46, 166);
  p.setPen(QPen(QColor(0xff, 0xe0, 0x82), size >= 32 ? 12 : 18, Qt::SolidLine, Qt::RoundCap,
                Qt::RoundJoin));
  p.setBrush(QColor(0xff, 0xe0, 0x82, 70));
  p.drawPolygon(region);
  if (size >= 32) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xff, 0xf8, 0xe1));
    for (const QPointF& pt : region) p.drawEllipse(pt, 14, 14);
  }

  // The respawn flag inside the region.
  p.setPen(QPen(QColor(0x33, 0x33, 0x33), 10, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(118, 178), QPointF(118, 96));
  QPainterPath flag;
  flag.moveTo(122, 96);
  flag.lineTo(170, 112);
  flag.lineTo(122, 130);
  flag.closeSubpath();
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0xd3, 0x2f, 0x2f));
  p.drawPath(flag);
  p.end();
  return image;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: tollgrove_draw_icon OUT_DIR\n");
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QDir dir(QString::fromLocal8Bit(argv[1]));
  for (int size : {16, 24, 32, 48, 64, 256}) {
    QString name = dir.filePath(QStringLiteral("tollgrove-%1.png").arg(size));
    if (!DrawIcon(size).save(name, "PNG")) {
      std::fprintf(stderr, "tollgrove_draw_icon: cannot write %s\n", name.toLocal8Bit().constData());
      return 1;
    }
  }
  return 0;
}
