#pragma once
// The fixture of the window tests. Each test function runs against a temporary home of its own (the
// XDG configuration, data and cache folders point into it, the configuration directory Varno/ made),
// with the dialog service answering only what the test queued: a box it did not expect is never shown
// but recorded, and fails the test in cleanup() together with an answer queued and never asked, and an
// error report ended with Cancel. createWindows() makes the program's windows in their order and
// watches both models with QAbstractItemModelTester.
//
// A test class derives from GuiTestBase and adds its test slots (list this header among its sources,
// for moc). One that needs more in initTestCase(), init() or cleanup() declares its own slot of that
// name and calls GuiTestBase's (tst_update and tst_moverun do).

#include "core/store/configdir.h"
#include "gui/widgets/dialogs.h"
#include "gui/widgets/errorreport.h"
#include "gui/main/filelistmodel.h"
#include "gui/rules/rulelistmodel.h"
#include "gui/rules/ruledialog.h"
#include "gui/main/mainwindow.h"
#include "gui/main/statusbar.h"
#include "gui/rules/ruleswindow.h"
#include "gui/settings/settingsdialog.h"
#include "gui/varnowindows.h"

#include <QAbstractButton>
#include <QAbstractItemModelTester>
#include <QApplication>
#include <QDir>
#include <QPointer>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "testfiles.h"
#include "gui/whenshown.h"

#include <functional>
#include <memory>
#include <utility>

class GuiTestBase : public QObject
{
    Q_OBJECT

protected Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        ErrorReport::setTerminateHook([this] { ++m_terminations; });
        Dialogs::setUnansweredHook([this](const Dialogs::Asked &box) { m_unexpectedBoxes.append(box.text); });
    }

    void init()
    {
        m_home = std::make_unique<QTemporaryDir>();
        QVERIFY(m_home->isValid());
        const struct
        {
            const char *variable;
            const char *folder;
        } folders[] = {{"XDG_CONFIG_HOME", "config"}, {"XDG_DATA_HOME", "data"}, {"XDG_CACHE_HOME", "cache"}};
        for (const auto &f : folders) {
            const QString folder = m_home->filePath(QLatin1String(f.folder));
            QVERIFY(QDir().mkpath(folder));
            qputenv(f.variable, QFile::encodeName(folder));
        }
        QVERIFY(QDir().mkpath(configPath()));
        Dialogs::clearPendingAnswers();
        m_unexpectedBoxes.clear();
        m_terminations = 0;
        MoveInProgress = false;
    }

    void cleanup()
    {
        // Waits for a window that never came (a test failed before it opened) end here.
        qDeleteAll(findChildren<QTimer *>(Qt::FindDirectChildrenOnly));
        while (QWidget *modal = QApplication::activeModalWidget()) {
            if (!modal->close())
                break;
        }
        destroyWindows();
        QVERIFY2(!Dialogs::hasPendingAnswers(), "a box the test expected was not asked");
        QVERIFY2(m_unexpectedBoxes.isEmpty(),
                 qPrintable(QStringLiteral("a box the test did not expect: ") + m_unexpectedBoxes.join(" | ")));
        QVERIFY2(m_terminations == 0, "the error report's Cancel was chosen");
    }

