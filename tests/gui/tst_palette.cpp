// Readable on any palette: the contrast ratio itself, and the blue rows and the About window on a
// light and on a dark palette (the program's blue kept on the light one).

#include "gui/guitestbase.h"
#include "gui/widgets/readablecolour.h"
#include "gui/about/aboutwindow.h"
#include "gui/varnoapp.h"

#include <QLabel>
#include <QPalette>
#include <QStyleFactory>
#include <QTableView>

// The tables check the colour arithmetic alone, and windows() checks the windows that use it.
// windows() puts a palette on the application before start, so that the list and the About window
// take their colours from it, and m_original brings the first palette back after each row. A ratio
// has to match within 0.005, and a readable blue has to reach 4.5, the WCAG minimum for normal
// text.
class TestPalette : public GuiTestBase
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();

    void contrast_data();
    void contrast();
    void readableOn_data();
    void readableOn();
    void windows_data();
    void windows();

private:
    // Saved once the Fusion style is set, and put back by cleanup.
    QPalette m_original;
};

namespace {
// A dark palette as desktops' dark themes give it (Fusion's colours, turned dark).
QPalette darkPalette()
{
    QPalette p;
    p.setColor(QPalette::Window, QColor(0x35, 0x35, 0x35));
    p.setColor(QPalette::WindowText, QColor(0xee, 0xee, 0xee));
    p.setColor(QPalette::Base, QColor(0x2a, 0x2a, 0x2a));
    p.setColor(QPalette::AlternateBase, QColor(0x42, 0x42, 0x42));
    p.setColor(QPalette::Text, QColor(0xee, 0xee, 0xee));
    p.setColor(QPalette::Button, QColor(0x35, 0x35, 0x35));
    p.setColor(QPalette::ButtonText, QColor(0xee, 0xee, 0xee));
    p.setColor(QPalette::Highlight, QColor(0x2a, 0x82, 0xda));
    p.setColor(QPalette::HighlightedText, Qt::white);
    return p;
}

// Sets just the roles these tests compare and the list's text; the others stay as the default
// palette has them.
QPalette lightPalette()
{
    QPalette p;
    p.setColor(QPalette::Window, QColor(0xef, 0xef, 0xef));
    p.setColor(QPalette::WindowText, Qt::black);
    p.setColor(QPalette::Base, Qt::white);
    p.setColor(QPalette::Text, Qt::black);
    return p;
}
} // namespace

// Runs in place of the base class's slot of the same name, which is therefore called by hand.
void TestPalette::initTestCase()
{
    GuiTestBase::initTestCase();
    // The style goes first: setting one can change the application's palette, and the palette
    // saved below must be the one that goes with Fusion.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    m_original = QApplication::palette();
}

void TestPalette::cleanup()
{
    GuiTestBase::cleanup();
    // A failed QVERIFY leaves its test at once, so the palette is restored here and not at the end
    // of windows().
    QApplication::setPalette(m_original);
}

void TestPalette::contrast_data()
{
    QTest::addColumn<QColor>("a");
    QTest::addColumn<QColor>("b");
    QTest::addColumn<double>("ratio");
    // Known values of the WCAG formula.
    QTest::newRow("black on white") << QColor(Qt::black) << QColor(Qt::white) << 21.0;
    QTest::newRow("the same colour") << QColor(0x77, 0x77, 0x77) << QColor(0x77, 0x77, 0x77) << 1.0;
    // Pure blue has a luminance of 0.0722, so the ratio is (1 + 0.05) / (0.0722 + 0.05) = 8.592.
    QTest::newRow("blue on white") << QColor(Qt::blue) << QColor(Qt::white) << 8.592;
    QTest::newRow("white on blue, either order") << QColor(Qt::white) << QColor(Qt::blue) << 8.592;
    QTest::newRow("grey 777 on white") << QColor(0x77, 0x77, 0x77) << QColor(Qt::white) << 4.478;
    QTest::newRow("blue on a dark base") << QColor(Qt::blue) << QColor(0x2a, 0x2a, 0x2a) << 1.674;
}

void TestPalette::contrast()
{
    QFETCH(QColor, a);
    QFETCH(QColor, b);
    QFETCH(double, ratio);
    QVERIFY2(qAbs(ReadableColour::contrast(a, b) - ratio) < 0.005,
             qPrintable(QString::number(ReadableColour::contrast(a, b))));
}

