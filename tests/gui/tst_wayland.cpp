// The windows on Wayland, in a headless Weston session (tests/desktop/under-weston.sh): they map, a
// stay-on-top window is left to the compositor without harm, and the folder picker opens and answers.
// A headless Weston has no input devices, so no window here ever gets the keyboard: these tests never
// wait for it (what needs it is tested offscreen).

#include "gui/guitestbase.h"

#include <QFileDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QTest>

class TestWayland : public GuiTestBase
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void windowsMap();
    void stayOnTopLeftToTheCompositor();
    void folderPicker();
};

void TestWayland::initTestCase()
{
    GuiTestBase::initTestCase();
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("wayland"));
}

void TestWayland::windowsMap()
{
    start("1;*.pdf;/to/pdf;F;\r\n", {"/in/a.pdf", "/in/b.txt"});
    QCOMPARE(m_main->fileList()->rowCount(), 2);
    // The rules window, from its key.
    auto *rules = m_main->findChild<QAction *>(QStringLiteral("MenuItemRules"));
    QVERIFY(rules);
    QTimer::singleShot(0, this, [] {
        QVERIFY(QTest::qWaitForWindowExposed(fRules));
        fRules->close();
    });
    rules->trigger();
    QTRY_VERIFY(!fRules->isVisible());
}

void TestWayland::stayOnTopLeftToTheCompositor()
{
    TestFiles::writeAll(settingsPath(), "[General]\nTop=1\n");
    start("");
    QVERIFY(m_main->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(m_main->windowHandle()->isExposed());
}

void TestWayland::folderPicker()
{
    QTemporaryDir root;
    QVERIFY(QDir(root.path()).mkpath(QStringLiteral("Visible")));
    start("");
    auto *folder = fAddRule->findChild<QLineEdit *>(QStringLiteral("DirectoryEdit"));
    QVERIFY(folder);
    folder->setText(root.path());
    bool picked = false;
    whenUp([] { return static_cast<QWidget *>(fAddRule); }, [&] {
        QVERIFY(QTest::qWaitForWindowExposed(fAddRule));
        whenUp([] { return fAddRule->findChild<QFileDialog *>(QStringLiteral("FolderPicker")); }, [&] {
            auto *picker = fAddRule->findChild<QFileDialog *>(QStringLiteral("FolderPicker"));
            QVERIFY(QTest::qWaitForWindowExposed(picker));
            QCOMPARE(picker->directory().absolutePath(), root.path());
            picker->setDirectory(root.path() + QStringLiteral("/Visible"));
            QMetaObject::invokeMethod(picker, "accept");
            picked = true;
        });
        click(fAddRule, "DirectoryEditButton");
        QCOMPARE(folder->text(), root.path() + QStringLiteral("/Visible"));
        fAddRule->reject();
    });
    fAddRule->exec();
    QVERIFY(picked);
}

QTEST_MAIN(TestWayland)
#include "tst_wayland.moc"
