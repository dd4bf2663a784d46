// The command line read into a request, in-process: which mode each argument list asks for, with which
// options and paths, and the exact message of each usage error. The programs's own runs of these modes
// are in tst_batch.

#include "cli/commandline.h"

#include <QTest>

using namespace std::chrono_literals;
using Mode = Request::Mode;

// Feeds argument lists to parseCommandLine() and checks the Request that comes back, one table row
// per list. Q_DECLARE_METATYPE lets a whole Request be a column, so a row can hold the expected
// result beside its arguments. The rows of requests_data() start from expect() and set what the
// options change; requests() then compares field by field and wants no error. The rows of
// usageErrors_data() hold just the message, and usageErrors() adds the mode and exit status that
// all of them share. Both tests also ask isCommandLineMode() about the same list, so it has to
// agree with the parser on every row.
Q_DECLARE_METATYPE(Request)

namespace {

// Fields not set here keep Request's own defaults, so a row also checks that options it does not
// give leave their fields alone. Watch folders go into watch.folders and not into paths:
// expect(Mode::Watch, {"in"}) leaves paths empty, and a parser that filled paths instead would
// fail the row.
Request expect(Mode mode, const QList<QByteArray> &paths = {})
{
    Request request;
    request.mode = mode;
    if (mode == Mode::Watch)
        request.watch.folders = paths;
    else
        request.paths = paths;
    return request;
}

} // namespace

// Qt Test runs the private slots as tests and pairs them by name: X_data() fills the table, then
// X() runs once for each row. A slot renamed without its _data partner loses its rows.
class TestCommandLine : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void requests_data();
    void requests();
    void usageErrors_data();
    void usageErrors();
};

