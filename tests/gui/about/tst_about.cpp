// The About window of an installed copy: it names the licence and says nothing about building.

#include "gui/about/aboutwindow.h"

#include <QAccessible>
#include <QDesktopServices>
#include <QIcon>
#include <QUrl>
#include <QLabel>
#include <QTest>

class TestAbout : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void installedCopy();
    void linksFromTheKeyboard();
};

// Takes the pages the window opens, instead of a web browser.
class PagesOpened final : public QObject
{
    Q_OBJECT

public:
    PagesOpened() { QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "open"); }
    ~PagesOpened() override { QDesktopServices::unsetUrlHandler(QStringLiteral("http")); }
    QStringList pages;

public Q_SLOTS:
    void open(const QUrl &url) { pages.append(url.toString()); }
};

void TestAbout::installedCopy()
{
    // This test's program lies in no build folder of its own, as an installed one.
    TfAbout about(QStringLiteral("http://127.0.0.1:9"), QIcon());
    about.show();
    QVERIFY(QTest::qWaitForWindowExposed(&about));
    const auto label = [&](const char *name) { return about.findChild<QLabel *>(QLatin1String(name)); };
    QVERIFY(label("LabelLicence")->isVisible());
    QCOMPARE(label("LabelLicence")->text(), QStringLiteral("Licence: GNU GPL version 3 or later"));
    for (const QLabel *shown : about.findChildren<QLabel *>()) {
        if (shown->isVisible())
            QVERIFY2(!shown->text().contains(QLatin1String("cmake"), Qt::CaseInsensitive), qPrintable(shown->text()));
    }
    // The window's own texts stay, and nothing overlaps the links below.
    QCOMPARE(label("Label1")->text(), QStringLiteral("Varno"));
    QCOMPARE(label("Label2")->text(), QStringLiteral("Pelvar Software"));
    QCOMPARE(label("Label4")->text(), QStringLiteral("Forums"));
    QCOMPARE(label("Label5")->text(), QStringLiteral("Donate :)"));
    QCOMPARE(about.size(), QSize(271, 294));
    for (const char *name : {"LabelVersion", "LabelLicence", "LabelInstall"})
        QVERIFY2(label(name)->geometry().bottom() < label("Label2")->geometry().top(), name);
}

void TestAbout::linksFromTheKeyboard()
{
    PagesOpened opened;
    TfAbout about(QStringLiteral("http://127.0.0.1:9"), QIcon());
    about.show();
    QVERIFY(QTest::qWaitForWindowExposed(&about));
    about.activateWindow();
    QTRY_VERIFY(about.isActiveWindow());
    // Tab goes from OK through the links, in the order they stand, and round again.
    QStringList order;
    for (int i = 0; i < 5; ++i) {
        order.append(about.focusWidget() ? about.focusWidget()->objectName() : QString());
        QTest::keyClick(about.focusWidget(), Qt::Key_Tab);
    }
    QCOMPARE(order, (QStringList{"BitBtn1", "Label2", "Label4", "Label5", "BitBtn1"}));
    // Enter or Space on a link opens its page; the window stays.
    const struct
    {
        const char *link;
        Qt::Key key;
        const char *page;
    } presses[] = {
        {"Label2", Qt::Key_Return, "http://127.0.0.1:9"},
        {"Label4", Qt::Key_Space, "http://127.0.0.1:9/index.php?action=forum"},
        {"Label5", Qt::Key_Enter, "http://127.0.0.1:9/pages/varno.html#donate"},
    };
    for (const auto &press : presses) {
        auto *link = about.findChild<QLabel *>(QLatin1String(press.link));
        link->setFocus(Qt::TabFocusReason);
        QTest::keyClick(link, press.key);
        QCOMPARE(opened.pages.takeLast(), QLatin1String(press.page));
        QVERIFY(about.isVisible());
        // A screen reader reads it as a link it can press.
        QAccessibleInterface *read = QAccessible::queryAccessibleInterface(link);
        QCOMPARE(read->role(), QAccessible::Link);
        QCOMPARE(read->text(QAccessible::Name), link->text());
        QVERIFY(read->actionInterface() && read->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    }
    QVERIFY(opened.pages.isEmpty());
    // A click opens it once.
    QTest::mouseClick(about.findChild<QLabel *>(QStringLiteral("Label4")), Qt::LeftButton);
    QCOMPARE(opened.pages, QStringList{QStringLiteral("http://127.0.0.1:9/index.php?action=forum")});
}

QTEST_MAIN(TestAbout)
#include "tst_about.moc"
