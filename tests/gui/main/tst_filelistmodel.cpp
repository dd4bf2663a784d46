// The file list's model on its own: rows appended one by one and in batches, the rule cells and the
// state written in place and announced, rows removed, and the columns replaced by a set of another
// size. QAbstractItemModelTester watches every change for a model that breaks its own contract.

#include "gui/main/filelistmodel.h"
#include "core/store/defaultsession.h"
#include "core/textbytes.h"

#include <QAbstractItemModelTester>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

// Reads the captions through index() and data(), as a view does, so the result holds only rows the
// model has announced. Rows still gathered in an open batch are not in rowCount() and do not
// appear here.
QStringList captions(const FileListModel &model)
{
    QStringList out;
    for (int i = 0; i < model.rowCount(); ++i)
        out.append(model.index(i, FileListModel::ColumnOrigin).data().toString());
    return out;
}

// Only the caption is set and everything else in a Column keeps its default. A test that needs
// another alignment sets it on the result, as setColumns() does with the last column.
QList<FileListModel::Column> columnsNamed(const QStringList &names)
{
    QList<FileListModel::Column> columns;
    for (const QString &name : names) {
        FileListModel::Column c;
        c.caption = name;
        columns.append(c);
    }
    return columns;
}

// The rows and columns of the signal's two indexes, "row,column-row,column".
QString span(const QList<QVariant> &arguments)
{
    // The arguments are those a QSignalSpy recorded for dataChanged: the top left index first, the
    // bottom right one second. A change of rows 1 to 2 in columns 1 to 2 gives "1,1-2,2".
    const QModelIndex from = arguments.at(0).toModelIndex();
    const QModelIndex to = arguments.at(1).toModelIndex();
    return QStringLiteral("%1,%2-%3,%4").arg(from.row()).arg(from.column()).arg(to.row()).arg(to.column());
}

} // namespace

// Qt Test runs init() before and cleanup() after each data row of each test, so no rows, columns
// or open batches carry over from one to the next. A slot ending in _data fills the table which
// the slot of the same name without the ending reads with QFETCH. Most tests change the model,
// then compare both the stored rows and the signals a QSignalSpy caught, since a view depends on
// the two agreeing.
class TestFileListModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void appendInBatches_data();
    void appendInBatches();
    void removeWhileGathering();
    void appendMadeRows_data();
    void appendMadeRows();
    void rowDetails_data();
    void rowDetails();
    void cells();
    void assignAndAnnounce_data();
    void assignAndAnnounce();
    void setState();
    void heldChanges_data();
    void heldChanges();
    void hintsAndStateWords_data();
    void hintsAndStateWords();
    void removeRows_data();
    void removeRows();
    void setColumns_data();
    void setColumns();

private:
    void appendNumbered(int count);

    std::unique_ptr<FileListModel> m_model;
    // Watches m_model through a plain pointer and does not own it. Declared after the model, it is
    // also destroyed before it if cleanup() has not run.
    std::unique_ptr<QAbstractItemModelTester> m_tester;
};

void TestFileListModel::init()
{
    m_model = std::make_unique<FileListModel>();
    // The QtTest mode turns a broken model contract into a failure of the running test. It checks
    // on the model's own signals, so a test can fail here without any of its own comparisons being
    // wrong.
    m_tester = std::make_unique<QAbstractItemModelTester>(m_model.get(),
                                                          QAbstractItemModelTester::FailureReportingMode::QtTest);
}

void TestFileListModel::cleanup()
{
    // The tester goes first, so that it never watches a model that is already destroyed.
    m_tester.reset();
    m_model.reset();
}

// Paths go on from the current size: a call with 3 and then one with 2 append "/f/0" to "/f/2",
// then "/f/3" and "/f/4". The start is read once before the loop, so the numbers stay right inside
// a batch too, where the size is not relied on to grow. After a removal the numbers would start
// lower and could repeat a path still in the list.
void TestFileListModel::appendNumbered(int count)
{
    const int first = m_model->size();
    for (int i = first; i < first + count; ++i)
        m_model->appendPath("/f/" + QByteArray::number(i));
}

