// The update check against a small HTTP server on 127.0.0.1 that the test runs, the About window and
// the web links. Opened pages are caught by a URL handler; no browser starts.

#include "gui/about/checkupthread.h"
#include "gui/guitestbase.h"
#include "gui/about/aboutwindow.h"
#include "gui/varnoapp.h"

#include <QDesktopServices>
#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QToolButton>

#include <memory>

namespace {
// Answers every GET with one fixed response, or (silent) accepts and never answers.
class TinyHttpServer final : public QObject
{
public:
    // Written as it stands after "HTTP/1.1 ", so it holds the code and the reason phrase together,
    // as in "404 Not Found".
    QByteArray status = "200 OK";
    QByteArray body;
    bool silent = false;
    // Counts complete requests, also those a silent server leaves unanswered; quitWhileChecking
    // waits on it.
    int requests = 0;
    QList<QByteArray> paths;

    TinyHttpServer()
    {
        // One signal may stand for several waiting connections, so the loop takes them until none
        // is left.
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                // The socket would belong to m_server; with this object as parent it stays until
                // the whole server goes, so no later socket can take its address as a key in
                // m_requests.
                socket->setParent(this);
                QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket] { answer(socket); });
            }
        });
        // No port is given, so the system picks a free one and address() reads it back. Tests
        // running side by side do not collide.
        QVERIFY(m_server.listen(QHostAddress::LocalHost));
    }
    QString address() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }

private:
    // Runs on each arrival of data. A request may come in pieces, so they are gathered per socket,
    // and nothing is counted or answered before the blank line that ends the headers.
    void answer(QTcpSocket *socket)
    {
        QByteArray &request = m_requests[socket];
        request += socket->readAll();
        if (!request.contains("\r\n\r\n"))
            return;
        ++requests;
        // From "GET /downloads/varno.txt HTTP/1.1" this takes "/downloads/varno.txt"; a line
        // without a space gives an empty path.
        paths.append(request.split(' ').value(1));
        if (silent)
            return;
        socket->write("HTTP/1.1 " + status + "\r\nContent-Type: text/plain\r\nContent-Length: " +
                      QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        // Closes only after the bytes just queued by write() have been sent.
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    QHash<QTcpSocket *, QByteArray> m_requests;
};
} // namespace

// Each test function, and each data row, gets its own server, settings folder and list of opened
// pages, so counts can be compared exactly.
class TestUpdate : public GuiTestBase
{
    Q_OBJECT

public Q_SLOTS:
    // The URL handler: pages the program opens land here.
    void openUrl(const QUrl &url) { m_opened.append(url.toString()); }

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase() { QDesktopServices::unsetUrlHandler(QStringLiteral("http")); }
    void init();
    void cleanup();

    void versionDocument_data();
    void versionDocument();
    void answers_data();
    void answers();
    void updateOffMakesNoRequest();
    void quitWhileChecking();
    void aboutWindow();
    void donateEverywhere();

private:
    // Hides GuiTestBase::start(), which writes a rules file; this one writes the settings.
    void start(const QByteArray &ini);
    void waitForCheck();

    std::unique_ptr<TinyHttpServer> m_http;
    QStringList m_opened;
};

void TestUpdate::initTestCase()
{
    GuiTestBase::initTestCase();
    // The handler is called by name, so openUrl must stay a slot. It catches the "http" scheme
    // alone, which is the one address() gives.
    QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "openUrl");
}

void TestUpdate::init()
{
    GuiTestBase::init();
    m_http = std::make_unique<TinyHttpServer>();
    m_opened.clear();
}

void TestUpdate::cleanup()
{
    // The checks are stopped while the windows and the server still stand. The base then destroys
    // the windows and fails on boxes not expected or answers not used; the server goes last.
    TCheckUpThread::stopAll();
    GuiTestBase::cleanup();
    m_http.reset();
}