protected:
    // The windows in their order; the file list and the editing copy of the rules under a model tester.
    void createWindows()
    {
        destroyWindows();
        m_windows = std::make_unique<VarnoWindows>();
        m_main = m_windows->main();
        QCOMPARE(fMain, m_main);
        QVERIFY(fRules && fAddRule);
        m_fileListTester = std::make_unique<QAbstractItemModelTester>(
            m_main->fileList(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        m_rulesTester = std::make_unique<QAbstractItemModelTester>(
            m_main->editedRules(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    }

    void destroyWindows()
    {
        m_fileListTester.reset();
        m_rulesTester.reset();
        m_windows.reset();
        m_main = nullptr;
    }

    // Shows the main window (its first show loads the settings, the files and the rules).
    void showMainWindow(const QList<QByteArray> &files = {})
    {
        m_main->setCommandLineFiles(files);
        m_main->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_main));
    }

    // A start with this rules file (none for a null array) and these files on the command line.
    void start(const QByteArray &rules, const QList<QByteArray> &files = {})
    {
        if (!rules.isNull())
            TestFiles::writeAll(rulesPath(), rules);
        createWindows();
        showMainWindow(files);
    }

    // Runs `act` once `window` is the modal window on top and has the keyboard, from inside its exec().
    QTimer *whenShown(QWidget *window, std::function<void()> act)
    {
        return TestModal::whenShown(this, window, std::move(act));
    }
    QTimer *whenShown(std::function<QWidget *()> find, std::function<void()> act)
    {
        return TestModal::whenShown(this, std::move(find), std::move(act));
    }

    // Runs `act` once the window `find` returns is up and the modal window on top, for one the program
    // shows while it works (a copy's progress), without waiting for the keyboard.
    QTimer *whenUp(std::function<QWidget *()> find, std::function<void()> act)
    {
        return TestModal::whenUp(this, std::move(find), std::move(act));
    }

    // Gives `window` the keyboard and waits until it has it, before keys are typed to it: a desktop gives
    // it back to the window below when a dialog closes, offscreen it must be asked.
    void activate(QWidget *window)
    {
        QVERIFY(window->isVisible());
        if (QGuiApplication::focusWindow() != window->windowHandle())
            window->activateWindow();
        QTRY_VERIFY_WITH_TIMEOUT(TestModal::keyboardCameTo(window), TestModal::WindowWaitMs);
    }

    // Opens the settings dialog from the tool bar and runs `act` inside it; the dialog is closed (Cancel)
    // if `act` left it open, and is gone afterwards.
    void inSettings(const std::function<void()> &act)
    {
        bool ran = false;
        const auto inside = [&] {
            // A check that failed inside leaves early: the dialog must close all the same.
            const auto close = qScopeGuard([] {
                if (fSettings && fSettings->isVisible())
                    fSettings->reject();
            });
            act();
            ran = true;
        };
        const QPointer<QTimer> wait = whenShown([] { return static_cast<QWidget *>(fSettings); }, inside);
        // A wait that never came true ends here, with the locals it refers to.
        const auto endWait = qScopeGuard([wait] { delete wait.data(); });
        QTest::mouseClick(m_main->findChild<QToolButton *>(QStringLiteral("ToolButtonSettings")), Qt::LeftButton);
        QVERIFY(ran);
        QVERIFY(!fSettings); // destroyed when it closed
    }

    void click(QWidget *window, const char *button)
    {
        auto *b = window->findChild<QAbstractButton *>(QLatin1String(button));
        QVERIFY2(b, button);
        QTest::mouseClick(b, Qt::LeftButton);
    }

    // The last text the status bar showed while `act` ran (a move run takes its own off at its end);
    // empty when it showed none.
    QString lastStatusDuring(const std::function<void()> &act)
    {
        QString last;
        const QMetaObject::Connection shown = connect(m_main->findChild<StatusBar *>(), &StatusBar::textChanged,
                                                      this, [&last](const QString &text) {
                                                          if (!text.isEmpty())
                                                              last = text;
                                                      });
        act();
        disconnect(shown);
        return last;
    }

    // How often the error report was ended with Cancel since the last call; cleanup() fails on any
    // that was not taken.
    int takeTerminations() { return std::exchange(m_terminations, 0); }

    QString homePath() const { return m_home->path(); }
    QString configHome() const { return m_home->filePath(QStringLiteral("config")); }
    QString dataHome() const { return m_home->filePath(QStringLiteral("data")); }
    QString configPath() const { return m_home->filePath(QStringLiteral("config/Varno")); }
    QString rulesPath() const { return configPath() + QStringLiteral("/app.rules"); }
    QString settingsPath() const { return configPath() + QStringLiteral("/varno.ini"); }
    QString sessionPath() const { return configPath() + QStringLiteral("/varno.xml"); }
    QByteArray rulesFile() const { return TestFiles::readAll(rulesPath()); }

    std::unique_ptr<VarnoWindows> m_windows;
    TfMain *m_main = nullptr;

private:
    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<QAbstractItemModelTester> m_fileListTester;
    std::unique_ptr<QAbstractItemModelTester> m_rulesTester;
    QStringList m_unexpectedBoxes;
    int m_terminations = 0;
};