void TestFileListModel::appendInBatches_data()
{
    QTest::addColumn<int>("before");    // rows appended one by one first
    QTest::addColumn<int>("depth");     // batches open around the appends (0: none)
    QTest::addColumn<int>("inBatch");   // rows appended inside
    QTest::addColumn<int>("strayEnds"); // endBatch() calls before any beginBatch()
    QTest::newRow("one by one") << 0 << 0 << 3 << 0;
    QTest::newRow("one batch") << 0 << 1 << 5 << 0;
    QTest::newRow("batch after rows") << 4 << 1 << 3 << 0;
    // With a depth of 3 the two inner ends must leave the count at 2. The third inserts rows 2 to
    // 5 in one go.
    QTest::newRow("nested: one insertion at the outer end") << 2 << 3 << 4 << 0;
    QTest::newRow("empty batch inserts nothing") << 2 << 1 << 0 << 0;
    // If the two stray ends were counted, the depth would stand at -2 and one beginBatch() would
    // bring it only to -1, so the rows that follow would not be gathered.
    QTest::newRow("a stray end does not close a later batch") << 1 << 1 << 3 << 2;
    QTest::newRow("large batch") << 0 << 1 << 20000 << 0;
}

// Opens the batches, appends, then closes them one at a time and checks that nothing shows before
// the last end. The same body serves the case without a batch, where each append is an insertion
// of its own.
void TestFileListModel::appendInBatches()
{
    QFETCH(int, before);
    QFETCH(int, depth);
    QFETCH(int, inBatch);
    QFETCH(int, strayEnds);
    appendNumbered(before);
    for (int i = 0; i < strayEnds; ++i)
        m_model->endBatch();
    // Created after the first rows are in, so it counts only the insertions of the part under
    // test.
    QSignalSpy inserted(m_model.get(), &QAbstractItemModel::rowsInserted);
    for (int i = 0; i < depth; ++i)
        m_model->beginBatch();
    appendNumbered(inBatch);
    // Starts at 1 to leave the outermost batch open. At depth 1 the loop does not run and the
    // block below closes the only batch.
    for (int i = 1; i < depth; ++i) {
        m_model->endBatch();
        QCOMPARE(m_model->rowCount(), before); // still gathered
    }
    if (depth > 0) {
        QCOMPARE(m_model->rowCount(), before);
        QCOMPARE(inserted.count(), 0);
        m_model->endBatch();
    }

    QCOMPARE(m_model->rowCount(), before + inBatch);
    if (depth == 0) {
        QCOMPARE(inserted.count(), inBatch);
    } else if (inBatch == 0) {
        QCOMPARE(inserted.count(), 0);
    } else {
        QCOMPARE(inserted.count(), 1);
        // rowsInserted carries the parent, the first row and the last row, and the last is
        // included. Four rows there and three gathered give 4 and 6, hence the -1 on the next
        // line.
        QCOMPARE(inserted.first().at(1).toInt(), before);
        QCOMPARE(inserted.first().at(2).toInt(), before + inBatch - 1);
    }
    // In the order given, pending, without a rule.
    for (int i = 0; i < m_model->size(); ++i) {
        QCOMPARE(m_model->row(i).path, "/f/" + QByteArray::number(i));
        QCOMPARE(m_model->row(i).state, int(FileListModel::Pending));
        QVERIFY(m_model->row(i).moveTo.isEmpty() && m_model->row(i).ruleNumber.isEmpty());
    }
    // A batch afterwards still gathers: the depth came back to 0, not below.
    m_model->beginBatch();
    // One row is enough to tell the cases apart: with a depth below 0 it would be inserted at once
    // and the count would already be one higher.
    m_model->appendPath("/after");
    QCOMPARE(m_model->rowCount(), before + inBatch);
    m_model->endBatch();
    QCOMPARE(m_model->rowCount(), before + inBatch + 1);
}

// The gathered rows wait behind the inserted ones: a row removed meanwhile moves the insertion up.
void TestFileListModel::removeWhileGathering()
{
    appendNumbered(3);
    QSignalSpy inserted(m_model.get(), &QAbstractItemModel::rowsInserted);
    m_model->beginBatch(2);
    appendNumbered(2);
    // A removal takes effect at once even while a batch is open: of the 3 inserted rows 2 are
    // left, and the 2 gathered ones are still not counted.
    QVERIFY(m_model->removeRows(0, 1));
    QCOMPARE(m_model->rowCount(), 2);
    m_model->endBatch();
    QCOMPARE(inserted.count(), 1);
    // The batch was opened with 3 rows in the list, yet the insertion must start at 2. A position
    // remembered from beginBatch() would point past the end, so it has to be worked out when the
    // rows go in.
    QCOMPARE(inserted.first().at(1).toInt(), 2);
    QCOMPARE(inserted.first().at(2).toInt(), 3);
    // The inner parentheses keep the commas of the braced list from being taken as separators
    // between the macro's arguments.
    QCOMPARE(captions(*m_model), (QStringList{"/f/1", "/f/2", "/f/3", "/f/4"}));
}