// `ini` with "<server>" standing for the test server's address.
void TestUpdate::start(const QByteArray &ini)
{
    QByteArray text = ini;
    text.replace("<server>", m_http->address().toLatin1());
    // The settings must be on disk before the main window's first show, which loads them.
    TestFiles::writeAll(settingsPath(), text);
    createWindows();
    showMainWindow();
}

void TestUpdate::waitForCheck()
{
    // Waiting here runs the event loop, which the server needs: it lives in this same thread and
    // could not answer otherwise. The wait passes at once when no check is running, so start()
    // must come first.
    QTRY_COMPARE_WITH_TIMEOUT(TCheckUpThread::running(), 0, 20000);
    QCoreApplication::processEvents(); // the question, if any, is queued to this thread
}

// The rows expect a question from 3 upwards and none for 2 or less. Blanks and line ends around
// the number do not matter, and anything that is no decimal number asks nothing.
void TestUpdate::versionDocument_data()
{
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("asked");
    const QByteArray ok("200 OK");
    QTest::newRow("3") << ok << QByteArray("3") << true;
    QTest::newRow("2") << ok << QByteArray("2") << false;
    QTest::newRow("1") << ok << QByteArray("1") << false;
    QTest::newRow("0") << ok << QByteArray("0") << false;
    QTest::newRow("-5") << ok << QByteArray("-5") << false;
    QTest::newRow("10") << ok << QByteArray("10") << true;
    QTest::newRow("spaces and CR LF") << ok << QByteArray(" 7 \r\n") << true;
    QTest::newRow("7 and a line feed") << ok << QByteArray("7\n") << true;
    // The limit on length: seven digits still count as a number, and the next row's eight do not.
    QTest::newRow("seven digits") << ok << QByteArray("1234567") << true;
    QTest::newRow("eight digits") << ok << QByteArray("12345678") << false;
    QTest::newRow("empty") << ok << QByteArray() << false;
    QTest::newRow("letters") << ok << QByteArray("abc") << false;
    QTest::newRow("two lines") << ok << QByteArray("3\n4") << false;
    QTest::newRow("with a sign") << ok << QByteArray("+3") << true;
    QTest::newRow("not decimal") << ok << QByteArray("0x10") << false;
    // The status does not decide, only the body: a 404 with "3" asks like a 200. The error page
    // below is silent because its body is no number.
    QTest::newRow("error status, short number") << QByteArray("404 Not Found") << QByteArray("3") << true;
    QTest::newRow("error page") << QByteArray("500 Internal Server Error")
                                << QByteArray("<html><body>Internal Server Error</body></html>") << false;
}

void TestUpdate::versionDocument()
{
    QFETCH(QByteArray, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, asked);
    m_http->status = status;
    m_http->body = body;
    // An answer is queued only where a question is due, since cleanup() fails on one left over.
    // Where none is due, a box that comes up all the same fails there too.
    if (asked)
        Dialogs::setNextAnswer(QMessageBox::No);
    start("[General]\nServer=<server>\n"); // no "update" key: the check runs
    waitForCheck();
    QCOMPARE(m_http->requests, 1);
    QCOMPARE(m_http->paths, QList<QByteArray>{"/downloads/varno.txt"});
    QCOMPARE(Dialogs::lastAsked().count, asked ? 1 : 0);
    if (asked) {
        QCOMPARE(Dialogs::lastAsked().title, QStringLiteral("Confirmation"));
        QCOMPARE(Dialogs::lastAsked().text, QStringLiteral("New update avaliable\nGo to download page?"));
        QCOMPARE(Dialogs::lastAsked().icon, QMessageBox::Question);
    }
    QVERIFY(m_opened.isEmpty());
}

void TestUpdate::answers_data()
{
    // The button travels as an int and is cast back in answers().
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("opens");
    QTest::newRow("Yes") << int(QMessageBox::Yes) << true;
    QTest::newRow("No") << int(QMessageBox::No) << false;
    QTest::newRow("Cancel") << int(QMessageBox::Cancel) << false;
}

