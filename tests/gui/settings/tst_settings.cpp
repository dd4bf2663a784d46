// The settings as a user meets them, offscreen: what the main window shows at start, the dialog's
// loading, its live preview, OK and the three ways of cancelling, and the settings file's bytes.

#include "gui/guitestbase.h"
#include "gui/settings/settingsdialog.h"
#include "gui/varnoapp.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QSlider>
#include <QToolButton>

#include <memory>

using TestFiles::readAll;
using TestFiles::writeAll;

class TestSettings : public GuiTestBase
{
    Q_OBJECT

private Q_SLOTS:
    void withoutSettingsFile();
    void storedValues_data();
    void storedValues();
    void previewAndCancel_data();
    void previewAndCancel();
    void okStoresAndKeepsTheRest();
    void alwaysOnTop();
    void unreadableAndUnwritableFiles();

private:
    // A start with this settings file (none for a null array).
    void start(const QByteArray &ini);
    // Clicks a check box on its box, as a user does (its middle may lie past its text).
    static void tick(QCheckBox *box) { QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2)); }
    template <typename T> T *control(const char *name) const
    {
        return fSettings ? fSettings->findChild<T *>(QLatin1String(name)) : nullptr;
    }
    QString iniPath() const { return settingsPath(); }
};

void TestSettings::start(const QByteArray &ini)
{
    if (!ini.isNull())
        writeAll(iniPath(), ini);
    createWindows();
    showMainWindow();
}

void TestSettings::withoutSettingsFile()
{
    start(QByteArray());
    QCOMPARE(m_main->windowOpacity(), 1.0);
    QVERIFY(!m_main->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    inSettings([&] {
        QCOMPARE(fSettings->windowTitle(), QStringLiteral("Settings"));
        QVERIFY(!control<QCheckBox>("CheckBoxTop")->isChecked());
        QVERIFY(!control<QCheckBox>("CheckBoxAlpha")->isChecked());
        QCOMPARE(control<QSlider>("TrackBarAlpha")->value(), 255);
        QVERIFY(!control<QSlider>("TrackBarAlpha")->isEnabled());
        QVERIFY(!control<QLabel>("Label2")->isEnabled());
        QVERIFY(control<QCheckBox>("CheckBoxUpdates")->isChecked());
        QTest::keyClick(fSettings, Qt::Key_Escape);
    });
    QVERIFY(!QFile::exists(iniPath())); // cancelling makes no file
}

void TestSettings::storedValues_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<bool>("blend");     // as the dialog and the window read it
    QTest::addColumn<int>("bar");        // the track bar
    QTest::addColumn<double>("opacity"); // the main window at start
    QTest::addColumn<QByteArray>("afterOk");
    QTest::newRow("50: the bar shows 100, the window 50")
        << QByteArray("[General]\nAlphaBlend=1\nAlphaValue=50\n") << true << 100 << 50 / 255.0
        << QByteArray("[General]\nAlphaBlend=1\nAlphaValue=100\nTop=0\nupdate=1\n");
    QTest::newRow("300: the window takes its low 8 bits")
        << QByteArray("[general]\nalphablend=1\nalphavalue=300\n") << true << 255 << 44 / 255.0
        << QByteArray("[general]\nalphablend=1\nalphavalue=255\nTop=0\nupdate=1\n");
    QTest::newRow("not a number is 255") << QByteArray("[General]\nAlphaBlend=1\nAlphaValue=abc\n") << true << 255
                                         << 1.0
                                         << QByteArray("[General]\nAlphaBlend=1\nAlphaValue=255\nTop=0\nupdate=1\n");
    QTest::newRow("true is not 1") << QByteArray("[General]\nAlphaBlend=true\nAlphaValue=150\n") << false << 150 << 1.0
                                   << QByteArray("[General]\nAlphaBlend=0\nAlphaValue=150\nTop=0\nupdate=1\n");
}

void TestSettings::storedValues()
{
    QFETCH(QByteArray, ini);
    QFETCH(bool, blend);
    QFETCH(int, bar);
    QFETCH(double, opacity);
    QFETCH(QByteArray, afterOk);
    start(ini);
    QVERIFY(qAbs(m_main->windowOpacity() - opacity) < 0.002);
    inSettings([&] {
        QCOMPARE(control<QCheckBox>("CheckBoxAlpha")->isChecked(), blend);
        QCOMPARE(control<QSlider>("TrackBarAlpha")->value(), bar);
        // Loading ran the change handlers: the bar is on exactly with blending.
        QCOMPARE(control<QSlider>("TrackBarAlpha")->isEnabled(), blend);
        QCOMPARE(control<QLabel>("Label2")->isEnabled(), blend);
        QTest::mouseClick(control<QPushButton>("BitBtn1"), Qt::LeftButton);
    });
    QCOMPARE(readAll(iniPath()), afterOk);
}

void TestSettings::previewAndCancel_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Cancel") << QStringLiteral("Cancel");
    QTest::newRow("Escape") << QStringLiteral("Escape");
    QTest::newRow("close box") << QStringLiteral("close box");
}