// Rows made apart (the command line's, on a worker thread) come in as they are, in one insertion after
// the rows there; rules that no longer hold can be taken from them first.
void TestFileListModel::appendMadeRows_data()
{
    QTest::addColumn<int>("before");
    QTest::addColumn<bool>("cleared");
    QTest::newRow("into an empty list") << 0 << false;
    QTest::newRow("after rows") << 2 << false;
    QTest::newRow("rules taken off first") << 2 << true;
}

void TestFileListModel::appendMadeRows()
{
    QFETCH(int, before);
    QFETCH(bool, cleared);
    appendNumbered(before);
    // rowsFor() and clearRules() are called on the class, without a model, so rows can be prepared
    // before any model is touched. Only the first of the two gets a rule, which lets the end of
    // the test check that the second stays without one.
    std::vector<FileListModel::Row> rows = FileListModel::rowsFor({"/m/a.pdf", "/m/b.txt"});
    rows[0].moveTo = QStringLiteral("/p");
    rows[0].ruleNumber = QStringLiteral("1");
    if (cleared)
        FileListModel::clearRules(rows);
    QSignalSpy inserted(m_model.get(), &QAbstractItemModel::rowsInserted);
    // The vector is handed over and must not be read afterwards, so the checks below go through
    // the model alone.
    m_model->appendRows(std::move(rows));
    QCOMPARE(inserted.count(), 1);
    QCOMPARE(inserted.first().at(1).toInt(), before);
    QCOMPARE(inserted.first().at(2).toInt(), before + 1);
    // The rows numbered before the insertion are skipped by mid(), leaving the two that came in,
    // in their order.
    QCOMPARE(captions(*m_model).mid(before), (QStringList{"/m/a.pdf", "/m/b.txt"}));
    QCOMPARE(m_model->index(before, FileListModel::ColumnMoveTo).data().toString(),
             cleared ? QString() : QStringLiteral("/p"));
    QCOMPARE(m_model->index(before, FileListModel::ColumnRule).data().toString(),
             cleared ? QString() : QStringLiteral("1"));
    QVERIFY(m_model->row(before + 1).moveTo.isEmpty());
}

// What few rows have (a new name, a problem, a reason, how a row was done) follows the row through
// assignments and states, and stays with it when rows before it go.
void TestFileListModel::rowDetails_data()
{
    // The text is split at each colon, so a state step needs both colons even without a reason:
    // "state:0:" gives an empty third part, where "state:0" would give none to read. The state is
    // the enum's raw number, so reordering the enum would change what these steps test. A text may
    // not hold a colon itself.
    QTest::addColumn<QStringList>("steps"); // problem:TEXT, assign:NAME, state:STATE:REASON, doneAs:TEXT
    QTest::addColumn<QStringList>("expected"); // newName, problem, reason, doneAs
    QTest::newRow("nothing") << QStringList{} << QStringList{"", "", "", ""};
    QTest::newRow("a new name") << QStringList{"assign:n.pdf"} << QStringList{"n.pdf", "", "", ""};
    QTest::newRow("a problem, then a folder: the problem goes")
        << QStringList{"problem:bad", "assign:n.pdf"} << QStringList{"n.pdf", "", "", ""};
    QTest::newRow("a new name, then a problem: the name goes")
        << QStringList{"assign:n.pdf", "problem:bad"} << QStringList{"", "bad", "", ""};
    QTest::newRow("failed with a reason") << QStringList{"state:1:gone"} << QStringList{"", "", "gone", ""};
    QTest::newRow("moved drops the reason") << QStringList{"state:1:gone", "state:0:"}
                                            << QStringList{"", "", "", ""};
    QTest::newRow("moved drops no reason given to it") << QStringList{"state:0:ignored"}
                                                       << QStringList{"", "", "", ""};
    // The new name comes from the assignment and outlives both states. The text "copied" belongs
    // to the first state and goes when state 2 is set, which brings the reason "taken" instead.
    QTest::newRow("done as, then a new state drops it")
        << QStringList{"assign:n.pdf", "state:0:", "doneAs:copied", "state:2:taken"}
        << QStringList{"n.pdf", "", "taken", ""};
    QTest::newRow("done as kept") << QStringList{"state:0:", "doneAs:copied"} << QStringList{"", "", "", "copied"};
}