void TestUpdate::answers()
{
    QFETCH(int, answer);
    QFETCH(bool, opens);
    m_http->body = "3";
    Dialogs::setNextAnswer(QMessageBox::StandardButton(answer));
    start("[General]\nServer=<server>/\nupdate=1\n"); // a trailing "/" on the address is dropped
    waitForCheck();
    QCOMPARE(Dialogs::lastAsked().count, 1);
    // The address here has no "/" at its end, so a slash kept from the settings would show as
    // "//index.php" and fail the comparison.
    QCOMPARE(m_opened,
             opens ? QStringList{m_http->address() + QStringLiteral("/index.php?action=downloads")} : QStringList());
}

void TestUpdate::updateOffMakesNoRequest()
{
    // This body would bring up the question if a check ran, so the silence below comes from
    // update=0.
    m_http->body = "3";
    start("[General]\nServer=<server>\nupdate=0\n");
    QCOMPARE(TCheckUpThread::running(), 0);
    // Gives a check started late the time to reach the server, which goes on taking requests
    // during the wait.
    QTest::qWait(300);
    QCOMPARE(m_http->requests, 0);
    QCOMPARE(Dialogs::lastAsked().count, 0);
}

void TestUpdate::quitWhileChecking()
{
    // The real program's end, in a child process: the server takes the request and never answers,
    // and the window closes meanwhile. The program must end at once and cleanly.
    m_http->silent = true;
    // Written directly, not by start(), which would make the windows in this process; here they
    // belong to the child.
    TestFiles::writeAll(settingsPath(), "[General]\nServer=" + m_http->address().toLatin1() + "\n");
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome());
    child.setProcessEnvironment(env);
    // The child is this same test program; main() sees the argument and runs the program in place
    // of the tests.
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--close-while-checking")});
    QVERIFY(child.waitForStarted());
    QTRY_COMPARE_WITH_TIMEOUT(m_http->requests, 1, 20000);
    // The clock starts once the request is in, so the child's slow start does not count against
    // the limit below.
    QElapsedTimer sinceRequest;
    sinceRequest.start();
    QVERIFY(child.waitForFinished(20000));
    const QByteArray errors = child.readAllStandardError();
    // Checked before the exit code, which means nothing after a crash.
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QVERIFY2(child.exitCode() == 0, errors.constData());
    // Qt warns on standard error when a QThread is destroyed while still running; the exit code
    // alone might not show it.
    QVERIFY2(!errors.contains("QThread"), errors.constData());
    // Well before the 15 s a stalled transfer would take to give up.
    QVERIFY2(sinceRequest.elapsed() < 8000, QByteArray::number(sinceRequest.elapsed()).constData());
}

