// The one path helper: "~" made the home folder with one slash, $HOME only when it is absolute, the
// password database's home otherwise, and no home at all as nothing (never a path under "/"); joins.

#include "core/paths.h"

#include "testfiles.h"

#include <QTest>

#include <pwd.h>
#include <unistd.h>

namespace {
// The password database's home of the user running the test, as the helper should fall back on.
QByteArray passwordHome()
{
    // getpwuid() returns null for a user without an entry, and the entry belongs to the C library,
    // which may overwrite it on a later call, so the folder is copied out at once. Empty means no
    // home was found.
    const passwd *entry = ::getpwuid(::getuid());
    return entry && entry->pw_dir ? QByteArray(entry->pw_dir) : QByteArray();
}
} // namespace

// Qt Test runs each test slot once per row of the slot with the same name plus _data, and the rows
// carry both input and expected result.
class TestPaths : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void expandHome_data();
    void expandHome();
    void joined_data();
    void joined();
};

void TestPaths::expandHome_data()
{
    QTest::addColumn<QByteArray>("home"); // "<unset>": HOME not in the environment
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("expanded"); // "<pw>" the password database's home
    QTest::newRow("home below") << QByteArray("/home/u") << QByteArray("~/x") << QByteArray("/home/u/x");
    QTest::newRow("home itself") << QByteArray("/home/u") << QByteArray("~") << QByteArray("/home/u");
    QTest::newRow("home with a slash") << QByteArray("/home/u") << QByteArray("~/") << QByteArray("/home/u/");
    QTest::newRow("HOME with a trailing slash") << QByteArray("/home/u/") << QByteArray("~/Downloads")
                                                << QByteArray("/home/u/Downloads");
    // Every slash at the end goes, not just one: "/home/u//" gives "/home/u".
    QTest::newRow("HOME with trailing slashes, ~ alone") << QByteArray("/home/u//") << QByteArray("~")
                                                         << QByteArray("/home/u");
    // Here the slash is the whole of HOME: joining "/" and "/x" plainly would give "//x", which
    // the expected "/x" rules out.
    QTest::newRow("HOME is the root") << QByteArray("/") << QByteArray("~/x") << QByteArray("/x");
    QTest::newRow("HOME unset") << QByteArray("<unset>") << QByteArray("~/Downloads") << QByteArray("<pw>/Downloads");
    // Set but empty is a state of its own in the environment, yet it must give the same result as
    // unset.
    QTest::newRow("HOME empty") << QByteArray("") << QByteArray("~/Downloads") << QByteArray("<pw>/Downloads");
    QTest::newRow("HOME relative") << QByteArray("home/u") << QByteArray("~/Downloads")
                                   << QByteArray("<pw>/Downloads");
    // Only "~" alone or before a slash stands for the home; "~ann" comes back unchanged and is not
    // looked up.
    QTest::newRow("another user's home is left alone") << QByteArray("/home/u") << QByteArray("~ann/x")
                                                       << QByteArray("~ann/x");
    QTest::newRow("a ~ inside is a name") << QByteArray("/home/u") << QByteArray("/srv/~/x") << QByteArray("/srv/~/x");
    QTest::newRow("absolute stays") << QByteArray("/home/u") << QByteArray("/srv/x") << QByteArray("/srv/x");
    QTest::newRow("relative stays") << QByteArray("/home/u") << QByteArray("x/~") << QByteArray("x/~");
}

void TestPaths::expandHome()
{
    QFETCH(QByteArray, home);
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, expanded);
    // Must be constructed before HOME is changed below, while the variable still has its original
    // value.
    const TestFiles::SavedVariable savedHome("HOME");
    if (home == "<unset>")
        qunsetenv("HOME");
    else
        qputenv("HOME", home);
    if (expanded.contains("<pw>")) {
        const QByteArray pw = passwordHome();
        // With an empty, relative or root home the "<pw>" rows have no usable expected path, so
        // they are skipped instead of failing on such accounts.
        if (!pw.startsWith('/') || pw == "/")
            QSKIP("The user has no home folder of its own in the password database");
        // The rows write "<pw>/Downloads" with a slash of their own, so one at the end of the
        // entry is cut first: "/home/u/" becomes "/home/u/Downloads", without a double slash.
        expanded.replace("<pw>", pw.endsWith('/') ? pw.chopped(1) : pw);
    }

    // The :: is needed: inside the class the plain name finds the test slot, which takes no
    // argument.
    const std::optional<QByteArray> result = ::expandHome(path);
    // QVERIFY returns from the slot on failure, so the next line never dereferences an empty
    // optional.
    QVERIFY(result.has_value());
    QCOMPARE(*result, expanded);
}

void TestPaths::joined_data()
{
    QTest::addColumn<QByteArray>("folder");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("path");
    QTest::newRow("plain") << QByteArray("/a") << QByteArray("b") << QByteArray("/a/b");
    QTest::newRow("folder with a slash") << QByteArray("/a/") << QByteArray("b") << QByteArray("/a/b");
    QTest::newRow("the root") << QByteArray("/") << QByteArray("b") << QByteArray("/b");
    // Both parts bring a slash and one remains; a leading slash in the name does not make it
    // replace the folder.
    QTest::newRow("name with a slash") << QByteArray("/a/") << QByteArray("/b") << QByteArray("/a/b");
}

void TestPaths::joined()
{
    QFETCH(QByteArray, folder);
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, path);
    QCOMPARE(::joined(folder, name), path);
}

QTEST_GUILESS_MAIN(TestPaths)
#include "tst_paths.moc"