// Plays the steps on rows 0 and 1 of three, then removes row 0. What was row 1 must arrive at row
// 0 with its details, and what was row 2, now row 1, must not have picked up any of them.
void TestFileListModel::rowDetails()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, expected);
    appendNumbered(3);
    // The first row gets the same, so that removing it moves the second over it.
    for (int row : {0, 1}) {
        // as_const keeps the loop from detaching the shared list, which would copy it.
        for (const QString &step : std::as_const(steps)) {
            const QStringList part = step.split(QLatin1Char(':'));
            if (part[0] == QLatin1String("problem"))
                m_model->assignProblem(row, part[1]);
            else if (part[0] == QLatin1String("assign"))
                m_model->assign(row, QStringLiteral("/dest"), QStringLiteral("1"), part[1]);
            else if (part[0] == QLatin1String("state"))
                m_model->setState(row, FileListModel::State(part[1].toInt()), part[2]);
            else
                m_model->setDoneAs(row, part[1]);
        }
    }
    QVERIFY(m_model->removeRows(0, 1));
    // Taken only after the removal, since removing a row can move the others in memory and leave
    // an earlier reference pointing at the wrong one.
    const FileListModel::Row &row = m_model->row(0);
    QCOMPARE(row.path, QByteArray("/f/1"));
    QCOMPARE((QStringList{row.newName(), row.problem(), row.reason(), row.doneAs()}), expected);
    // The row after has none of it.
    const FileListModel::Row &other = m_model->row(1);
    QVERIFY(other.newName().isEmpty() && other.problem().isEmpty() && other.reason().isEmpty() &&
            other.doneAs().isEmpty());
}

// What a row shows in each column and role.
void TestFileListModel::cells()
{
    // A lone byte e9 followed by a dot is not valid UTF-8. A plain conversion would put a
    // replacement character there and the file could no longer be found by its caption, so the
    // text must turn back into the very same bytes.
    const QByteArray notUtf8("/tmp/caf\xe9.txt");
    m_model->appendPath(notUtf8);
    m_model->assign(0, QStringLiteral("/dest"), QStringLiteral("7"));
    m_model->rowsChanged(0, 0);
    const QModelIndex origin = m_model->index(0, FileListModel::ColumnOrigin);
    const QModelIndex moveTo = m_model->index(0, FileListModel::ColumnMoveTo);
    const QModelIndex rule = m_model->index(0, FileListModel::ColumnRule);
    QCOMPARE(origin.data().toString(), bytesToText(notUtf8));
    QCOMPARE(textToBytes(origin.data().toString()), notUtf8); // the caption loses no byte
    QCOMPARE(origin.data(Qt::AccessibleTextRole).toString(), origin.data().toString());
    QCOMPARE(moveTo.data().toString(), QStringLiteral("/dest"));
    QCOMPARE(rule.data().toString(), QStringLiteral("7"));
    QCOMPARE(rule.data(Qt::TextAlignmentRole).toInt(), int(Qt::AlignHCenter | Qt::AlignVCenter));
    QCOMPARE(origin.data(Qt::TextAlignmentRole).toInt(), int(Qt::AlignLeft | Qt::AlignVCenter));
    QVERIFY(!moveTo.data(Qt::DecorationRole).isValid()); // only the first column has a picture
    QCOMPARE(m_model->headerData(FileListModel::ColumnRule, Qt::Horizontal).toString(), QStringLiteral("Rule #"));
    QCOMPARE(m_model->headerData(FileListModel::ColumnRule, Qt::Horizontal, Qt::TextAlignmentRole).toInt(),
             int(Qt::AlignHCenter | Qt::AlignVCenter));
    // Rows have no header of their own, and section 3 is one past the last of the three columns,
    // so both answers must be invalid rather than an empty text.
    QVERIFY(!m_model->headerData(0, Qt::Vertical).isValid());
    QVERIFY(!m_model->headerData(3, Qt::Horizontal).isValid());
    // An exact comparison, so adding a flag such as editing or dragging fails here until it is
    // added on purpose.
    QCOMPARE(m_model->flags(origin), Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren);
    // Out of range: nothing (and the model's own index check says so), never a crash.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("is not valid")));
    // With a single row, index(1, 0) is already an invalid index, and its data() answers without
    // asking the model. The next line passes an invalid index to the model directly, which is what
    // brings its own check into play. The test fails if the warning expected above never comes.
    QVERIFY(!m_model->index(1, 0).data().isValid());
    QVERIFY(!m_model->data(QModelIndex(), Qt::DisplayRole).isValid());
}

void TestFileListModel::assignAndAnnounce_data()
{
    QTest::addColumn<int>("columns");
    QTest::addColumn<QString>("announced"); // the dataChanged span, or "none"
    QTest::newRow("design columns: Move to and Rule #") << 3 << "1,1-2,2";
    QTest::newRow("more columns: still only those two") << 5 << "1,1-2,2";
    QTest::newRow("two columns: Move to") << 2 << "1,1-2,1";
    // The span normally starts at column 1. With one column that index does not exist, so the
    // change is told on column 0.
    QTest::newRow("one column") << 1 << "1,0-2,0";
    QTest::newRow("no columns: nothing to announce") << 0 << "none";
}