void TestPalette::readableOn_data()
{
    QTest::addColumn<QColor>("background");
    QTest::addColumn<bool>("unchanged");
    QTest::newRow("white") << QColor(Qt::white) << true;
    // Blue has a ratio of about 7.5 here, above the 4.5 asked for, so it must come back untouched.
    QTest::newRow("light grey window") << QColor(0xef, 0xef, 0xef) << true;
    QTest::newRow("dark grey base") << QColor(0x2a, 0x2a, 0x2a) << false;
    QTest::newRow("black") << QColor(Qt::black) << false;
    QTest::newRow("Breeze dark base") << QColor(0x1b, 0x1e, 0x20) << false;
    QTest::newRow("navy") << QColor(0x00, 0x00, 0x40) << false;
    // Even white reaches just 3.95 on this grey, while black reaches about 5.3, so darkening is
    // the one way to 4.5.
    QTest::newRow("mid grey: darker, not lighter") << QColor(0x80, 0x80, 0x80) << false;
}

void TestPalette::readableOn()
{
    QFETCH(QColor, background);
    QFETCH(bool, unchanged);
    const QColor blue = ReadableColour::on(Qt::blue, background);
    QVERIFY2(ReadableColour::contrast(blue, background) >= 4.5,
             qPrintable(QStringLiteral("%1 on %2").arg(blue.name(), background.name())));
    if (unchanged) {
        QCOMPARE(blue, QColor(Qt::blue));
    } else {
        // Still a blue: blue the strongest channel, and no more changed than needed.
        QVERIFY2(blue.blue() >= blue.red() && blue.blue() >= blue.green(), qPrintable(blue.name()));
        // White and black have three equal channels and would pass the check above, so they are
        // ruled out by name.
        QVERIFY(blue != QColor(Qt::white) && blue != QColor(Qt::black));
        // The upper bound catches a colour pushed much further than the 4.5 needs.
        QVERIFY(ReadableColour::contrast(blue, background) < 5.5);
    }
}

void TestPalette::windows_data()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

void TestPalette::windows()
{
    QFETCH(bool, dark);
    QApplication::setPalette(dark ? darkPalette() : lightPalette());
    start("1;*.pdf;/p;F;\r\n", {"/in/a.pdf"});
    const QColor base = m_main->listFiles()->palette().color(QPalette::Base);
    // Asks the model anew at each call, so it serves before and after a palette change.
    const auto rowColour = [this] {
        return m_main->fileList()->index(0, 0).data(Qt::ForegroundRole).value<QBrush>().color();
    };
    if (dark)
        QVERIFY2(ReadableColour::contrast(rowColour(), base) >= 4.5, qPrintable(rowColour().name()));
    else
        QCOMPARE(rowColour(), QColor(Qt::blue));

    // The palette changing while the window is open: the rows follow.
    QApplication::setPalette(dark ? lightPalette() : darkPalette());
    QCoreApplication::processEvents();
    const QColor newBase = m_main->listFiles()->palette().color(QPalette::Base);
    // Shows that the change reached the list; otherwise the next check would measure the old
    // colours again.
    QVERIFY(newBase != base);
    QVERIFY2(ReadableColour::contrast(rowColour(), newBase) >= 4.5, qPrintable(rowColour().name()));
    // Back to the row's own palette, because the About window below is checked against it.
    QApplication::setPalette(dark ? darkPalette() : lightPalette());
    QCoreApplication::processEvents();

    TfAbout about(QStringLiteral("http://127.0.0.1:9"), QIcon(), m_main);
    const QColor window = about.palette().color(QPalette::Window);
    const auto textOf = [&](const char *name) {
        return about.findChild<QLabel *>(QLatin1String(name))->palette().color(QPalette::WindowText);
    };
    if (dark) {
        // Plain text keeps the palette's own colour; the links are the labels that get an adjusted
        // blue.
        QCOMPARE(textOf("Label1"), about.palette().color(QPalette::WindowText));
        for (const char *link : {"Label2", "Label4", "Label5"})
            QVERIFY2(ReadableColour::contrast(textOf(link), window) >= 4.5, link);
    } else {
        QCOMPARE(textOf("Label1"), QColor(Qt::black));
        for (const char *link : {"Label2", "Label4", "Label5"})
            QCOMPARE(textOf(link), QColor(Qt::blue));
    }
    QVERIFY(ReadableColour::contrast(textOf("Label1"), window) >= 4.5);
}

int main(int argc, char **argv)
{
    VarnoApplication app(argc, argv);
    setApplicationTitle(QStringLiteral("Varno"));
    TestPalette test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_palette.moc"