void TestCommandLine::requests_data()
{
    // The values streamed into a row must come in the order and with the types of these columns,
    // and requests() fetches them by these names.
    QTest::addColumn<QList<QByteArray>>("arguments");
    QTest::addColumn<Request>("expected");

    // The window: no option at the start, so everything is a file.
    QTest::newRow("nothing") << QList<QByteArray>{} << expect(Mode::Window);
    QTest::newRow("files, -v and --help-all among them") << QList<QByteArray>{"a.pdf", "-v", "--help-all", "-"}
                                                         << expect(Mode::Window, {"a.pdf", "-v", "--help-all", "-"});
    QTest::newRow("an option after a file is a file")
        << QList<QByteArray>{"a.pdf", "--batch"} << expect(Mode::Window, {"a.pdf", "--batch"});
    // Just the first "--" is dropped. The one at the end comes after the options have ended, so it
    // stays as a path: three arguments give the two paths "--batch" and "--".
    QTest::newRow("a leading -- ends the options")
        << QList<QByteArray>{"--", "--batch", "--"} << expect(Mode::Window, {"--batch", "--"});
    // An unknown option at the start gives the window a file, not a usage error. The same kind of
    // typo after a real mode, as in "--batch --dryrun x", is refused in usageErrors_data().
    QTest::newRow("an option with a typo is a file to the window")
        << QList<QByteArray>{"--batchx", "a"} << expect(Mode::Window, {"--batchx", "a"});

    QTest::newRow("batch") << QList<QByteArray>{"--batch", "a.pdf", "b.txt"} << expect(Mode::Batch, {"a.pdf", "b.txt"});
    // The byte E9 followed by "." is not valid UTF-8. Decoding the argument to a QString and back
    // would replace it, and the path would no longer name the file on disk, so paths have to stay
    // QByteArray all the way.
    QTest::newRow("batch: bytes that are not UTF-8 stay as they are")
        << QList<QByteArray>{"--batch", "caf\xe9.pdf"} << expect(Mode::Batch, {"caf\xe9.pdf"});
    QTest::newRow("batch: a file named -x after --, then an option-like file")
        << QList<QByteArray>{"--batch", "--", "-x.pdf", "--undo"} << expect(Mode::Batch, {"-x.pdf", "--undo"});
    QTest::newRow("batch: a lone - is a file") << QList<QByteArray>{"--batch", "-"} << expect(Mode::Batch, {"-"});
    {
        // The list starts with an option that is not a mode, yet it must not fall to the window:
        // the mode may come after its own options.
        Request r = expect(Mode::Batch, {"a"});
        r.batch.dryRun = true;
        r.batch.onConflict = ConflictAnswer::Replace;
        QTest::newRow("batch: the mode after its options, dry run, replace")
            << QList<QByteArray>{"--dry-run", "--on-conflict=replace", "--batch", "a"} << r;
    }
    {
        Request r = expect(Mode::Batch, {"a"});
        r.batch.onConflict = ConflictAnswer::KeepBoth;
        QTest::newRow("batch: --on-conflict with its value apart")
            << QList<QByteArray>{"--batch", "--on-conflict", "keep-both", "a"} << r;
        // The row above has its own copy of r, so r can be changed and used again for the next
        // row.
        r.batch.onConflict = ConflictAnswer::Skip;
        QTest::newRow("batch: skip said") << QList<QByteArray>{"--batch", "--on-conflict=skip", "a"} << r;
    }
    {
        // No paths here, and still no error: a path list stands in for them. Without it, "--batch"
        // alone is a usage error.
        Request r = expect(Mode::Batch);
        r.fromFile = "list";
        QTest::newRow("batch: paths from a file only") << QList<QByteArray>{"--batch", "--from-file=list"} << r;
        r.fromFile = "-";
        // Stays set for the row after this one too, which also asks for NUL-ended paths, there
        // with --null.
        r.separator = '\0';
        QTest::newRow("batch: NUL-ended paths from standard input")
            << QList<QByteArray>{"--batch", "--from-file", "-", "-0"} << r;
        // "--null" comes twice in this row: first as the option, then as the value of --from-file,
        // which takes the next argument whatever it looks like. That leaves "a" as the one path.
        r.fromFile = "--null";
        r.paths = {"a"};
        QTest::newRow("batch: --null, and a list named like an option")
            << QList<QByteArray>{"--batch", "--null", "--from-file", "--null", "a"} << r;
    }

    QTest::newRow("undo") << QList<QByteArray>{"--undo"} << expect(Mode::Undo);
    {
        Request r = expect(Mode::Undo);
        r.batch.dryRun = true;
        r.batch.onConflict = ConflictAnswer::KeepBoth;
        QTest::newRow("undo: dry run, keep both")
            << QList<QByteArray>{"--undo", "--dry-run", "--on-conflict=keep-both"} << r;
    }

    {
        Request r = expect(Mode::Undo);
        // The id is passed on as text, with its "-2" suffix. It has to be joined with "=", since a
        // separate argument after --undo or --history counts as a path and is refused.
        r.runId = QStringLiteral("20261219-104233-2");
        r.batch.dryRun = true;
        QTest::newRow("undo: one run by its id, dry run")
            << QList<QByteArray>{"--undo=20261219-104233-2", "--dry-run"} << r;
    }
    QTest::newRow("history") << QList<QByteArray>{"--history"} << expect(Mode::History);
    {
        Request r = expect(Mode::History);
        r.runId = QStringLiteral("20261219-104233");
        QTest::newRow("history: one run's items") << QList<QByteArray>{"--history=20261219-104233"} << r;
    }
    QTest::newRow("where: by name") << QList<QByteArray>{"--where", "a.pdf"} << expect(Mode::Where, {"a.pdf"});
    QTest::newRow("where: its value joined, bytes as they are")
        << QList<QByteArray>{"--where=/x/caf\xe9.pdf"} << expect(Mode::Where, {"/x/caf\xe9.pdf"});
    QTest::newRow("where: a name starting with - after --")
        << QList<QByteArray>{"--where", "--", "-x.pdf"} << expect(Mode::Where, {"-x.pdf"});

    // Unlike --batch, --watch without paths is no error; watch.folders just stays empty.
    QTest::newRow("watch: the [Watch] folders") << QList<QByteArray>{"--watch"} << expect(Mode::Watch);
    {
        Request r = expect(Mode::Watch, {"in", "-x"});
        // The option is in seconds and may have a fraction, the field is a duration: 0.5 s is 500
        // ms, and the 3 in the row below is 3000 ms.
        r.watch.settle = 500ms;
        r.watch.existing = true;
        r.watch.onConflict = ConflictAnswer::KeepBoth;
        QTest::newRow("watch: every option, a folder after --")
            << QList<QByteArray>{"--watch", "--settle=0.5", "--existing", "--on-conflict=keep-both", "--", "in", "-x"}
            << r;
    }
    {
        Request r = expect(Mode::Watch, {"in"});
        r.watch.settle = 3000ms;
        QTest::newRow("watch: --settle with its value apart")
            << QList<QByteArray>{"--watch", "--settle", "3", "in"} << r;
    }

    // Help and the version go before everything else, even a mistake after them.
    QTest::newRow("help") << QList<QByteArray>{"--help"} << expect(Mode::Help);
    // Without --help this list would fail twice over, for two modes and for an unknown option.
    // Neither may show up in the error, which requests() wants empty.
    QTest::newRow("help among the batch options")
        << QList<QByteArray>{"--batch", "--help", "--undo", "--bogus"} << expect(Mode::Help);
    QTest::newRow("version") << QList<QByteArray>{"--version"} << expect(Mode::Version);
    QTest::newRow("version before a bad answer")
        << QList<QByteArray>{"--version", "--on-conflict=ask", "--batch"} << expect(Mode::Version);
}