// Replaces the columns first, writes two rows, and then announces them with one rowsChanged()
// call. Whoever calls assign() has to make that call, or views go on showing the old text.
void TestFileListModel::assignAndAnnounce()
{
    QFETCH(int, columns);
    QFETCH(QString, announced);
    appendNumbered(4);
    QStringList names;
    for (int i = 0; i < columns; ++i)
        names.append(QString::number(i));
    m_model->setColumns(columnsNamed(names));
    // Set up after setColumns(), whose own signals must not count.
    QSignalSpy changed(m_model.get(), &QAbstractItemModel::dataChanged);
    m_model->assign(1, QStringLiteral("/a"), QStringLiteral("1"));
    m_model->assign(2, QStringLiteral("/b"), QStringLiteral("2"));
    QCOMPARE(changed.count(), 0); // written in place, announced together
    m_model->rowsChanged(1, 2);
    QCOMPARE(changed.isEmpty() ? QStringLiteral("none") : span(changed.first()), announced);
    // Only the text is named as changed, so views need not ask again for pictures or hints.
    if (!changed.isEmpty())
        QCOMPARE(changed.first().at(2).value<QList<int>>(), QList<int>{Qt::DisplayRole});
    // The values are kept in the row whatever columns are there, even none, so columns that come
    // back later can show them.
    QCOMPARE(m_model->row(2).moveTo, QStringLiteral("/b"));
    QCOMPARE(m_model->row(2).ruleNumber, QStringLiteral("2"));
    // An empty range announces nothing.
    changed.clear();
    m_model->rowsChanged(2, 1);
    QCOMPARE(changed.count(), 0);
}

// Unlike assign(), setState() announces by itself, one signal for each call, because no changes
// are being held here.
void TestFileListModel::setState()
{
    appendNumbered(3);
    QSignalSpy changed(m_model.get(), &QAbstractItemModel::dataChanged);
    m_model->setState(1, FileListModel::Moved);
    m_model->setState(2, FileListModel::Failed);
    QCOMPARE(changed.count(), 2);
    // The picture, and the hints and state words of the two path cells.
    QCOMPARE(span(changed.at(0)), QStringLiteral("1,0-1,1"));
    QCOMPARE(changed.at(0).at(2).value<QList<int>>(),
             (QList<int>{Qt::DecorationRole, Qt::ToolTipRole, Qt::AccessibleDescriptionRole}));
    // QIcon has no comparison of its own. Copies of one icon share a cache key, while icons built
    // separately get different ones, so the comparisons below hold only as long as stateIcon()
    // hands out the same icon each time.
    const auto picture = [this](int row) {
        return m_model->index(row, FileListModel::ColumnOrigin).data(Qt::DecorationRole).value<QIcon>().cacheKey();
    };
    QCOMPARE(picture(1), FileListModel::stateIcon(FileListModel::Moved).cacheKey());
    QCOMPARE(picture(2), FileListModel::stateIcon(FileListModel::Failed).cacheKey());
    QVERIFY(picture(1) != picture(2));
    QVERIFY(picture(0) != picture(1) && picture(0) != picture(2)); // pending: the file's own icon
    QCOMPARE(m_model->row(1).state, int(FileListModel::Moved));
    // Going back to pending has to bring the file's picture back, not just drop the moved one. Row
    // 0 was never touched and serves as the measure.
    m_model->setState(1, FileListModel::Pending);
    QCOMPARE(picture(1), picture(0));

    // Without columns there is no cell to announce; the state is kept all the same.
    m_model->setColumns({});
    changed.clear();
    m_model->setState(0, FileListModel::Failed);
    QCOMPARE(changed.count(), 0);
    QCOMPARE(m_model->row(0).state, int(FileListModel::Failed));
}

