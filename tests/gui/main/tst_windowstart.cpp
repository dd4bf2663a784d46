// The main window's making, in a process of its own: what it leaves out until it is needed. The
// menu bar's and the tool bar's buttons for what does not fit take the style's picture when they are
// first drawn, so that making the window asks no image plugin for a PNG (which loads them all).

#include "gui/guitestbase.h"

#include <QFile>
#include <QProxyStyle>
#include <QToolButton>

class TestWindowStart : public GuiTestBase
{
    Q_OBJECT

private Q_SLOTS:
    void makingTheWindowLoadsNoImagePlugin();
    void moreButtonsShowTheStylesPicture_data();
    void moreButtonsShowTheStylesPicture();

private:
    static bool imagePluginLoaded();
};

bool TestWindowStart::imagePluginLoaded()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return false;
    return maps.readAll().contains("/imageformats/");
}

void TestWindowStart::makingTheWindowLoadsNoImagePlugin()
{
    // First in this process: nothing before it has read a picture.
    if (imagePluginLoaded())
        QSKIP("an image plugin was loaded before the window was made");
    start("1;*.pdf;/p;F;\r\n");
    QVERIFY(!imagePluginLoaded());
}

void TestWindowStart::moreButtonsShowTheStylesPicture_data()
{
    QTest::addColumn<QString>("button");
    QTest::newRow("menu bar") << QStringLiteral("qt_menubar_ext_button");
    QTest::newRow("tool bar") << QStringLiteral("qt_toolbar_ext_button");
}

void TestWindowStart::moreButtonsShowTheStylesPicture()
{
    QFETCH(QString, button);
    start("1;*.pdf;/p;F;\r\n");
    auto *more = m_main->findChild<QToolButton *>(button);
    QVERIFY(more);
    // The picture the program's style has for it underneath, at whatever size it is drawn.
    const QSize size(16, 16);
    auto *program = qobject_cast<QProxyStyle *>(QApplication::style());
    QVERIFY(program && program->baseStyle());
    const QStyle *plain = program->baseStyle();
    const QIcon expected = plain->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton);
    QVERIFY(!expected.pixmap(size).isNull());
    QVERIFY(!more->icon().isNull());
    QCOMPARE(more->icon().pixmap(size).toImage(), expected.pixmap(size).toImage());
    QCOMPARE(more->icon().availableSizes(), expected.availableSizes());
}

QTEST_MAIN(TestWindowStart)

#include "tst_windowstart.moc"