void TestCommandLine::requests()
{
    QFETCH(QList<QByteArray>, arguments);
    QFETCH(Request, expected);
    const Request request = parseCommandLine(arguments);
    // Compared first because QCOMPARE leaves the test at the first difference: a list refused by
    // mistake then fails with the parser's own message instead of a bare mode mismatch.
    QCOMPARE(request.error, QString());
    QCOMPARE(request.mode, expected.mode);
    // False for the window and true for every other mode, help and version included.
    QCOMPARE(isCommandLineMode(arguments), expected.mode != Mode::Window);
    QCOMPARE(request.paths, expected.paths);
    QCOMPARE(request.runId, expected.runId);
    QCOMPARE(request.batch.dryRun, expected.batch.dryRun);
    QCOMPARE(request.batch.onConflict, expected.batch.onConflict);
    // Checked apart from the value, because value_or() on the next line makes an unset fromFile
    // look the same as one set to an empty name.
    QCOMPARE(request.fromFile.has_value(), expected.fromFile.has_value());
    QCOMPARE(request.fromFile.value_or(QByteArray()), expected.fromFile.value_or(QByteArray()));
    QCOMPARE(int(request.separator), int(expected.separator));
    QCOMPARE(request.watch.folders, expected.watch.folders);
    // -1 ms stands for "not given". It cannot hide a parsed value, since a negative --settle is a
    // usage error.
    QCOMPARE(request.watch.settle.value_or(-1ms).count(), expected.watch.settle.value_or(-1ms).count());
    QCOMPARE(request.watch.existing, expected.watch.existing);
    QCOMPARE(request.watch.onConflict, expected.watch.onConflict);
    if (request.mode == Mode::Help) {
        // The texts are looked for as plain substrings. "-0," has its comma so that it matches
        // where -0 is listed before another name, and the option that is missing is printed as the
        // failure message.
        for (const char *option : {"--batch", "--undo", "--history", "--where", "--watch", "--dry-run", "--on-conflict",
                                   "--from-file", "-0,",
                                   "--null", "--settle", "--existing", "--version", "[--] PATH..."})
            QVERIFY2(request.helpText.contains(QLatin1String(option)), option);
    }
}