void TestFileListModel::heldChanges_data()
{
    // What is done while held (-1: a state for that row, -2: a done-as text for row 4, -3: rows 0-1
    // removed, -4: tellHeldChanges(), -5: releaseChanges()), and the spans told, in order.
    QTest::addColumn<QList<int>>("steps");
    QTest::addColumn<QStringList>("told");
    QTest::newRow("nothing changed") << QList<int>{-4, -5} << QStringList{};
    // Held changes are kept as one range from the lowest row to the highest, not as a list. Rows
    // 5, 2 and 3 become 2 to 5, with the unchanged row 4 inside it.
    QTest::newRow("one range at the telling") << QList<int>{5, 2, 3, -4, -5} << QStringList{"2,0-5,1"};
    // The first telling empties the range, so the second has nothing to say. Row 8 then starts a
    // new range and does not stretch the old one to 6 to 8.
    QTest::newRow("told once, then the rest at the release")
        << QList<int>{6, -4, -4, 8, -5} << QStringList{"6,0-6,1", "8,0-8,1"};
    QTest::newRow("a done-as text is held too") << QList<int>{-2, -5} << QStringList{"4,0-4,1"};
    // A removal tells the held rows by the numbers they had, before they move up.
    QTest::newRow("rows removed meanwhile") << QList<int>{7, 9, -3, 2, -5} << QStringList{"7,0-9,1", "2,0-2,1"};
}

// Runs the steps between holdChanges() and releaseChanges() and gathers each span as it is told.
// Each list of steps ends with -5, because the last check needs the changes released.
void TestFileListModel::heldChanges()
{
    QFETCH(QList<int>, steps);
    QFETCH(QStringList, told);
    appendNumbered(10);
    QStringList spans;
    QList<bool> movedWhenTold;
    // A slot runs at the moment of the signal, so it can look at the rows as a view would then. A
    // QSignalSpy would only show the spans afterwards, when a removal may already have moved the
    // rows.
    connect(m_model.get(), &QAbstractItemModel::dataChanged, this, [&](const QModelIndex &from, const QModelIndex &to) {
        spans.append(QStringLiteral("%1,%2-%3,%4").arg(from.row()).arg(from.column()).arg(to.row()).arg(to.column()));
        // Each row told shows its new state by then.
        for (int row = from.row(); row <= to.row(); ++row)
            movedWhenTold.append(m_model->row(row).state == FileListModel::Moved);
    });
    m_model->holdChanges();
    for (const int step : steps) {
        if (step >= 0)
            m_model->setState(step, FileListModel::Moved);
        else if (step == -2) {
            // The state and the text both touch row 4, and the two must come out as a single span.
            m_model->setState(4, FileListModel::Moved);
            m_model->setDoneAs(4, QStringLiteral("copied"));
        } else if (step == -3)
            QVERIFY(m_model->removeRows(0, 2));
        else if (step == -4)
            m_model->tellHeldChanges();
        else
            m_model->releaseChanges();
    }
    QCOMPARE(spans, told);
    // Rows between the changed ones are in the range unchanged; the changed ones are moved.
    QVERIFY(movedWhenTold.isEmpty() || movedWhenTold.first());
    // Released: each change is told at once again.
    spans.clear();
    // If the hold were still in force, this would add no span.
    m_model->setState(0, FileListModel::Failed);
    QCOMPARE(spans, QStringList{QStringLiteral("0,0-0,1")});
}

void TestFileListModel::hintsAndStateWords_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("moveTo");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("originHint");
    QTest::addColumn<QString>("moveToHint");
    QTest::addColumn<QString>("description");
    // A value streamed into a test row must have exactly the type of its column, so the enum
    // values are turned into int here.
    const int pending = FileListModel::Pending;
    const int moved = FileListModel::Moved;
    const int failed = FileListModel::Failed;
    QTest::newRow("pending") << pending << "/dest"
                             << ""
                             << "/in/a.pdf"
                             << "/dest"
                             << "pending";
    QTest::newRow("pending without a rule") << pending << ""
                                            << ""
                                            << "/in/a.pdf"
                                            << ""
                                            << "pending";
    QTest::newRow("moved") << moved << "/dest"
                           << ""
                           << "/in/a.pdf"
                           << "/dest"
                           << "moved";
    // A reason given with another state is not kept.
    QTest::newRow("moved, reason dropped") << moved << "/dest"
                                           << "x"
                                           << "/in/a.pdf"
                                           << "/dest"
                                           << "moved";
    // With no folder the Move to hint is the reason alone, without an empty line before it, while
    // the origin hint still starts with the path.
    QTest::newRow("no rule") << failed << ""
                             << "no matching rule"
                             << "/in/a.pdf\nno matching rule"
                             << "no matching rule"
                             << "failed, no matching rule";
    QTest::newRow("skipped") << failed << "/dest"
                             << "skipped: \"a.pdf\" already exists"
                             << "/in/a.pdf\nskipped: \"a.pdf\" already exists"
                             << "/dest\nskipped: \"a.pdf\" already exists"
                             << "failed, skipped: \"a.pdf\" already exists";
    // Here the model puts the word "skipped" before the reason itself: with a colon in the hints,
    // with a comma in the description. In the row above, the word is part of the reason and the
    // state is failed.
    QTest::newRow("skipped by an answer") << int(FileListModel::Skipped) << "/dest"
                                          << "\"a.pdf\" is already in \"/dest\""
                                          << "/in/a.pdf\nskipped: \"a.pdf\" is already in \"/dest\""
                                          << "/dest\nskipped: \"a.pdf\" is already in \"/dest\""
                                          << "skipped, \"a.pdf\" is already in \"/dest\"";
    // Without a reason the hints still say "cancelled", whereas a plain failure below leaves them
    // at the path and the folder.
    QTest::newRow("copy cancelled") << int(FileListModel::Cancelled) << "/dest"
                                    << ""
                                    << "/in/a.pdf\ncancelled"
                                    << "/dest\ncancelled"
                                    << "cancelled";
    QTest::newRow("failed without a reason") << failed << "/dest"
                                             << ""
                                             << "/in/a.pdf"
                                             << "/dest"
                                             << "failed";
}