void TestUpdate::aboutWindow()
{
    // update=0 keeps the check from asking its own question over the About window. Top=1 is the
    // setting behind the stay-on-top flag compared below.
    start("[General]\nServer=<server>\nupdate=0\nTop=1\n");
    for (const int closeKey : {Qt::Key_Escape, Qt::Key_Return}) {
        bool checked = false;
        // Set up before F1 is pressed, because the key press returns only after the window has
        // closed; the checks run from inside its exec().
        whenShown([] { return static_cast<QWidget *>(fAbout); },
                  [&] {
                      // A failed check only returns from this lambda. The guard still presses the
                      // closing key, so the window does not stay open and hold up the test.
                      const auto close = qScopeGuard([&] { QTest::keyClick(fAbout, Qt::Key(closeKey)); });
                      QCOMPARE(fAbout->windowTitle(), QStringLiteral("About"));
                      QVERIFY(fAbout->windowFlags().testFlag(Qt::WindowStaysOnTopHint)); // the main window's style
                      const auto label = [](const char *name) {
                          return fAbout->findChild<QLabel *>(QLatin1String(name));
                      };
                      QCOMPARE(label("Label1")->text(), QStringLiteral("Varno"));
                      QCOMPARE(label("LabelVersion")->text(), QStringLiteral("1.0.0.1"));
                      // Beside the name, the picture of the main window's move button.
                      const QImage moveButton = m_main->findChild<QToolButton *>(QStringLiteral("ButtonMove"))
                                                    ->icon()
                                                    .pixmap(QSize(32, 32))
                                                    .toImage();
                      // Without this, two missing pictures would compare equal below.
                      QVERIFY(!moveButton.isNull());
                      QCOMPARE(label("ImageIcon")->pixmap().toImage(), moveButton);
                      QVERIFY(!label("Image1")->pixmap().isNull());
                      const struct
                      {
                          const char *name;
                          const char *text;
                          QString page;
                      } links[] = {
                          {"Image1", "", m_http->address()},
                          {"Label2", "Pelvar Software", m_http->address()},
                          {"Label4", "Forums", m_http->address() + QStringLiteral("/index.php?action=forum")},
                          {"Label5", "Donate :)", m_http->address() + QStringLiteral("/pages/varno.html#donate")},
                      };
                      for (const auto &link : links) {
                          QLabel *l = label(link.name);
                          // Image1 shows a picture and has no text to compare.
                          if (*link.text)
                              QCOMPARE(l->text(), QLatin1String(link.text));
                          QCOMPARE(l->cursor().shape(), Qt::PointingHandCursor);
                          // Emptied before each click, so the comparison also fails if one click
                          // opens a page twice.
                          m_opened.clear();
                          QTest::mouseClick(l, Qt::LeftButton);
                          QCOMPARE(m_opened, QStringList{link.page});
                          QVERIFY(fAbout->isVisible()); // the window stays open after a link
                      }
                      checked = true;
                  });
        // The key goes to the window with the keyboard, which is not the main window after a dialog closed.
        activate(m_main);
        QTest::keyClick(m_main, Qt::Key_F1);
        // Stays false when the window never came or a check inside failed, and then the second key
        // is not tried.
        QVERIFY(checked);
        QVERIFY(!fAbout); // destroyed when it closed
    }
}

// The button, the menu item and F2 must each open the page exactly once, so three equal entries
// are expected.
void TestUpdate::donateEverywhere()
{
    start("[General]\nServer=<server>\nupdate=0\n");
    const QString donate = m_http->address() + QStringLiteral("/pages/varno.html#donate");
    QTest::mouseClick(m_main->findChild<QPushButton *>(QStringLiteral("SpeedButtonDonate")), Qt::LeftButton);
    m_main->findChild<QAction *>(QStringLiteral("MenuItemDonate"))->trigger();
    activate(m_main);
    QTest::keyClick(m_main, Qt::Key_F2);
    QCOMPARE(m_opened, (QStringList{donate, donate, donate}));
}

// Written out instead of QTEST_MAIN, because the program can also be started as the child and the
// tests need a VarnoApplication.
int main(int argc, char **argv)
{
    if (argc > 1 && qstrcmp(argv[1], "--close-while-checking") == 0) {
        // The child of quitWhileChecking: the program's start and end, with a check under way.
        char *programArgv[] = {argv[0], nullptr};
        // Only the program's name is passed on, so the test's own argument is not taken for a file
        // or an option.
        VarnoApplication app(1, programArgv);
        setApplicationTitle(QStringLiteral("Varno"));
        // Declared after the application, so the windows are destroyed before it when main()
        // returns.
        VarnoWindows windows;
        windows.main()->show();
        // The delay lets the check send its request before the window closes; the parent waits for
        // that request.
        QTimer::singleShot(500, windows.main(), [&windows] { windows.main()->close(); });
        return QApplication::exec();
    }
    VarnoApplication app(argc, argv);
    setApplicationTitle(QStringLiteral("Varno"));
    TestUpdate test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_update.moc"