void TestCommandLine::usageErrors_data()
{
    QTest::addColumn<QList<QByteArray>>("arguments");
    // Qt Test stores a string literal streamed into a row as a QString, so this column has to be
    // QString for the messages below.
    QTest::addColumn<QString>("error");

    QTest::newRow("batch without paths") << QList<QByteArray>{"--batch"} << "--batch needs the paths to move";
    QTest::newRow("batch without paths, after --")
        << QList<QByteArray>{"--batch", "--"} << "--batch needs the paths to move";
    QTest::newRow("a typo among the batch options")
        << QList<QByteArray>{"--batch", "--dryrun", "x"}
        << "unknown option \"--dryrun\" (a file whose name starts with \"-\" goes after \"--\")";
    QTest::newRow("a file starting with - without --")
        << QList<QByteArray>{"--undo", "-x.pdf"}
        << "unknown option \"-x.pdf\" (a file whose name starts with \"-\" goes after \"--\")";
    // This message has single quotes and a full stop, unlike those for bad values. The comparison
    // is exact, so both count.
    QTest::newRow("an option's value missing")
        << QList<QByteArray>{"--batch", "--on-conflict"} << "Missing value after '--on-conflict'.";
    QTest::newRow("--settle's value missing")
        << QList<QByteArray>{"--watch", "--settle"} << "Missing value after '--settle'.";

    QTest::newRow("batch and undo") << QList<QByteArray>{"--batch", "--undo", "x"}
                                    << "--batch, --undo, --watch, --history and --where go one at a time";
    // --batch has no paths here either, but the clash of modes is what gets reported, so it has to
    // be checked first.
    QTest::newRow("watch and batch") << QList<QByteArray>{"--watch", "--batch"}
                                     << "--batch, --undo, --watch, --history and --where go one at a time";
    QTest::newRow("no mode: dry run alone")
        << QList<QByteArray>{"--dry-run", "x"} << "--dry-run and --on-conflict go with --batch or --undo";
    QTest::newRow("no mode: -0 alone") << QList<QByteArray>{"-0"}
                                       << "--dry-run and --on-conflict go with --batch or --undo";

    QTest::newRow("bad answer") << QList<QByteArray>{"--batch", "--on-conflict=ask", "x"}
                                << "--on-conflict takes skip, keep-both or replace, not \"ask\"";
    QTest::newRow("answers are lower case") << QList<QByteArray>{"--batch", "--on-conflict=Skip", "x"}
                                            << "--on-conflict takes skip, keep-both or replace, not \"Skip\"";
    // "replace" is a valid answer for --batch. The check depends on the mode, and so does the list
    // of answers in the message.
    QTest::newRow("undo never replaces") << QList<QByteArray>{"--undo", "--on-conflict=replace"}
                                         << "--on-conflict takes skip or keep-both with --undo, not \"replace\"";

    QTest::newRow("settle with batch") << QList<QByteArray>{"--batch", "--settle=1", "a"}
                                       << "--settle and --existing go with --watch";
    QTest::newRow("existing with undo") << QList<QByteArray>{"--undo", "--existing"}
                                        << "--settle and --existing go with --watch";
    QTest::newRow("settle: words") << QList<QByteArray>{"--watch", "--settle=soon", "in"}
                                   << "--settle takes a number of seconds, not \"soon\"";
    // "-1" is taken as the value of --settle and refused as a number; it is not reported as an
    // unknown option.
    QTest::newRow("settle: negative") << QList<QByteArray>{"--watch", "--settle", "-1", "in"}
                                      << "--settle takes a number of seconds, not \"-1\"";
    // An empty value after "=" is a bad number, while "--settle" at the end of the list is a
    // missing value with its own message.
    QTest::newRow("settle: empty") << QList<QByteArray>{"--watch", "--settle="}
                                   << "--settle takes a number of seconds, not \"\"";

    // --on-conflict is not in this message because --watch accepts it.
    QTest::newRow("dry run with watch") << QList<QByteArray>{"--watch", "--dry-run", "in"}
                                        << "--dry-run and --from-file do not go with --watch";
    QTest::newRow("a path list with watch")
        << QList<QByteArray>{"--watch", "--from-file=list"} << "--dry-run and --from-file do not go with --watch";
    QTest::newRow("undo with paths") << QList<QByteArray>{"--undo", "--", "a"}
                                     << "--undo takes no paths: it undoes the last run";

    QTest::newRow("history and undo") << QList<QByteArray>{"--history", "--undo=20261219-104233"}
                                      << "--batch, --undo, --watch, --history and --where go one at a time";
    // --where does not take the next argument as its value the way --on-conflict does. Otherwise
    // "--batch" would be the path looked for, and there would be no clash.
    QTest::newRow("where and batch") << QList<QByteArray>{"--where", "--batch", "a"}
                                     << "--batch, --undo, --watch, --history and --where go one at a time";
    // An empty id must not be read as a plain --undo. A script that passes --undo=$ID with ID
    // unset would then undo the last run.
    QTest::newRow("undo: an empty id") << QList<QByteArray>{"--undo="}
                                       << "--undo= needs the id of a run, as --history lists them";
    QTest::newRow("history: an empty id") << QList<QByteArray>{"--history="}
                                          << "--history= needs the id of a run, as --history lists them";
    QTest::newRow("history: an id as a path") << QList<QByteArray>{"--history", "20261219-104233"}
                                              << "--history takes no paths (the items of a run: --history=ID)";
    QTest::newRow("history with a dry run") << QList<QByteArray>{"--dry-run", "--history"}
                                            << "--history takes no other options";
    QTest::newRow("where with an answer") << QList<QByteArray>{"--where", "--on-conflict=skip", "a"}
                                          << "--where takes no other options";
    QTest::newRow("where without a path") << QList<QByteArray>{"--where"}
                                          << "--where takes one path: the file's old path or its name";
    // A path joined with "=" and one given apart are counted together, so this makes two.
    QTest::newRow("where with two paths") << QList<QByteArray>{"--where=a", "b"}
                                          << "--where takes one path: the file's old path or its name";
    // One path is given, but an empty one is refused like none at all.
    QTest::newRow("where with an empty path") << QList<QByteArray>{"--where", "--", ""}
                                              << "--where takes one path: the file's old path or its name";
    QTest::newRow("where: a name starting with - without --")
        << QList<QByteArray>{"--where", "-x.pdf"}
        << "unknown option \"-x.pdf\" (a file whose name starts with \"-\" goes after \"--\")";
    QTest::newRow("-0 without a path list") << QList<QByteArray>{"--batch", "-0", "x"} << "-0 goes with --from-file";
}

void TestCommandLine::usageErrors()
{
    QFETCH(QList<QByteArray>, arguments);
    QFETCH(QString, error);
    const Request request = parseCommandLine(arguments);
    QCOMPARE(request.mode, Mode::UsageError);
    QCOMPARE(request.error, error);
    // The status is the same for every usage error, so it is checked here and has no column.
    QCOMPARE(request.exitStatus, 2);
    // A faulty command line still counts as one. If this were false, the arguments would be taken
    // for files to open in the window and the message would be lost.
    QVERIFY(isCommandLineMode(arguments));
}

// Runs the tests under a QCoreApplication, so no display is needed. The .moc include after it is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