// What a row tells beyond its cells: the whole path and folder and a failed row's reason on hover, and
// its state in words for a screen reader, on the first cell.
void TestFileListModel::hintsAndStateWords()
{
    QFETCH(int, state);
    QFETCH(QString, moveTo);
    QFETCH(QString, reason);
    QFETCH(QString, originHint);
    QFETCH(QString, moveToHint);
    QFETCH(QString, description);
    m_model->appendPath("/in/a.pdf");
    // A row without a folder has no rule number either, so the two are left empty together.
    m_model->assign(0, moveTo, moveTo.isEmpty() ? QString() : QStringLiteral("1"));
    m_model->setState(0, FileListModel::State(state), reason);
    const auto data = [this](int column, int role) { return m_model->index(0, column).data(role); };
    QCOMPARE(data(FileListModel::ColumnOrigin, Qt::ToolTipRole).toString(), originHint);
    QCOMPARE(data(FileListModel::ColumnMoveTo, Qt::ToolTipRole).toString(), moveToHint);
    QVERIFY(!data(FileListModel::ColumnRule, Qt::ToolTipRole).isValid()); // the list's own hint is there
    QCOMPARE(data(FileListModel::ColumnOrigin, Qt::AccessibleDescriptionRole).toString(), description);
    // The reason is kept only in states that isRetryable() accepts. For "moved, reason dropped"
    // the given "x" must therefore read back as empty.
    QCOMPARE(m_model->row(0).reason(), m_model->row(0).isRetryable() ? reason : QString());

    // Back to pending (an undo, a retry): the reason goes with the failure.
    m_model->setState(0, FileListModel::Pending);
    QCOMPARE(data(FileListModel::ColumnOrigin, Qt::ToolTipRole).toString(), QStringLiteral("/in/a.pdf"));
    QCOMPARE(data(FileListModel::ColumnOrigin, Qt::AccessibleDescriptionRole).toString(), QStringLiteral("pending"));
}

void TestFileListModel::removeRows_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("withParent");
    QTest::addColumn<QStringList>("left"); // "" when refused: all five stay
    const QStringList all = {"/f/0", "/f/1", "/f/2", "/f/3", "/f/4"};
    QTest::newRow("first") << 0 << 1 << false << QStringList{"/f/1", "/f/2", "/f/3", "/f/4"};
    QTest::newRow("middle two") << 2 << 2 << false << QStringList{"/f/0", "/f/1", "/f/4"};
    QTest::newRow("last") << 4 << 1 << false << QStringList{"/f/0", "/f/1", "/f/2", "/f/3"};
    QTest::newRow("all") << 0 << 5 << false << QStringList{};
    QTest::newRow("refused: negative row") << -1 << 1 << false << all;
    QTest::newRow("refused: no rows") << 1 << 0 << false << all;
    QTest::newRow("refused: negative count") << 1 << -2 << false << all;
    QTest::newRow("refused: past the end") << 4 << 2 << false << all;
    QTest::newRow("refused: starts at the end") << 5 << 1 << false << all;
    // The list is flat, so a row has no rows below it. Without a look at the parent, this call
    // would wrongly remove the first top-level row.
    QTest::newRow("refused: a child's rows") << 0 << 1 << true << all;
    // 1 + 2147483647 does not fit an int, so a range check must not form that sum. Comparing the
    // count with the 4 rows left after row 1 refuses it without overflow.
    QTest::newRow("refused: overflowing count") << 1 << 2147483647 << false << all;
}

