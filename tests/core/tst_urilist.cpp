// Reading the text/uri-list of a drop: local paths only, byte for byte, in order.

#include "core/urilist.h"

#include <QTest>

class TestUriList : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void paths_data();
    void paths();
};

void TestUriList::paths_data()
{
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<QList<QByteArray>>("paths");
    using L = QList<QByteArray>;
    // The names run against the alphabet, so a result that had been sorted would fail.
    QTest::newRow("several, in order") << QByteArray("file:///b/2.txt\r\nfile:///a/1.txt\r\n")
                                       << L{"/b/2.txt", "/a/1.txt"};
    QTest::newRow("LF only, no final end") << QByteArray("file:///a\nfile:///b") << L{"/a", "/b"};
    // %E9 alone is not valid UTF-8, so a detour through QString could lose it; the expected value
    // holds the raw byte.
    QTest::newRow("escapes decoded to bytes")
        << QByteArray("file:///x/a%20b%23c.pdf\r\nfile:///x/caf%E9\r\n") << L{"/x/a b#c.pdf", "/x/caf\xE9"};
    QTest::newRow("UTF-8 name") << QByteArray("file:///r%C3%A9sum%C3%A9.doc") << L{"/r\xC3\xA9sum\xC3\xA9.doc"};
    // An empty host, localhost and the host name given by paths() count as this machine; the entry
    // for OTHER is dropped.
    QTest::newRow("hosts") << QByteArray("file://localhost/l\r\nfile://thishost/t\r\nfile://OTHER/o\r\n")
                           << L{"/l", "/t"};
    QTest::newRow("short form") << QByteArray("file:/short") << L{"/short"};
    QTest::newRow("comments, blanks, other schemes")
        << QByteArray("# from a file manager\r\n\r\n  \r\nhttp://example.com/a.pdf\r\nsmb://nas/x\r\nfile:///ok\r\n")
        << L{"/ok"};
    // A bare # ends the path, while the escaped %23 in the row above stays part of the name.
    QTest::newRow("fragment dropped") << QByteArray("file:///a.txt#frag") << L{"/a.txt"};
    QTest::newRow("relative or empty") << QByteArray("file:relative\r\nfile://\r\nfile:\r\n") << L{};
    // Only the bad entry is dropped, not the whole list: /c still comes through.
    QTest::newRow("embedded NUL refused") << QByteArray("file:///a%00b\r\nfile:///c") << L{"/c"};
    QTest::newRow("scheme case") << QByteArray("FILE:///Up") << L{"/Up"};
    QTest::newRow("folder with trailing slash")
        << QByteArray("file:///home/ann/Downloads/") << L{"/home/ann/Downloads/"};
}

void TestUriList::paths()
{
    QFETCH(QByteArray, list);
    // The host name is passed in, so the result does not depend on the machine running the test.
    // QTEST compares with the row's "paths" column.
    QTEST(localPathsFromUriList(list, "thishost"), "paths");
}

QTEST_GUILESS_MAIN(TestUriList)
#include "tst_urilist.moc"
