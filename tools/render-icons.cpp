// Renders the application icon (src/gui/resources/varno.svg) into the PNG sizes of the hicolor theme
// under packaging/icons. Run after changing the icon:
//   g++ -std=c++20 -fPIC tools/render-icons.cpp $(pkg-config --cflags --libs Qt6Gui) -o /tmp/render-icons
//   /tmp/render-icons src/gui/resources/varno.svg packaging/icons/hicolor
#include <QGuiApplication>
#include <QIcon>
#include <QDir>
#include <QPainter>
#include <QImage>
#include <cstdio>
int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString svg = QString::fromLocal8Bit(argv[1]);
    const QString out = QString::fromLocal8Bit(argv[2]);
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        QImage image = QIcon(svg).pixmap(QSize(size, size)).toImage();
        if (image.size() != QSize(size, size)) { std::fprintf(stderr, "size %d wrong\n", size); return 1; }
        const QString dir = out + QStringLiteral("/%1x%1/apps").arg(size);
        QDir().mkpath(dir);
        if (!image.save(dir + QStringLiteral("/varno.png"))) return 1;
    }
    return 0;
}