void TestFileListModel::removeRows()
{
    QFETCH(int, row);
    QFETCH(int, count);
    QFETCH(bool, withParent);
    QFETCH(QStringList, left);
    appendNumbered(5);
    m_model->setState(3, FileListModel::Moved);
    QSignalSpy removed(m_model.get(), &QAbstractItemModel::rowsRemoved);
    // Each accepted removal leaves fewer than five rows, so a full list is the sign of a refusal
    // and needs no column of its own.
    const bool refused = left.size() == 5;
    const QModelIndex parent = withParent ? m_model->index(0, 0) : QModelIndex();
    QCOMPARE(m_model->removeRows(row, count, parent), !refused);
    QCOMPARE(removed.count(), refused ? 0 : 1);
    QCOMPARE(captions(*m_model), left);
    // The rows that stay keep their state.
    for (int i = 0; i < m_model->size(); ++i)
        QCOMPARE(m_model->row(i).state == FileListModel::Moved, m_model->row(i).path == "/f/3");
}

void TestFileListModel::setColumns_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<QStringList>("first");
    QTest::addColumn<QStringList>("second");
    QTest::newRow("same count: captions in place") << 3 << QStringList{"A", "B", "C"} << QStringList{"X", "Y", "Z"};
    QTest::newRow("fewer") << 3 << QStringList{"A", "B"} << QStringList{"X"};
    QTest::newRow("more") << 3 << QStringList{"A", "B", "C"} << QStringList{"U", "V", "W", "X", "Y"};
    // The model starts with its three default columns, so the first set only removes and the
    // second only inserts.
    QTest::newRow("to none and back") << 3 << QStringList{} << QStringList{"X", "Y", "Z"};
    QTest::newRow("without rows") << 0 << QStringList{"A"} << QStringList{"X", "Y", "Z", "W"};
    QTest::newRow("none to none") << 2 << QStringList{} << QStringList{};
}

// Puts two sets of columns in one after the other, so the first is compared with the model's
// defaults and the second with the first. The number before each change decides which signals are
// due.
void TestFileListModel::setColumns()
{
    QFETCH(int, rows);
    QFETCH(QStringList, first);
    QFETCH(QStringList, second);
    appendNumbered(rows);
    QCOMPARE(m_model->columnCount(), int(FileListModel::ColumnCount));
    QCOMPARE(m_model->columns(), DefaultSession::fileListColumns());
    for (const QStringList &names : {first, second}) {
        const int before = m_model->columnCount();
        // The spies are made anew in each pass, so their counts belong to that change alone.
        QSignalSpy removed(m_model.get(), &QAbstractItemModel::columnsRemoved);
        QSignalSpy inserted(m_model.get(), &QAbstractItemModel::columnsInserted);
        QSignalSpy header(m_model.get(), &QAbstractItemModel::headerDataChanged);
        QList<FileListModel::Column> columns = columnsNamed(names);
        // The last column gets an alignment other than the default, which shows that the cells
        // follow the new set and not just its captions.
        if (!columns.isEmpty())
            columns.last().alignment = FileListModel::Column::RightJustify;
        m_model->setColumns(columns);

        QCOMPARE(m_model->columnCount(), names.size());
        QCOMPARE(m_model->columns(), columns);
        const bool sameCount = before == names.size();
        // Another number of columns: all go, the new ones come; the same number: changed in place.
        QCOMPARE(removed.count(), !sameCount && before > 0 ? 1 : 0);
        QCOMPARE(inserted.count(), !sameCount && !names.isEmpty() ? 1 : 0);
        QCOMPARE(header.count(), sameCount && !names.isEmpty() ? 1 : 0);
        for (int c = 0; c < names.size(); ++c)
            QCOMPARE(m_model->headerData(c, Qt::Horizontal).toString(), names[c]);
        if (rows > 0 && !names.isEmpty()) {
            // The bottom right cell, and with five columns one that no row value belongs to. Its
            // alignment must still come from the column.
            const QModelIndex last = m_model->index(rows - 1, int(names.size()) - 1);
            QCOMPARE(last.data(Qt::TextAlignmentRole).toInt(), int(Qt::AlignRight | Qt::AlignVCenter));
            // Columns past the design's three show nothing; the rows are untouched.
            if (names.size() > FileListModel::ColumnCount)
                QVERIFY(last.data().toString().isEmpty());
            QCOMPARE(m_model->index(0, 0).data().toString(), QStringLiteral("/f/0"));
        }
        QCOMPARE(m_model->rowCount(), rows);
    }
}

// Creates the GUI application object that the icons need and runs the tests. The moc file is
// included because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestFileListModel)
#include "tst_filelistmodel.moc"