void TestSettings::previewAndCancel()
{
    QFETCH(QString, how);
    const QByteArray stored("[General]\nAlphaBlend=0\nAlphaValue=200\nTop=0\nupdate=0\n");
    start(stored);
    inSettings([&] {
        // Checking "Alpha Blend" shows the stored opacity at once; the bar changes it live.
        tick(control<QCheckBox>("CheckBoxAlpha"));
        QVERIFY(qAbs(m_main->windowOpacity() - 200 / 255.0) < 0.002);
        QVERIFY(control<QSlider>("TrackBarAlpha")->isEnabled());
        QSlider *bar = control<QSlider>("TrackBarAlpha");
        bar->setFocus();
        QTest::keyClick(bar, Qt::Key_End);
        QCOMPARE(bar->value(), 255);
        QCOMPARE(m_main->windowOpacity(), 1.0);
        QTest::keyClick(bar, Qt::Key_Home);
        QVERIFY(qAbs(m_main->windowOpacity() - 100 / 255.0) < 0.002);
        // "Always on top" is no preview.
        tick(control<QCheckBox>("CheckBoxTop"));
        QVERIFY(!m_main->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        if (how == QLatin1String("Cancel"))
            QTest::mouseClick(fSettings->findChild<QPushButton *>(QStringLiteral("BitBtn2")), Qt::LeftButton);
        else if (how == QLatin1String("Escape"))
            QTest::keyClick(fSettings, Qt::Key_Escape);
        else
            fSettings->close();
    });
    // The stored look is back, and the file is as it was.
    QCOMPARE(m_main->windowOpacity(), 1.0);
    QVERIFY(!m_main->translucency()->alphaBlend());
    QCOMPARE(m_main->translucency()->alphaBlendValue(), quint8(200));
    QVERIFY(!m_main->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QCOMPARE(readAll(iniPath()), stored);
}

void TestSettings::okStoresAndKeepsTheRest()
{
    start("; mine\n[Window]\nx=1\n\n[General]\nServer=http://local\nAlphaBlend=0\n");
    inSettings([&] {
        tick(control<QCheckBox>("CheckBoxAlpha"));
        control<QSlider>("TrackBarAlpha")->setValue(180);
        tick(control<QCheckBox>("CheckBoxUpdates"));
        QTest::keyClick(fSettings, Qt::Key_Return); // OK is the default button
    });
    QCOMPARE(readAll(iniPath()), QByteArray("; mine\n[Window]\nx=1\n\n[General]\nServer=http://local\nAlphaBlend=1\n"
                                            "AlphaValue=180\nTop=0\nupdate=0\n"));
    // OK keeps the look it previewed.
    QVERIFY(qAbs(m_main->windowOpacity() - 180 / 255.0) < 0.002);
}

void TestSettings::alwaysOnTop()
{
    start("[General]\nTop=1\n");
    QVERIFY(m_main->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(m_main->isVisible());
    inSettings([&] {
        QVERIFY(fSettings->windowFlags().testFlag(Qt::WindowStaysOnTopHint)); // takes the main window's style
        QVERIFY(control<QCheckBox>("CheckBoxTop")->isChecked());
        tick(control<QCheckBox>("CheckBoxTop"));
        QTest::mouseClick(control<QPushButton>("BitBtn1"), Qt::LeftButton);
    });
    QVERIFY(!m_main->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(m_main->isVisible()); // new flags, and the window is shown again
}

void TestSettings::unreadableAndUnwritableFiles()
{
    // A folder where the file should be: the window still opens, with the report.
    QVERIFY(QDir().mkpath(iniPath()));
    Dialogs::setNextAnswer(QMessageBox::Ok);
    start(QByteArray());
    QVERIFY(Dialogs::lastAsked().text.contains(QLatin1String("Unable to read")));
    // The dialog cannot load it either: the report, and no dialog.
    Dialogs::setNextAnswer(QMessageBox::Ok);
    QTest::mouseClick(m_main->findChild<QToolButton *>(QStringLiteral("ToolButtonSettings")), Qt::LeftButton);
    QCOMPARE(Dialogs::lastAsked().count, 2);
    QVERIFY(!fSettings);
    destroyWindows();
    QVERIFY(QDir().rmdir(iniPath()));

    // A write that fails: the report, the dialog stays open, the old file stays.
    const QByteArray stored("[General]\nAlphaValue=200\n");
    start(stored);
    inSettings([&] {
        {
            TestFiles::FileSizeLimit limit(8);
            QVERIFY(limit.isSet());
            Dialogs::setNextAnswer(QMessageBox::Ok);
            QTest::mouseClick(control<QPushButton>("BitBtn1"), Qt::LeftButton);
        }
        QVERIFY(Dialogs::lastAsked().text.contains(QLatin1String("Unable to write")));
        QVERIFY(fSettings->isVisible());
        fSettings->reject();
    });
    QCOMPARE(readAll(iniPath()), stored);
}

int main(int argc, char **argv)
{
    VarnoApplication app(argc, argv);
    setApplicationTitle(QStringLiteral("Varno"));
    TestSettings test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_settings.moc"
