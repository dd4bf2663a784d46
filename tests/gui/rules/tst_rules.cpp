// Rule editing as a user does it, offscreen: the rules window's commands, keys and drag, the rule
// dialog's state from one opening to the next, and the file list's Add Rule and Edit Rule, checked in
// ListRules and in the bytes of app.rules.

#include "core/rules/compiledrule.h"
#include "gui/guitestbase.h"
#include "gui/rules/ruledialog.h"
#include "gui/rules/ruleswindow.h"
#include "gui/varnoapp.h"
#include "gui/widgets/buttonfit.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTableView>
#include <QToolButton>
#include <QToolTip>
#include <QTreeView>

#include <functional>
#include <memory>

class TestRules : public GuiTestBase
{
    Q_OBJECT

private Q_SLOTS:
    void commandsShowWhetherTheyWork();
    void upAndDownWrap_data();
    void upAndDownWrap();
    void dragMovesBeforeTheTarget_data();
    void dragMovesBeforeTheTarget();
    void modelDragAndDrop();
    void removeAddAndEditInTheWindow();
    void invalidMaskMarkedToMend();
    void saveWithoutChangesKeepsNumbers();
    void optionsInWords_data();
    void optionsInWords();
    void invalidRuleMarked_data();
    void invalidRuleMarked();
    void optionsSavedByteForByte();
    void cancelDiscardsOnlyWithARulesFile();
    void dialogStateAcrossOpenings();
    void dialogButtonsShowTheirIcons();
    void okChecksInOrder();
    void matchFeedback_data();
    void matchFeedback();
    void folderMustBeAbsolute_data();
    void folderMustBeAbsolute();
    void unstorableCharactersRefused_data();
    void unstorableCharactersRefused();
    void okRefusesAProblem_data();
    void okRefusesAProblem();
    void optionsMadeAndKept();
    void optionsFromTheKeyboard();
    void feedbackCountsConditions_data();
    void feedbackCountsConditions();
    void deleteDestCheckBox();
    void folderPicker();
    void folderPickerFromTheKeyboard();
    void tabOrder();
    void addRuleFromFileList_data();
    void addRuleFromFileList();
    void editRuleFromFileList();
    void purgingRuleIsMarked();
    void earlierRuleTakesTheFileFirst_data();
    void earlierRuleTakesTheFileFirst();
    void editRuleWithBadNumbers();
    void manyRules();
    void fileListOpeningsCarryState();
    void newRuleGoesLast();
    void cancelledEditsSavedWithTheNextRule();
    void numbersStayUntilAChange_data();
    void numbersStayUntilAChange();
    void windowsTakeTheMainWindowStyle();
    void keyboardInTheRulesWindow_data();
    void keyboardInTheRulesWindow();
    void focusedRuleIsSelected();
    void screenReaderView();
    void browseButtonFromTheKeyboard();

private:
    // The base's start, with the main window active (the tests type its keys).
    void start(const QByteArray &rules, const QList<QByteArray> &files = {});
    // Opens the rules window with the Rules command, runs `act` in it, and closes it by `close`.
    void inRulesWindow(const std::function<void()> &act, const char *close = "SpeedButtonSave");
    RuleListModel *rules() const { return fRules->rules(); }
    // The rows as the list shows them: number, mask, destination, "T" or "F" (the options' words apart).
    QList<QStringList> rows() const;
    QStringList column(int c) const;
    // An edit that did not come through the window (its number as given).
    void appendRow(const Rules &rule);
    void select(int row);
    int selectedRow() const;
    QRect rowRect(int row) const { return fRules->listRules()->visualRect(rules()->index(row, 0)); }
    QLineEdit *mask() const { return fAddRule->findChild<QLineEdit *>(QStringLiteral("EditMask")); }
    QLineEdit *folder() const { return fAddRule->findChild<QLineEdit *>(QStringLiteral("DirectoryEdit")); }
    QLabel *label(const char *name) const { return fAddRule->findChild<QLabel *>(QLatin1String(name)); }
    QCheckBox *deleteDest() const { return fAddRule->findChild<QCheckBox *>(QStringLiteral("CheckBoxDeleteDest")); }
    QWidget *dialogChild(const QString &name) const { return fAddRule->findChild<QWidget *>(name); }
    QLineEdit *box(const char *name) const { return fAddRule->findChild<QLineEdit *>(QLatin1String(name)); }
    QComboBox *combo(const char *name) const { return fAddRule->findChild<QComboBox *>(QLatin1String(name)); }
    // Fills the rule dialog when it opens and presses OK (or Cancel).
    void fillRuleDialog(const QString &maskText, const QString &folderText, const char *button = "BitBtnOK");
};

void TestRules::start(const QByteArray &rules, const QList<QByteArray> &files)
{
    GuiTestBase::start(rules, files);
    activate(m_main);
}

void TestRules::inRulesWindow(const std::function<void()> &act, const char *close)
{
    bool ran = false;
    const QPointer<QTimer> wait = whenShown(fRules, [&] {
        act();
        ran = true;
        if (close)
            click(fRules, close);
    });
    // A wait that never came true ends here, with the locals it refers to.
    const auto endWait = qScopeGuard([wait] { delete wait.data(); });
    // The key goes to the window with the keyboard, which is not the main window after a dialog closed.
    activate(m_main);
    QTest::keyClick(m_main, Qt::Key_R);
    QVERIFY(ran);
    QVERIFY(!fRules->isVisible());
}

QList<QStringList> TestRules::rows() const
{
    QList<QStringList> result;
    for (int r = 0; r < rules()->rowCount(); ++r) {
        QStringList row;
        for (int c = 0; c <= RuleListModel::ColumnMoveTo; ++c) {
            // The folder as the rule holds it: the cell adds words of its own for a rule that purges.
            row.append(c == RuleListModel::ColumnMoveTo ? rules()->rules().at(r).MoveTo
                                                        : rules()->index(r, c).data().toString());
        }
        row.append(deleteDestFlag(rules()->rules().at(r).DeleteDest));
        result.append(row);
    }
    return result;
}

QStringList TestRules::column(int c) const
{
    QStringList result;
    for (const QStringList &row : rows())
        result.append(row[c]);
    return result;
}

void TestRules::appendRow(const Rules &rule)
{
    OrderedRules list = rules()->list();
    list.append(rule);
    rules()->setRules(list);
}

void TestRules::select(int row)
{
    QItemSelectionModel *selection = fRules->listRules()->selectionModel();
    selection->clearSelection();
    if (row >= 0)
        selection->setCurrentIndex(rules()->index(row, 0),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

int TestRules::selectedRow() const
{
    const QModelIndexList selected = fRules->listRules()->selectionModel()->selectedRows();
    return selected.isEmpty() ? -1 : selected.first().row();
}

void TestRules::fillRuleDialog(const QString &maskText, const QString &folderText, const char *button)
{
    whenShown(fAddRule, [=, this] {
        mask()->selectAll();
        QTest::keyClicks(mask(), maskText);
        folder()->setText(folderText);
        click(fAddRule, button);
    });
}

// --- the rules window ---------------------------------------------------------------------------------

namespace {
// How colourful a picture is: the highest saturation among its opaque pixels (0 grey, 255 pure colour).
int colourfulness(const QPixmap &picture)
{
    const QImage image = picture.toImage().convertToFormat(QImage::Format_ARGB32);
    int most = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() > 128)
                most = qMax(most, c.hsvSaturation());
        }
    }
    return most;
}
} // namespace

void TestRules::commandsShowWhetherTheyWork()
{
    start("1;*.pdf;/p;F;\r\n2;*.txt;/t;F;\r\n");
    const auto button = [](const char *name) { return fRules->findChild<QToolButton *>(QLatin1String(name)); };
    const char *onSelection[] = {"ToolButton1", "ToolButtonRemove", "ToolButtonUp", "ToolButtonDown"};
    // Enabled exactly while a rule is selected, since they do nothing without one.
    for (const char *name : onSelection)
        QVERIFY2(!button(name)->isEnabled(), name);
    QVERIFY(button("ToolButtonAdd")->isEnabled());
    select(1);
    for (const char *name : onSelection)
        QVERIFY2(button(name)->isEnabled(), name);
    click(fRules, "ToolButtonRemove");
    for (const char *name : onSelection)
        QVERIFY2(!button(name)->isEnabled(), name);

    // Edit and the moves draw in colour when they work, and the style's grey only when they do not.
    for (const char *name : {"ToolButton1", "ToolButtonUp", "ToolButtonDown"}) {
        const QIcon icon = button(name)->icon();
        const QPixmap normal = icon.pixmap(QSize(22, 22), QIcon::Normal);
        const QPixmap disabled = icon.pixmap(QSize(22, 22), QIcon::Disabled);
        QVERIFY2(!normal.isNull(), name);
        QVERIFY2(colourfulness(normal) > 150,
                 qPrintable(QStringLiteral("%1: %2").arg(name).arg(colourfulness(normal))));
        QVERIFY2(colourfulness(disabled) < 60,
                 qPrintable(QStringLiteral("%1: %2").arg(name).arg(colourfulness(disabled))));
    }
}

void TestRules::upAndDownWrap_data()
{
    QTest::addColumn<QByteArray>("rules");
    QTest::addColumn<int>("selected");
    QTest::addColumn<QByteArray>("button");
    QTest::addColumn<QStringList>("masks");
    QTest::addColumn<int>("selectedAfter");
    const QByteArray three("1;a;/a;F;\r\n2;b;/b;F;\r\n3;c;/c;F;\r\n");
    QTest::newRow("up") << three << 1 << QByteArray("ToolButtonUp") << QStringList{"b", "a", "c"} << 0;
    QTest::newRow("up on the first") << three << 0 << QByteArray("ToolButtonUp") << QStringList{"b", "c", "a"} << 2;
    QTest::newRow("down") << three << 1 << QByteArray("ToolButtonDown") << QStringList{"a", "c", "b"} << 2;
    QTest::newRow("down on the last") << three << 2 << QByteArray("ToolButtonDown") << QStringList{"c", "a", "b"} << 0;
    QTest::newRow("single up") << QByteArray("1;a;/a;F;\r\n") << 0 << QByteArray("ToolButtonUp") << QStringList{"a"}
                               << 0;
    QTest::newRow("single down") << QByteArray("1;a;/a;F;\r\n") << 0 << QByteArray("ToolButtonDown") << QStringList{"a"}
                                 << 0;
    QTest::newRow("nothing selected") << three << -1 << QByteArray("ToolButtonUp") << QStringList{"a", "b", "c"} << -1;
}

void TestRules::upAndDownWrap()
{
    QFETCH(QByteArray, rules);
    QFETCH(int, selected);
    QFETCH(QByteArray, button);
    QFETCH(QStringList, masks);
    QFETCH(int, selectedAfter);
    start(rules);
    inRulesWindow([&] {
        select(selected);
        click(fRules, button.constData());
        QCOMPARE(column(RuleListModel::ColumnMask), masks);
        QCOMPARE(selectedRow(), selectedAfter);
        // A moved rule keeps its destination and flag with it; the numbers read 1 to n.
        QCOMPARE(column(RuleListModel::ColumnMoveTo).join(QString()),
                 QLatin1Char('/') + masks.join(QStringLiteral("/")));
    });
    QByteArray expected;
    for (int i = 0; i < masks.size(); ++i)
        expected += QByteArray::number(i + 1) + ';' + masks[i].toLatin1() + ";/" + masks[i].toLatin1() + ";F;\r\n";
    QCOMPARE(rulesFile(), selected < 0 ? rules : expected);
}

void TestRules::dragMovesBeforeTheTarget_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("onto"); // -1: below the last row
    QTest::addColumn<QStringList>("masks");
    QTest::newRow("down onto c") << 0 << 2 << QStringList{"b", "a", "c", "d"};
    QTest::newRow("up onto a") << 3 << 0 << QStringList{"d", "a", "b", "c"};
    QTest::newRow("onto itself") << 1 << 1 << QStringList{"a", "b", "c", "d"};
    QTest::newRow("below the rows") << 1 << -1 << QStringList{"a", "c", "d", "b"};
}

void TestRules::dragMovesBeforeTheTarget()
{
    QFETCH(int, from);
    QFETCH(int, onto);
    QFETCH(QStringList, masks);
    start("1;a;/a;F;\r\n2;b;/b;F;\r\n3;c;/c;F;\r\n4;d;/d;F;\r\n");
    inRulesWindow([&] {
        QTreeView *list = fRules->listRules();
        QWidget *viewport = list->viewport();
        const QPoint start = rowRect(from).center();
        // Anywhere on the target row counts as on it, its lower edge included.
        const QPoint end =
            onto >= 0 ? rowRect(onto).bottomLeft() + QPoint(5, 0) : QPoint(start.x(), viewport->height() - 3);
        // Pressing on a row to drag it selects it.
        QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, start);
        QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, start);
        QCOMPARE(selectedRow(), from);

        // The offscreen platform runs no drag of its own: the list is handed what a drag brings, its
        // entering (which decides whether the list takes the drag at all) and its drop.
        const auto dragOnto = [&](QMimeData *mime, Qt::DropActions offered) -> Qt::DropAction {
            QDragEnterEvent enter(end, offered, mime, Qt::LeftButton, Qt::ShiftModifier);
            QApplication::sendEvent(viewport, &enter);
            if (!enter.isAccepted())
                return Qt::IgnoreAction;
            QDropEvent drop(QPointF(end), offered, mime, Qt::LeftButton, Qt::ShiftModifier);
            QApplication::sendEvent(viewport, &drop);
            return drop.isAccepted() ? drop.dropAction() : Qt::IgnoreAction;
        };

        // Files from a file manager: the list does not take them.
        QMimeData files;
        files.setData(QStringLiteral("text/uri-list"), "file:///tmp/x\r\n");
        QCOMPARE(dragOnto(&files, Qt::CopyAction | Qt::MoveAction), Qt::IgnoreAction);
        QCOMPARE(column(RuleListModel::ColumnMask), (QStringList{"a", "b", "c", "d"}));

        // The list's own drag carries the selected row and offers what the view's drag offers. It ends
        // as a copy, even with Shift held: the view must not take a row out itself afterwards.
        const std::unique_ptr<QMimeData> dragged(rules()->mimeData(list->selectionModel()->selectedIndexes()));
        QCOMPARE(dragOnto(dragged.get(), rules()->supportedDragActions()), Qt::CopyAction);
        QCOMPARE(column(RuleListModel::ColumnMask), masks);
        QCOMPARE(column(RuleListModel::ColumnNumber), (QStringList{"1", "2", "3", "4"}));
        QCOMPARE(selectedRow(), -1);
    });
    QCOMPARE(rulesFile().count('\n'), 4);
}

// The model's drag and drop on its own, under the model tester: what it refuses, where a drop lands.
void TestRules::modelDragAndDrop()
{
    RuleListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setRules(OrderedRules({{"1", "a", "/a", false}, {"2", "b", "/b", true}, {"3", "c", "/c", false}}));
    QSignalSpy dropped(&model, &RuleListModel::ruleDropped);
    const auto masks = [&] {
        QString m;
        for (const Rules &r : model.rules())
            m += r.Mask;
        return m;
    };

    // Only a row of this very list is taken: not another list's, not other data.
    RuleListModel other;
    other.setRules(model.list());
    const std::unique_ptr<QMimeData> foreign(other.mimeData({other.index(0, 0)}));
    QVERIFY(!model.canDropMimeData(foreign.get(), Qt::CopyAction, -1, -1, QModelIndex()));
    QVERIFY(!model.dropMimeData(foreign.get(), Qt::CopyAction, -1, -1, QModelIndex()));
    QMimeData text;
    text.setText(QStringLiteral("a"));
    QVERIFY(!model.canDropMimeData(&text, Qt::CopyAction, -1, -1, QModelIndex()));

    const auto drop = [&](int from, int row, const QModelIndex &parent) {
        const std::unique_ptr<QMimeData> data(model.mimeData({model.index(from, 1)}));
        QVERIFY(model.canDropMimeData(data.get(), Qt::CopyAction, row, 0, parent));
        QVERIFY(model.dropMimeData(data.get(), Qt::CopyAction, row, 0, parent));
    };
    drop(0, -1, model.index(2, 0)); // on c: before it
    QCOMPARE(masks(), QStringLiteral("bac"));
    drop(2, -1, QModelIndex()); // below the rows: last
    QCOMPARE(masks(), QStringLiteral("bac"));
    drop(2, 0, QModelIndex()); // between rows, as a view without overwrite mode gives it
    QCOMPARE(masks(), QStringLiteral("cba"));
    QCOMPARE(dropped.size(), 3);
    QCOMPARE(dropped.first().first().toInt(), 1);
    QStringList numbers;
    for (const Rules &r : model.rules())
        numbers.append(r.Number);
    QCOMPARE(numbers, (QStringList{"1", "2", "3"}));
    QVERIFY(model.rules()[1].DeleteDest); // b moved whole
    QCOMPARE(deleteDestFlag(model.rules()[1].DeleteDest), QStringLiteral("T"));
}

void TestRules::removeAddAndEditInTheWindow()
{
    start("5;a;/a;T;\r\n9;b;/b;F;\r\n12;c;/c;F;\r\n");
    inRulesWindow([&] {
        // Delete in the list removes the selected rule; nothing is selected afterwards.
        select(1);
        QTest::keyClick(fRules->listRules(), Qt::Key_Delete);
        QCOMPARE(column(RuleListModel::ColumnMask), (QStringList{"a", "c"}));
        QCOMPARE(column(RuleListModel::ColumnNumber), (QStringList{"1", "2"}));
        QCOMPARE(selectedRow(), -1);

        // Add: appended last, not selected; the selection stays as it was.
        select(0);
        fillRuleDialog(QStringLiteral("*.new"), QStringLiteral("/new"));
        click(fRules, "ToolButtonAdd");
        QCOMPARE(rows().last(), (QStringList{"3", "*.new", "/new", "F"}));
        QCOMPARE(selectedRow(), 0);

        // Edit by double click: the row changes in place, its flag read from the hidden column.
        bool checked = false;
        whenShown(fAddRule, [&] {
            QCOMPARE(fAddRule->windowTitle(), QStringLiteral("Editing Rule 1"));
            QCOMPARE(fAddRule->EditIndex, 0);
            QCOMPARE(mask()->text(), QStringLiteral("a"));
            checked = deleteDest()->isChecked();
            mask()->setText(QStringLiteral("a2"));
            click(fAddRule, "BitBtnOK");
        });
        QTest::mouseDClick(fRules->listRules()->viewport(), Qt::LeftButton, Qt::NoModifier, rowRect(0).center());
        QVERIFY(checked);
        QCOMPARE(rows().first(), (QStringList{"1", "a2", "/a", "T"}));

        // Edit and Remove with nothing selected do nothing.
        select(-1);
        click(fRules, "ToolButton1");
        click(fRules, "ToolButtonRemove");
        QCOMPARE(rows().size(), 3);
    });
    QCOMPARE(rulesFile(), QByteArray("1;a2;/a;T;\r\n2;c;/c;F;\r\n3;*.new;/new;F;\r\n"));
}

void TestRules::invalidMaskMarkedToMend()
{
    // A hand-edited file with a broken second rule: the start reports it, as always, and the rows after
    // the first keep no rule.
    TestFiles::writeAll(rulesPath(), "1;*.txt;/t;F;\r\n2;*.odt[;/o;F;\r\n3;*.pdf;/p;F;\r\n");
    createWindows();
    Dialogs::setNextAnswer(QMessageBox::Ok);
    showMainWindow({"/in/a.txt", "/in/b.pdf"});
    QCOMPARE(Dialogs::lastAsked().text,
             ErrorReport::reportText(QStringLiteral("The char set in mask \"*.odt[\" is not valid!")));
    QCOMPARE(m_main->fileList()->row(1).ruleNumber, QString());
    activate(m_main);

    const QString problem = QStringLiteral("The char set in mask \"*.odt[\" is not valid!");
    inRulesWindow([&] {
        // The rule is marked where it stands, with the reason on hover and for a screen reader.
        const QModelIndex bad = rules()->index(1, RuleListModel::ColumnMask);
        QVERIFY(!bad.data(Qt::DecorationRole).value<QIcon>().isNull());
        QCOMPARE(bad.data(Qt::ToolTipRole).toString(), problem);
        QCOMPARE(rules()->index(1, RuleListModel::ColumnMoveTo).data(Qt::ToolTipRole).toString(), problem);
        QCOMPARE(bad.data(Qt::AccessibleDescriptionRole).toString(), problem);
        for (int row : {0, 2}) {
            QVERIFY(!rules()->index(row, RuleListModel::ColumnMask).data(Qt::DecorationRole).isValid());
            QVERIFY(!rules()->index(row, RuleListModel::ColumnMask).data(Qt::ToolTipRole).isValid());
        }
        QAccessibleInterface *list = QAccessible::queryAccessibleInterface(fRules->listRules());
        QCOMPARE(list->tableInterface()->cellAt(1, RuleListModel::ColumnMask)->text(QAccessible::Description), problem);

        // Mended there, the mark goes.
        select(1);
        whenShown(fAddRule, [&] {
            mask()->setText(QStringLiteral("*.odt"));
            click(fAddRule, "BitBtnOK");
        });
        QTest::keyClick(fRules->listRules(), Qt::Key_Return);
        QVERIFY(!bad.data(Qt::DecorationRole).isValid());
        QVERIFY(!bad.data(Qt::ToolTipRole).isValid());
        QCOMPARE(rules()->firstInvalidRule(), -1);
    });
    // Saved, every row finds its rule again.
    QCOMPARE(m_main->fileList()->row(1).ruleNumber, QStringLiteral("3"));
}

void TestRules::saveWithoutChangesKeepsNumbers()
{
    const QByteArray file("5;a;/a;T;\r\n9;b;/b;F;\r\n");
    start(file);
    inRulesWindow([] {});
    QCOMPARE(rulesFile(), file);
}

void TestRules::optionsInWords_data()
{
    QTest::addColumn<QByteArray>("fields"); // after the fourth
    QTest::addColumn<QString>("words");
    QTest::newRow("none") << QByteArray() << "";
    QTest::newRow("all kinds") << QByteArray("size>10M;age>2w;type=image/*;name={year}-{name}.{ext};action=copy;"
                                             "identical=skip;")
                               << "larger than 10 MiB, older than 2 weeks, type image/*; copy; "
                                  "new name {year}-{name}.{ext}; identical: skip";
    QTest::newRow("below, and a mask to leave out")
        << QByteArray("size<500;age<1d;not=*/tmp/*;") << "smaller than 500 bytes, newer than 1 day, not */tmp/*";
    QTest::newRow("one of a unit, fractions, small letters") << QByteArray("size>1;size<2.5k;age>1h;age<1.5m;")
                                                             << "larger than 1 byte, smaller than 2.5 KiB, "
                                                                "older than 1 hour, newer than 1.5 minutes";
    QTest::newRow("trash") << QByteArray("action=trash;identical=trash;") << "to the trash; identical: to the trash";
    QTest::newRow("move said aloud") << QByteArray("action=move;") << "";
    QTest::newRow("what is not understood, as it stands")
        << QByteArray("size>lots;colour=red;") << "larger than lots; colour=red";
}

void TestRules::optionsInWords()
{
    QFETCH(QByteArray, fields);
    QFETCH(QString, words);
    start("1;*.pdf;/p;F;\r\n2;*.jpg;/j;F;" + fields + "\r\n");
    inRulesWindow([&] {
        QCOMPARE(rules()->headerData(RuleListModel::ColumnOptions, Qt::Horizontal).toString(),
                 QStringLiteral("Options"));
        QCOMPARE(rules()->index(0, RuleListModel::ColumnOptions).data().toString(), QString());
        const QModelIndex options = rules()->index(1, RuleListModel::ColumnOptions);
        QCOMPARE(options.data().toString(), words);
        QCOMPARE(options.data(Qt::AccessibleTextRole).toString(), words);
        // The column is there while some rule holds options; a list of plain rules looks as it always did.
        QTreeView *list = fRules->listRules();
        QCOMPARE(list->isColumnHidden(RuleListModel::ColumnOptions), fields.isEmpty());
        if (fields.isEmpty())
            return;
        if (rules()->problem(1).isEmpty())
            QCOMPARE(options.data(Qt::ToolTipRole).toString(), words); // the whole, where the cell cuts it short
        select(1);
        click(fRules, "ToolButtonRemove");
        QVERIFY(list->isColumnHidden(RuleListModel::ColumnOptions));
        QCOMPARE(list->columnWidth(RuleListModel::ColumnMoveTo), 460);
    });
}

void TestRules::invalidRuleMarked_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("offending"); // what the reason names
    QTest::newRow("misspelt placeholder") << QByteArray("2;*.jpg;~/Pictures/{yaer};F;") << "{yaer}";
    QTest::newRow("unclosed brace in the name") << QByteArray("2;*.jpg;/p;F;name={year-{name};") << "{year-{name}";
    QTest::newRow("unknown option") << QByteArray("2;*.jpg;/p;F;colour=red;") << "colour=red";
    QTest::newRow("size without a unit it knows") << QByteArray("2;*.jpg;/p;F;size>10Q;") << "size>10Q";
    QTest::newRow("age in years") << QByteArray("2;*.jpg;/p;F;age>2y;") << "age>2y";
    QTest::newRow("no type") << QByteArray("2;*.jpg;/p;F;type=pictures;") << "type=pictures";
    QTest::newRow("given twice") << QByteArray("2;*.jpg;/p;F;size>1;size>2;") << "size>";
}

void TestRules::invalidRuleMarked()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, offending);
    start("1;*.pdf;/p;F;\r\n" + line + "\r\n3;*.txt;/t;F;\r\n");
    const QString problem = ruleProblem(parseRuleLine(QString::fromUtf8(line)));
    QVERIFY2(problem.contains(offending), qPrintable(problem));
    inRulesWindow([&] {
        // Marked as a bad mask is: the picture by its mask, the reason on hover and for a screen reader.
        QCOMPARE(rules()->firstInvalidRule(), 1);
        const QModelIndex bad = rules()->index(1, RuleListModel::ColumnMask);
        QVERIFY(!bad.data(Qt::DecorationRole).value<QIcon>().isNull());
        QCOMPARE(bad.data(Qt::ToolTipRole).toString(), problem);
        QCOMPARE(bad.data(Qt::AccessibleDescriptionRole).toString(), problem);
        QCOMPARE(rules()->index(1, RuleListModel::ColumnOptions).data(Qt::ToolTipRole).toString(), problem);
        QVERIFY(!rules()->index(0, RuleListModel::ColumnMask).data(Qt::DecorationRole).isValid());
        QVERIFY(!rules()->index(2, RuleListModel::ColumnMask).data(Qt::ToolTipRole).isValid());
    });
}

void TestRules::optionsSavedByteForByte()
{
    // Every option, one this version does not know, and plain rules around them; each rule opened in
    // the dialog and taken with OK where the dialog takes it.
    const QByteArray file("1;*.pdf;/p;F;\r\n"
                          "2;*.jpg;/srv/Pictures/{year}/{month};F;size>10M;size<2G;age>2w;age<52w;type=image/*;"
                          "not=*/tmp/*;name={year}-{month}-{day} {name}.{ext};action=copy;identical=skip;\r\n"
                          "3;*.log;;F;action=trash;\r\n"
                          "4;*.txt;/t;T;action=move;\r\n"
                          "5;*.odt;/o;F;identical=trash;colour=red;\r\n");
    start(file);
    QStringList refused;
    inRulesWindow([&] {
        for (int row = 0; row < 5; ++row) {
            select(row);
            whenShown(fAddRule, [&] {
                if (row == 4) // the unknown option makes the rule invalid: OK refuses it, Cancel leaves it
                    Dialogs::setNextAnswer(QMessageBox::Ok);
                click(fAddRule, "BitBtnOK");
                if (fAddRule->isVisible()) {
                    refused.append(Dialogs::lastAsked().text);
                    QCOMPARE(fAddRule->focusWidget(), box("EditOther"));
                    fAddRule->reject();
                }
            });
            click(fRules, "ToolButton1");
        }
    });
    QCOMPARE(refused, QStringList{ruleProblem(parseRuleLine(QStringLiteral("5;*.odt;/o;F;colour=red;")))});
    QCOMPARE(rulesFile(), file);
}

void TestRules::cancelDiscardsOnlyWithARulesFile()
{
    // With a rules file: Cancel, Esc and the close box all reload it.
    start("1;a;/a;F;\r\n");
    for (const char *how : {"ToolButtonAbort", "Esc", "close box"}) {
        inRulesWindow(
            [&] {
                appendRow({"2", "b", "/b", false});
                if (qstrcmp(how, "Esc") == 0)
                    QTest::keyClick(fRules->listRules(), Qt::Key_Escape);
                else if (qstrcmp(how, "close box") == 0)
                    fRules->close();
                else
                    click(fRules, how);
            },
            nullptr);
        QCOMPARE(rows().size(), 1);
    }

    // Without one: the edits stay, show at the next opening, and the next save writes them.
    destroyWindows();
    QFile::remove(rulesPath());
    start(QByteArray());
    inRulesWindow([&] { appendRow({"1", "kept", "/k", false}); }, "ToolButtonAbort");
    QVERIFY(!QFile::exists(rulesPath()));
    inRulesWindow([&] { QCOMPARE(column(RuleListModel::ColumnMask), QStringList{"kept"}); });
    QCOMPARE(rulesFile(), QByteArray("1;kept;/k;F;\r\n"));
}

// --- the rule dialog ----------------------------------------------------------------------------------

void TestRules::dialogButtonsShowTheirIcons()
{
    // OK and Cancel show their pictures from the first opening on, with room for each text beside its
    // picture, and keep their places at the next opening.
    start("");
    const auto buttons = [this] {
        return QList<QAbstractButton *>{qobject_cast<QAbstractButton *>(dialogChild(QStringLiteral("BitBtnOK"))),
                                        qobject_cast<QAbstractButton *>(dialogChild(QStringLiteral("BitBtnCancel")))};
    };
    QList<QRect> firstPlaces;
    for (int opening = 0; opening < 2; ++opening) {
        inRulesWindow([&] {
            whenShown(fAddRule, [&] {
                QList<QRect> places;
                for (QAbstractButton *button : buttons()) {
                    QVERIFY(button);
                    QVERIFY2(!button->icon().pixmap(button->iconSize()).isNull(), qPrintable(button->objectName()));
                    QVERIFY2(textFits(button), qPrintable(button->objectName()));
                    places << button->geometry();
                }
                if (firstPlaces.isEmpty())
                    firstPlaces = places;
                QCOMPARE(places, firstPlaces);
                click(fAddRule, "BitBtnCancel");
            });
            click(fRules, "ToolButtonAdd");
        }, "ToolButtonAbort");
    }
}

void TestRules::dialogStateAcrossOpenings()
{
    start("1;a;/a;T;\r\n");
    inRulesWindow([&] {
        // OK in add mode: reset, but the folder stays.
        fillRuleDialog(QStringLiteral("*.x"), QStringLiteral("/dest"));
        click(fRules, "ToolButtonAdd");
        whenShown(fAddRule, [&] {
            QCOMPARE(fAddRule->windowTitle(), QStringLiteral("Add Rule"));
            QCOMPARE(mask()->text(), QString());
            QCOMPARE(folder()->text(), QStringLiteral("/dest"));
            QCOMPARE(label("LabelSource")->text(), QString());
            QCOMPARE(label("LabelMatch")->text(), QString());
            QVERIFY(!deleteDest()->isChecked());
            QCOMPARE(fAddRule->focusWidget(), mask());
            click(fAddRule, "BitBtnCancel");
        });
        click(fRules, "ToolButtonAdd");

        // Cancel in edit mode: back to add mode with the cancelled rule's texts, which Add then adds.
        select(0);
        whenShown(fAddRule, [&] {
            mask()->setText(QStringLiteral("edited"));
            QTest::keyClick(mask(), Qt::Key_Escape);
        });
        click(fRules, "ToolButton1");
        QCOMPARE(fAddRule->EditIndex, -1);
        QCOMPARE(fAddRule->windowTitle(), QStringLiteral("Add Rule"));
        // The close box does the same, and keeps the texts too.
        whenShown(fAddRule, [&] { fAddRule->close(); });
        click(fRules, "ToolButton1");
        QCOMPARE(fAddRule->EditIndex, -1);
        QCOMPARE(fAddRule->windowTitle(), QStringLiteral("Add Rule"));
        whenShown(fAddRule, [&] {
            mask()->setText(QStringLiteral("edited"));
            fAddRule->close();
        });
        click(fRules, "ToolButton1");
        QCOMPARE(rows().first(), (QStringList{"1", "a", "/a", "T"}));
        whenShown(fAddRule, [&] {
            QCOMPARE(mask()->text(), QStringLiteral("edited"));
            QCOMPARE(folder()->text(), QStringLiteral("/a"));
            QVERIFY(deleteDest()->isChecked()); // counts while hidden
            QVERIFY(!deleteDest()->isVisible());
            click(fAddRule, "BitBtnOK");
        });
        click(fRules, "ToolButtonAdd");
    });
    QCOMPARE(rulesFile(), QByteArray("1;a;/a;T;\r\n2;*.x;/dest;F;\r\n3;edited;/a;T;\r\n"));
}

void TestRules::okChecksInOrder()
{
    start("");
    QList<QString> asked;
    inRulesWindow([&] {
        whenShown(fAddRule, [&] {
            const auto ok = [&] {
                click(fAddRule, "BitBtnOK");
                asked.append(Dialogs::lastAsked().text);
            };
            Dialogs::setNextAnswer(QMessageBox::Ok);
            ok(); // both empty
            mask()->setText(QStringLiteral("*.pdf"));
            Dialogs::setNextAnswer(QMessageBox::Ok);
            ok(); // no folder

            // Without a path there is no feedback: a mask the matcher rejects is accepted later.
            // With one, "Invalid mask" blocks OK and the focus goes back to the mask.
            fAddRule->openForFile(QStringLiteral("/in/x.pdf"), QStringLiteral("[x"));
            QCOMPARE(label("LabelMatch")->text(), QStringLiteral("Invalid mask"));
            folder()->setText(QStringLiteral("/p"));
            folder()->setFocus();
            Dialogs::setNextAnswer(QMessageBox::Ok);
            ok();
            QCOMPARE(fAddRule->focusWidget(), mask());
            // Erased, the label still says so, and the empty mask is reported first.
            mask()->clear();
            QCOMPARE(label("LabelMatch")->text(), QStringLiteral("Invalid mask"));
            Dialogs::setNextAnswer(QMessageBox::Ok);
            ok();
            QVERIFY(fAddRule->isVisible());
            fAddRule->reject();
        });
        click(fRules, "ToolButtonAdd");
    });
    const QString fill = QStringLiteral("Please fill up all fields");
    QCOMPARE(asked, (QList<QString>{fill, fill, QStringLiteral("Invalid mask"), fill}));

    // No path: no feedback while typing, but OK still refuses a mask the matcher rejects (it would
    // stop every later match); a valid mask goes in as typed, untrimmed.
    inRulesWindow([&] {
        whenShown(fAddRule, [&] {
            fAddRule->openForFile(QString(), QString());
            label("LabelMatch")->clear();
            mask()->setText(QStringLiteral(" [x "));
            QCOMPARE(label("LabelMatch")->text(), QString());
            Dialogs::setNextAnswer(QMessageBox::Ok);
            click(fAddRule, "BitBtnOK");
            QCOMPARE(Dialogs::lastAsked().text, QStringLiteral("Invalid mask"));
            QCOMPARE(fAddRule->focusWidget(), mask());
            QVERIFY(fAddRule->isVisible());
            mask()->setText(QStringLiteral("*.odt["));
            Dialogs::setNextAnswer(QMessageBox::Ok);
            click(fAddRule, "BitBtnOK");
            QVERIFY(fAddRule->isVisible());
            mask()->setText(QStringLiteral(" [x] "));
            click(fAddRule, "BitBtnOK");
        });
        click(fRules, "ToolButtonAdd");
    });
    QCOMPARE(rulesFile(), QByteArray("1; [x] ;/p;F;\r\n"));
}

void TestRules::folderMustBeAbsolute_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("saved"); // empty: refused
    QTest::newRow("absolute") << "/srv/PDF"
                              << "/srv/PDF";
    QTest::newRow("home and below") << "~/Documents/PDF"
                                    << "<home>/Documents/PDF";
    QTest::newRow("home itself") << "~"
                                 << "<home>";
    QTest::newRow("home with a slash") << "~/"
                                       << "<home>/";
    QTest::newRow("relative") << "Documents/PDF"
                              << "";
    QTest::newRow("dot") << "./PDF"
                         << "";
    QTest::newRow("another user's home") << "~ann/PDF"
                                         << "";
    QTest::newRow("leading blank") << " /srv/PDF"
                                   << "";
    QTest::newRow("tilde inside") << "/srv/~/PDF"
                                  << "/srv/~/PDF";
}

void TestRules::folderMustBeAbsolute()
{
    QFETCH(QString, typed);
    QFETCH(QString, saved);
    const QByteArray oldHome = qgetenv("HOME");
    const auto restoreHome = qScopeGuard([&] { qputenv("HOME", oldHome); });
    const QString home = homePath() + QStringLiteral("/ann");
    qputenv("HOME", QFile::encodeName(home));
    saved.replace(QStringLiteral("<home>"), home);
    start("");
    inRulesWindow([&] {
        whenShown(fAddRule, [&] {
            mask()->setText(QStringLiteral("*.pdf"));
            folder()->setText(typed);
            if (saved.isEmpty()) {
                Dialogs::setNextAnswer(QMessageBox::Ok);
                mask()->setFocus();
                click(fAddRule, "BitBtnOK");
                QCOMPARE(Dialogs::lastAsked().icon, QMessageBox::Warning);
                QVERIFY2(Dialogs::lastAsked().text.contains(QLatin1String("not an absolute folder")),
                         qPrintable(Dialogs::lastAsked().text));
                // The dialog stays open with the folder as typed and the focus in it.
                QVERIFY(fAddRule->isVisible());
                QCOMPARE(folder()->text(), typed);
                QCOMPARE(fAddRule->focusWidget(), folder());
                fAddRule->reject();
            } else {
                click(fAddRule, "BitBtnOK");
                QVERIFY(!fAddRule->isVisible());
                QCOMPARE(folder()->text(), saved); // and the next opening shows it so
            }
        });
        click(fRules, "ToolButtonAdd");
    });
    QCOMPARE(rulesFile(), saved.isEmpty() ? QByteArray() : "1;*.pdf;" + QFile::encodeName(saved) + ";F;\r\n");
}

void TestRules::matchFeedback_data()
{
    QTest::addColumn<QString>("maskText");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QColor>("colour");
    QTest::newRow("match, any case") << QStringLiteral("*REPORT*") << QStringLiteral("Match") << QColor(0, 128, 0);
    QTest::newRow("no match") << QStringLiteral("*.doc") << QStringLiteral("NO Match") << QColor(255, 0, 0);
    QTest::newRow("invalid") << QStringLiteral("*[a") << QStringLiteral("Invalid mask") << QColor(255, 0, 0);
    QTest::newRow("non-ASCII") << QStringLiteral("*Фото*") << QStringLiteral("Match") << QColor(0, 128, 0);
    QTest::newRow("10,000 bytes") << QString(10000, QLatin1Char('*')) << QStringLiteral("Match") << QColor(0, 128, 0);
}

void TestRules::matchFeedback()
{
    QFETCH(QString, maskText);
    QFETCH(QString, text);
    QFETCH(QColor, colour);
    start("");
    fAddRule->openForFile(QStringLiteral("/home/ann/Фото/report 2026.pdf"), maskText);
    QCOMPARE(label("LabelMatch")->text(), text);
    QCOMPARE(label("LabelMatch")->palette().color(QPalette::WindowText), colour);
    // Setting the same text again is no change: the label keeps what it says.
    label("LabelMatch")->setText(QStringLiteral("kept"));
    fAddRule->openForFile(QStringLiteral("/other"), maskText);
    QCOMPARE(label("LabelMatch")->text(), QStringLiteral("kept"));
}

void TestRules::unstorableCharactersRefused_data()
{
    QTest::addColumn<QString>("maskText");
    QTest::addColumn<QString>("folderText");
    QTest::newRow("; in the mask") << QStringLiteral("*a;b*") << QStringLiteral("/d");
    QTest::newRow("; in the folder") << QStringLiteral("*.pdf") << QStringLiteral("/d;e");
    QTest::newRow("line break in the mask") << QStringLiteral("*two\nlines*") << QStringLiteral("/d");
}

void TestRules::unstorableCharactersRefused()
{
    QFETCH(QString, maskText);
    QFETCH(QString, folderText);
    start("");
    inRulesWindow([&] {
        whenShown(fAddRule, [&] {
            mask()->setText(maskText);
            folder()->setText(folderText);
            Dialogs::setNextAnswer(QMessageBox::Ok);
            click(fAddRule, "BitBtnOK");
            QVERIFY(fAddRule->isVisible());
            QCOMPARE(Dialogs::lastAsked().icon, QMessageBox::Warning);
            QVERIFY2(Dialogs::lastAsked().text.contains(QLatin1String("rules file")),
                     qPrintable(Dialogs::lastAsked().text));
            fAddRule->reject();
        });
        click(fRules, "ToolButtonAdd");
        QVERIFY(rows().isEmpty());
    });
}

void TestRules::okRefusesAProblem_data()
{
    QTest::addColumn<QString>("field"); // the box given `value`
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("told"); // a part of the message
    QTest::newRow("misspelt placeholder in the folder") << "DirectoryEdit"
                                                        << "/p/{yaer}"
                                                        << "{yaer}";
    QTest::newRow("unclosed brace in the folder") << "DirectoryEdit"
                                                  << "/p/{year"
                                                  << "{year";
    QTest::newRow("size") << "EditSizeAbove"
                          << "10Q"
                          << "size>10Q";
    QTest::newRow("age") << "EditAgeBelow"
                         << "3y"
                         << "age<3y";
    QTest::newRow("type") << "EditType"
                          << "pictures"
                          << "type=pictures";
    QTest::newRow("mask to leave out") << "EditNot"
                                       << "*[a"
                                       << "*[a";
    QTest::newRow("placeholder in the name") << "EditName"
                                             << "{nmae}.{ext}"
                                             << "{nmae}";
    QTest::newRow("a folder in the name") << "EditName"
                                          << "sub/{name}"
                                          << "sub/{name}";
    QTest::newRow("unknown option") << "EditOther"
                                    << "colour=red;"
                                    << "colour=red";
    QTest::newRow("; in the name") << "EditName"
                                   << "a;b"
                                   << "rules file";
    QTest::newRow("; in the mask to leave out") << "EditNot"
                                                << "*;*"
                                                << "rules file";
    QTest::newRow("; in the type") << "EditType"
                                   << "image/*;x"
                                   << "rules file";
}

void TestRules::okRefusesAProblem()
{
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(QString, told);
    start("");
    inRulesWindow([&] {
        whenShown(fAddRule, [&] {
            mask()->setText(QStringLiteral("*.jpg"));
            folder()->setText(QStringLiteral("/p"));
            // Typed where it goes (the other box shows only for an edited rule that holds such options).
            auto *edit = qobject_cast<QLineEdit *>(dialogChild(field));
            QVERIFY(edit);
            edit->setText(value);
            mask()->setFocus();
            Dialogs::setNextAnswer(QMessageBox::Ok);
            click(fAddRule, "BitBtnOK");
            QCOMPARE(Dialogs::lastAsked().icon, QMessageBox::Warning);
            QVERIFY2(Dialogs::lastAsked().text.contains(told), qPrintable(Dialogs::lastAsked().text));
            // The dialog stays, with the field to mend in sight and the focus in it.
            QVERIFY(fAddRule->isVisible());
            QCOMPARE(fAddRule->focusWidget(), edit);
            QVERIFY(field == QLatin1String("DirectoryEdit") ||
                    dialogChild(QStringLiteral("GroupOptions"))->isVisible());
            fAddRule->reject();
        });
        click(fRules, "ToolButtonAdd");
        QVERIFY(rows().isEmpty());
    });
}

void TestRules::optionsMadeAndKept()
{
    start("1;*.odt;/o;F;size>1M;identical=skip;colour=red;\r\n");
    const QSize closed = fAddRule->size();
    inRulesWindow([&] {
        // A new rule: the section closed, the dialog as small as a plain rule needs.
        whenShown(fAddRule, [&] {
            QCOMPARE(fAddRule->size(), closed);
            QVERIFY(!dialogChild(QStringLiteral("GroupOptions"))->isVisible());
            click(fAddRule, "ToolButtonOptions");
            QVERIFY(dialogChild(QStringLiteral("GroupOptions"))->isVisible());
            QVERIFY(fAddRule->height() > closed.height());
            const QRect ok = dialogChild(QStringLiteral("BitBtnOK"))->geometry();
            QVERIFY(ok.top() > dialogChild(QStringLiteral("GroupOptions"))->geometry().bottom());
            QVERIFY(ok.bottom() < fAddRule->height());
            QVERIFY(!box("EditOther")->isVisible()); // no rule read with such options
            mask()->setText(QStringLiteral("*.jpg"));
            folder()->setText(QStringLiteral("/p/{year}"));
            box("EditSizeAbove")->setText(QStringLiteral(" 10M ")); // blanks around a number go
            box("EditAgeAbove")->setText(QStringLiteral("2w"));
            box("EditType")->setText(QStringLiteral("image/*"));
            box("EditName")->setText(QStringLiteral(" {name}.{ext}")); // in a name they count
            combo("ComboAction")->setCurrentIndex(1);
            combo("ComboIdentical")->setCurrentIndex(2);
            click(fAddRule, "BitBtnOK");
            QVERIFY(!fAddRule->isVisible());
        });
        click(fRules, "ToolButtonAdd");

        // Reset for the next: the options gone with the mask, the section closed again.
        whenShown(fAddRule, [&] {
            QCOMPARE(fAddRule->size(), closed);
            QCOMPARE(box("EditSizeAbove")->text(), QString());
            QCOMPARE(combo("ComboAction")->currentIndex(), 0);
            // Sent to the trash, a rule needs no folder.
            mask()->setText(QStringLiteral("*.tmp"));
            folder()->clear();
            Dialogs::setNextAnswer(QMessageBox::Ok);
            click(fAddRule, "BitBtnOK");
            QCOMPARE(Dialogs::lastAsked().text, QStringLiteral("Please fill up all fields"));
            click(fAddRule, "ToolButtonOptions");
            combo("ComboAction")->setCurrentIndex(2);
            click(fAddRule, "BitBtnOK");
            QVERIFY(!fAddRule->isVisible());
        });
        click(fRules, "ToolButtonAdd");

        // An edited rule shows what it holds, the section open; what the boxes cannot show is kept apart.
        select(0);
        whenShown(fAddRule, [&] {
            QVERIFY(dialogChild(QStringLiteral("GroupOptions"))->isVisible());
            QCOMPARE(box("EditSizeAbove")->text(), QStringLiteral("1M"));
            QCOMPARE(combo("ComboIdentical")->currentIndex(), 1);
            QVERIFY(box("EditOther")->isVisible());
            QCOMPARE(box("EditOther")->text(), QStringLiteral("colour=red;"));
            QCOMPARE(QAccessible::queryAccessibleInterface(box("EditOther"))->text(QAccessible::Name),
                     QStringLiteral("Other:"));
            box("EditOther")->clear();
            box("EditSizeBelow")->setText(QStringLiteral("1G"));
            click(fAddRule, "BitBtnOK");
            QVERIFY(!fAddRule->isVisible());
        });
        click(fRules, "ToolButton1");
        QCOMPARE(rules()->index(0, RuleListModel::ColumnOptions).data().toString(),
                 QStringLiteral("larger than 1 MiB, smaller than 1 GiB; identical: skip"));
    });
    QCOMPARE(rulesFile(), QByteArray("1;*.odt;/o;F;size>1M;size<1G;identical=skip;\r\n"
                                     "2;*.jpg;/p/{year};F;size>10M;age>2w;type=image/*;name= {name}.{ext};"
                                     "action=copy;identical=trash;\r\n"
                                     "3;*.tmp;;F;action=trash;\r\n"));
}

void TestRules::optionsFromTheKeyboard()
{
    start("");
    whenShown(fAddRule, [&] {
        // Alt+O opens the section; each box has its letter, its label as buddy and its accessible name.
        QTest::keyClick(mask(), Qt::Key_O, Qt::AltModifier);
        QTRY_VERIFY(dialogChild(QStringLiteral("GroupOptions"))->isVisible()); // the button's click is animated
        const struct
        {
            Qt::Key key;
            const char *field;
            const char *name;
        } fields[] = {
            {Qt::Key_L, "EditSizeAbove", "Size larger than:"},
            {Qt::Key_M, "EditSizeBelow", "Size smaller than:"},
            {Qt::Key_D, "EditAgeAbove", "Older than:"},
            {Qt::Key_N, "EditAgeBelow", "Newer than:"},
            {Qt::Key_Y, "EditType", "Type:"},
            {Qt::Key_T, "EditNot", "Not:"},
            {Qt::Key_A, "EditName", "New name:"},
            {Qt::Key_C, "ComboAction", "Action:"},
            {Qt::Key_I, "ComboIdentical", "Identical file:"},
        };
        for (const auto &f : fields) {
            QWidget *field = dialogChild(QLatin1String(f.field));
            QTest::keyClick(fAddRule->focusWidget(), f.key, Qt::AltModifier);
            QVERIFY2(fAddRule->focusWidget() == field, f.field);
            QCOMPARE(field->accessibleName(), QLatin1String(f.name));
            QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(field);
            if (!qobject_cast<QComboBox *>(field)) {
                QCOMPARE(accessible->text(QAccessible::Name), QLatin1String(f.name));
                continue;
            }
            // A drop-down box tells its value as its name; its label comes as the label of it.
            const auto labels = accessible->relations(QAccessible::Label);
            QCOMPARE(labels.size(), 1);
            QCOMPARE(labels.first().first->text(QAccessible::Name).remove(u'&'), QLatin1String(f.name));
        }
        QTest::keyClick(fAddRule->focusWidget(), Qt::Key_O, Qt::AltModifier);
        QTRY_VERIFY(!dialogChild(QStringLiteral("GroupOptions"))->isVisible());
        QCOMPARE(QAccessible::queryAccessibleInterface(dialogChild(QStringLiteral("ToolButtonOptions")))
                     ->text(QAccessible::Name),
                 QStringLiteral("Options"));
        fAddRule->reject();
    });
    fAddRule->exec();
}

void TestRules::feedbackCountsConditions_data()
{
    QTest::addColumn<QString>("maskText");
    QTest::addColumn<QString>("folderText");
    QTest::addColumn<QStringList>("options"); // box=value
    QTest::addColumn<QString>("verdict");
    QTest::addColumn<QString>("conditions");
    QTest::addColumn<QString>("outcome"); // "<dir>": the file's folder
    // The file: IMG_0042.JPG, 2000 bytes, last changed on 7 March 2015.
    QTest::newRow("plain rule: the verdict alone") << "*.jpg"
                                                   << "/p" << QStringList() << "Match"
                                                   << ""
                                                   << "";
    QTest::newRow("both hold") << "*.jpg"
                               << "/p" << QStringList{"EditSizeAbove=1K", "EditAgeAbove=1w"} << "Match"
                               << "(2 of 2 conditions)"
                               << "Move to /p/IMG_0042.JPG";
    QTest::newRow("one fails") << "*.jpg"
                               << "/p" << QStringList{"EditSizeAbove=1M", "EditAgeAbove=1w"} << "NO Match"
                               << "(1 of 2 conditions)"
                               << "";
    QTest::newRow("the mask fails") << "*.png"
                                    << "/p" << QStringList{"EditType=image/*"} << "NO Match"
                                    << "(1 of 1 condition)"
                                    << "";
    QTest::newRow("a mask to leave out") << "*.jpg"
                                         << "/p" << QStringList{"EditNot=<dir>/*"} << "NO Match"
                                         << "(0 of 1 condition)"
                                         << "";
    QTest::newRow("folder and name for the file")
        << "*.jpg"
        << "/p/{year}/{month}" << QStringList{"EditName={year}-{month}-{day} {name}.{ext}"} << "Match"
        << ""
        << "Move to /p/2015/03/2015-03-07 IMG_0042.jpg";
    QTest::newRow("copy") << "*.jpg"
                          << "/p" << QStringList{"ComboAction=1"} << "Match"
                          << ""
                          << "Copy to /p/IMG_0042.JPG";
    QTest::newRow("trash") << "*.jpg"
                           << "" << QStringList{"ComboAction=2"} << "Match"
                           << ""
                           << "To the trash";
    QTest::newRow("invalid option") << "*.jpg"
                                    << "/p" << QStringList{"EditSizeAbove=10Q"} << "Invalid rule"
                                    << ""
                                    << "\"size>10Q\" is not a size (give bytes, or a number with K, M or G)";
    QTest::newRow("invalid mask first") << "*[a"
                                        << "/p" << QStringList{"EditSizeAbove=10Q"} << "Invalid mask"
                                        << ""
                                        << "";
}

void TestRules::feedbackCountsConditions()
{
    QFETCH(QString, maskText);
    QFETCH(QString, folderText);
    QFETCH(QStringList, options);
    QFETCH(QString, verdict);
    QFETCH(QString, conditions);
    QFETCH(QString, outcome);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("IMG_0042.JPG"));
    TestFiles::writeAll(file, QByteArray(2000, 'x'));
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.setFileTime(QDateTime(QDate(2015, 3, 7), QTime(12, 0)), QFileDevice::FileModificationTime));
    }
    start("");
    folder()->setText(folderText);
    for (const QString &option : options) {
        const QString name = option.section(QLatin1Char('='), 0, 0);
        QString value = option.section(QLatin1Char('='), 1);
        value.replace(QStringLiteral("<dir>"), dir.path());
        if (auto *c = qobject_cast<QComboBox *>(dialogChild(name)))
            c->setCurrentIndex(value.toInt());
        else
            qobject_cast<QLineEdit *>(dialogChild(name))->setText(value);
    }
    fAddRule->openForFile(file, maskText);
    QCOMPARE(label("LabelMatch")->text(), verdict);
    QCOMPARE(label("LabelConditions")->text(), conditions);
    QCOMPARE(label("LabelOutcome")->toolTip(), outcome);
    // As the fields change, so does the feedback: the conditions gone, the verdict is the mask's alone.
    if (verdict != QLatin1String("Invalid mask")) {
        for (const char *name : {"EditSizeAbove", "EditAgeAbove", "EditType", "EditNot", "EditName"})
            box(name)->clear();
        combo("ComboAction")->setCurrentIndex(0);
        folder()->setText(QStringLiteral("/p"));
        QCOMPARE(label("LabelMatch")->text(),
                 maskText == QLatin1String("*.jpg") ? QStringLiteral("Match") : QStringLiteral("NO Match"));
        QCOMPARE(label("LabelConditions")->text(), QString());
        QCOMPARE(label("LabelOutcome")->text(), QString());
    }
}

void TestRules::deleteDestCheckBox()
{
    start("");
    QVERIFY(!deleteDest()->isVisibleTo(fAddRule));
    QCOMPARE(deleteDest()->toolTip(),
             QStringLiteral("CAUTION:\nThis option will delete ALL FILES that match in the destination Folder."));
    for (int opening = 0; opening < 2; ++opening) {
        inRulesWindow([&] {
            whenShown(fAddRule, [&] {
                if (opening == 0)
                    QTest::keyClick(mask(), Qt::Key_F12); // F12 from any control
                QVERIFY(deleteDest()->isVisible());       // and for the rest of the run
                QCOMPARE(deleteDest()->text(), QStringLiteral("Delete MATCH on destination"));
                mask()->setText(QStringLiteral("*.%1").arg(opening));
                folder()->setText(QStringLiteral("/d"));
                deleteDest()->setChecked(opening == 0);
                click(fAddRule, "BitBtnOK");
            });
            click(fRules, "ToolButtonAdd");
        });
    }
    QCOMPARE(rulesFile(), QByteArray("1;*.0;/d;T;\r\n2;*.1;/d;F;\r\n"));
}

void TestRules::folderPicker()
{
    QTemporaryDir root;
    QVERIFY(QDir(root.path()).mkpath(QStringLiteral("Visible/Inner")) &&
            QDir(root.path()).mkpath(QStringLiteral(".hidden")));
    start("");
    folder()->setText(root.path());
    bool checked = false;
    whenShown(fAddRule, [&] {
        whenShown([] { return fAddRule->findChild<QFileDialog *>(QStringLiteral("FolderPicker")); },
                  [&] {
                      auto *picker = fAddRule->findChild<QFileDialog *>(QStringLiteral("FolderPicker"));
                      QVERIFY(!(picker->filter() & QDir::Hidden)); // hidden folders are not offered
                      QCOMPARE(picker->fileMode(), QFileDialog::Directory);
                      QCOMPARE(picker->directory().absolutePath(), root.path()); // starts at the typed folder
                      // Into the folder and Choose (selectFile() would not do: it leaves the name box
                      // alone while the box has the focus, as it has once the picker is active).
                      picker->setDirectory(root.path() + QStringLiteral("/Visible"));
                      QMetaObject::invokeMethod(picker, "accept");
                      checked = true;
                  });
        click(fAddRule, "DirectoryEditButton");
        QCOMPARE(folder()->text(), root.path() + QStringLiteral("/Visible"));
        fAddRule->reject();
    });
    fAddRule->exec();
    QVERIFY(checked);
}

void TestRules::folderPickerFromTheKeyboard()
{
    start("");
    int opened = 0;
    whenShown(fAddRule, [&] {
        for (const QKeySequence &key : {QKeySequence(Qt::ALT | Qt::Key_Down), QKeySequence(Qt::Key_F4)}) {
            whenShown([] { return fAddRule->findChild<QFileDialog *>(QStringLiteral("FolderPicker")); },
                      [&] {
                          ++opened;
                          fAddRule->findChild<QFileDialog *>(QStringLiteral("FolderPicker"))->reject();
                      });
            // Offscreen, the dialog gets the keyboard back from the closed picker only when asked.
            activate(fAddRule);
            folder()->setFocus();
            QTest::keySequence(folder(), key);
        }
        // In the mask box the keys are the box's own.
        whenShown([] { return fAddRule->findChild<QFileDialog *>(QStringLiteral("FolderPicker")); },
                  [&] {
                      ++opened;
                      fAddRule->findChild<QFileDialog *>(QStringLiteral("FolderPicker"))->reject();
                  });
        activate(fAddRule);
        mask()->setFocus();
        QTest::keyClick(mask(), Qt::Key_Down, Qt::AltModifier);
        QTest::keyClick(mask(), Qt::Key_F4);
        fAddRule->reject();
    });
    fAddRule->exec();
    QCOMPARE(opened, 2);
}

void TestRules::tabOrder()
{
    start("");
    const auto named = [](const char *name) { return fAddRule->findChild<QWidget *>(QLatin1String(name)); };
    const struct
    {
        bool boxShown;
        bool optionsShown;
    } cases[] = {{false, false}, {true, false}, {false, true}};
    for (const auto &c : cases) {
        // As laid out: the browse button after its box, the box beside Options after it.
        QList<QWidget *> cycle{mask(), folder(), named("DirectoryEditButton"), named("ToolButtonOptions")};
        if (c.boxShown)
            cycle.append(deleteDest());
        if (c.optionsShown) {
            for (const char *name : {"EditSizeAbove", "EditSizeBelow", "EditAgeAbove", "EditAgeBelow", "EditType",
                                     "EditNot", "EditName", "ComboAction", "ComboIdentical"})
                cycle.append(named(name));
        }
        cycle += {named("BitBtnOK"), named("BitBtnCancel")};
        const int presses = int(cycle.size()) + 2; // and round again
        QList<QWidget *> order;
        whenShown(fAddRule, [&] {
            deleteDest()->setVisible(c.boxShown);
            fAddRule->showOptions(c.optionsShown);
            for (int i = 0; i < presses; ++i) {
                order.append(fAddRule->focusWidget());
                QTest::keyClick(fAddRule->focusWidget(), Qt::Key_Tab);
            }
            fAddRule->showOptions(false);
            fAddRule->reject();
        });
        fAddRule->exec();
        QList<QWidget *> expected;
        for (int i = 0; i < presses; ++i)
            expected.append(cycle[i % cycle.size()]);
        QCOMPARE(order, expected);
    }
}

// --- the file list's commands ---------------------------------------------------------------------------

void TestRules::addRuleFromFileList_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QString>("prefilled");
    QTest::addColumn<QString>("feedback");
    QTest::newRow("slash") << QByteArray("/in/report.pdf") << QStringLiteral("*report.pdf*") << QStringLiteral("Match");
    QTest::newRow("backslash") << QByteArray("/in/a\\b.txt") << QStringLiteral("*b.txt*") << QStringLiteral("Match");
    QTest::newRow("colon") << QByteArray("/in/c:d.txt") << QStringLiteral("*d.txt*") << QStringLiteral("Match");
    QTest::newRow("bracket") << QByteArray("/in/[draft.txt") << QStringLiteral("*[draft.txt*")
                             << QStringLiteral("Invalid mask");
}

void TestRules::addRuleFromFileList()
{
    QFETCH(QByteArray, path);
    QFETCH(QString, prefilled);
    QFETCH(QString, feedback);
    start("1;*.zip;/z;F;\r\n", {"/in/first.zip", path});
    m_main->listFiles()->selectRow(1);
    bool seen = false;
    whenShown(fAddRule, [&] {
        QCOMPARE(label("LabelSource")->text(), QString::fromUtf8(path));
        QCOMPARE(mask()->text(), prefilled);
        QCOMPARE(label("LabelMatch")->text(), feedback);
        QCOMPARE(fAddRule->windowTitle(), QStringLiteral("Add Rule"));
        seen = true;
        if (feedback == QLatin1String("Invalid mask")) {
            fAddRule->reject();
            return;
        }
        folder()->setText(QStringLiteral("/new"));
        click(fAddRule, "BitBtnOK");
    });
    QTest::mouseDClick(m_main->listFiles()->viewport(), Qt::LeftButton, Qt::NoModifier,
                       m_main->listFiles()->visualRect(m_main->fileList()->index(1, 0)).center());
    QVERIFY(seen);
    if (feedback == QLatin1String("Invalid mask")) {
        QCOMPARE(rulesFile(), QByteArray("1;*.zip;/z;F;\r\n"));
        return;
    }
    // Saved, loaded and matched at once.
    QCOMPARE(rulesFile(), "1;*.zip;/z;F;\r\n2;" + prefilled.toUtf8() + ";/new;F;\r\n");
    QCOMPARE(m_main->fileList()->row(1).ruleNumber, QStringLiteral("2"));
    QCOMPARE(m_main->fileList()->row(1).moveTo, QStringLiteral("/new"));
    QCOMPARE(rows().size(), 2);

    // Several rows selected: nothing pre-filled; the dialog holds what the last OK left (empty).
    m_main->listFiles()->selectAll();
    whenShown(fAddRule, [&] {
        QCOMPARE(mask()->text(), QString());
        QCOMPARE(label("LabelSource")->text(), QString());
        fAddRule->reject();
    });
    m_main->addRuleForFile();
}

void TestRules::purgingRuleIsMarked()
{
    // A rule that sends files to the trash shows it where its folder stands: a picture, words and a
    // hint, for the eye and for a screen reader; the flag has no column.
    start("1;*.pdf;/pdf;F;\r\n2;*.zip;/zip;T;\r\n");
    const QString purge = QStringLiteral("Delete MATCH on destination: before a file is moved there, the files in "
                                         "the folder that match the mask are sent to the trash");
    inRulesWindow([&] {
        QTreeView *list = fRules->listRules();
        for (int c = 0; c < rules()->columnCount(); ++c) // the flag has no column of its own
            QVERIFY(rules()->headerData(c, Qt::Horizontal).toString() != QLatin1String("DeleteDest"));
        const QModelIndex plain = rules()->index(0, RuleListModel::ColumnMoveTo);
        const QModelIndex purging = rules()->index(1, RuleListModel::ColumnMoveTo);
        QCOMPARE(plain.data().toString(), QStringLiteral("/pdf"));
        QVERIFY(plain.data(Qt::DecorationRole).isNull());
        QCOMPARE(plain.data(Qt::ToolTipRole).toString(), QString());
        QCOMPARE(purging.data().toString(), QStringLiteral("/zip (matching files there go to the trash first)"));
        QVERIFY(!purging.data(Qt::DecorationRole).value<QIcon>().pixmap(16, 16).isNull());
        QCOMPARE(purging.data(Qt::ToolTipRole).toString(), purge);

        QAccessibleInterface *table = QAccessible::queryAccessibleInterface(list);
        QAccessibleInterface *cell = table->tableInterface()->cellAt(1, RuleListModel::ColumnMoveTo);
        QVERIFY(cell);
        QCOMPARE(cell->text(QAccessible::Name), purging.data().toString());
        QCOMPARE(cell->text(QAccessible::Description), purge);
    });
    // Only the list shows the words: the file keeps the folder and the flag.
    QCOMPARE(rulesFile(), QByteArray("1;*.pdf;/pdf;F;\r\n2;*.zip;/zip;T;\r\n"));
}

void TestRules::earlierRuleTakesTheFileFirst_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QString>("maskText");
    QTest::addColumn<QString>("note");   // what the feedback's second line says; empty: no offer
    QTest::addColumn<bool>("putBefore"); // the check box ticked before OK
    QTest::addColumn<QByteArray>("saved");
    QTest::addColumn<QString>("rowRule");
    const QByteArray pdf = "1;*.pdf;/pdf;F;\r\n";
    const QByteArray zip = "2;*.zip;/zip;T;\r\n";
    const QByteArray invoicePdf = "/in/invoice-2026.pdf";
    const QString invoices = QStringLiteral("*invoice*");
    const QString taken = QStringLiteral("Rule 1 (*.pdf) takes this file first");
    QTest::newRow("appended, as ever") << invoicePdf << invoices << taken << false
                                       << pdf + zip + "3;*invoice*;/Invoices;F;\r\n" << QStringLiteral("1");
    QTest::newRow("put before rule 1") << invoicePdf << invoices << taken << true
                                       << QByteArray("1;*invoice*;/Invoices;F;\r\n"
                                                     "2;*.pdf;/pdf;F;\r\n3;*.zip;/zip;T;\r\n")
                                       << QStringLiteral("1");
    QTest::newRow("before the second") << QByteArray("/in/invoice.zip") << invoices
                                       << QStringLiteral("Rule 2 (*.zip) takes this file first") << true
                                       << pdf + "2;*invoice*;/Invoices;F;\r\n3;*.zip;/zip;T;\r\n"
                                       << QStringLiteral("2");
    QTest::newRow("no earlier rule takes it") << QByteArray("/in/invoice.txt") << invoices << QString() << false
                                              << pdf + zip + "3;*invoice*;/Invoices;F;\r\n" << QStringLiteral("3");
    QTest::newRow("the new rule does not match") << invoicePdf << QStringLiteral("*bill*") << QString() << false
                                                 << pdf + zip + "3;*bill*;/Invoices;F;\r\n" << QStringLiteral("1");
}

void TestRules::earlierRuleTakesTheFileFirst()
{
    QFETCH(QByteArray, path);
    QFETCH(QString, maskText);
    QFETCH(QString, note);
    QFETCH(bool, putBefore);
    QFETCH(QByteArray, saved);
    QFETCH(QString, rowRule);
    start("1;*.pdf;/pdf;F;\r\n2;*.zip;/zip;T;\r\n", {path});
    m_main->listFiles()->selectRow(0);
    bool seen = false;
    whenShown(fAddRule, [&] {
        auto *before = fAddRule->findChild<QCheckBox *>(QStringLiteral("CheckBoxBefore"));
        QVERIFY(before);
        // Offered only while the new rule matches the file.
        mask()->setText(maskText);
        folder()->setText(QStringLiteral("/Invoices"));
        QCOMPARE(label("LabelOutcome")->toolTip(), note);
        QCOMPARE(before->isVisible(), !note.isEmpty());
        if (!note.isEmpty()) {
            QCOMPARE(label("LabelMatch")->text(), QStringLiteral("Match"));
            QCOMPARE(label("LabelOutcome")->text(), note);
            QCOMPARE(QAccessible::queryAccessibleInterface(before)->text(QAccessible::Name),
                     QStringLiteral("Put this rule before rule %1").arg(note.mid(5, 1)));
            QVERIFY(!before->isChecked()); // appended unless asked
        }
        if (putBefore) {
            // Ticked from the keyboard; then the new rule takes the file, and the note goes.
            before->setFocus(Qt::TabFocusReason);
            QTest::keyClick(before, Qt::Key_Space);
            QVERIFY(before->isChecked());
            QCOMPARE(label("LabelOutcome")->text(), QString());
        }
        seen = true;
        click(fAddRule, "BitBtnOK");
    });
    QTest::mouseDClick(m_main->listFiles()->viewport(), Qt::LeftButton, Qt::NoModifier,
                       m_main->listFiles()->visualRect(m_main->fileList()->index(0, 0)).center());
    QVERIFY(seen);
    QCOMPARE(rulesFile(), saved);
    QCOMPARE(m_main->fileList()->row(0).ruleNumber, rowRule);

    // The next opening offers nothing it was not asked for: the box unticked and gone.
    whenShown(fAddRule, [&] {
        QVERIFY(!fAddRule->findChild<QCheckBox *>(QStringLiteral("CheckBoxBefore"))->isChecked());
        QVERIFY(!fAddRule->findChild<QCheckBox *>(QStringLiteral("CheckBoxBefore"))->isVisible());
        fAddRule->reject();
    });
    m_main->listFiles()->clearSelection();
    m_main->addRuleForFile();
}

void TestRules::editRuleFromFileList()
{
    start("1;*.pdf;/p;F;\r\n2;*report*;/r;F;\r\n", {"/in/a.pdf", "/in/report.pdf", "/in/none.txt"});
    QTableView *list = m_main->listFiles();
    QAction *edit = m_main->findChild<QAction *>(QStringLiteral("MenuItemEditRule"));
    const struct
    {
        QList<int> rows;
        bool enabled;
    } cases[] = {{{0}, true}, {{2}, false}, {{}, false}, {{0, 1}, false}};
    for (const auto &c : cases) {
        list->clearSelection();
        for (int r : c.rows)
            list->selectionModel()->select(m_main->fileList()->index(r, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
        m_main->updateFileMenu();
        QCOMPARE(edit->isEnabled(), c.enabled);
    }

    // The new rule goes last: report.pdf keeps rule 1 although "*report*" matches it too.
    list->selectRow(1);
    whenShown(fAddRule, [&] {
        QCOMPARE(fAddRule->windowTitle(), QStringLiteral("Editing Rule 1"));
        QCOMPARE(fAddRule->EditIndex, 0);
        QCOMPARE(mask()->text(), QStringLiteral("*.pdf"));
        QCOMPARE(label("LabelSource")->text(), QString()); // no path, no feedback
        QCOMPARE(label("LabelMatch")->text(), QString());
        folder()->setText(QStringLiteral("/pdf"));
        click(fAddRule, "BitBtnOK");
    });
    m_main->editRuleOfFile();
    QCOMPARE(rulesFile(), QByteArray("1;*.pdf;/pdf;F;\r\n2;*report*;/r;F;\r\n"));
    QCOMPARE(m_main->fileList()->row(1).moveTo, QStringLiteral("/pdf"));
    QCOMPARE(m_main->fileList()->row(1).ruleNumber, QStringLiteral("1"));
}

void TestRules::editRuleWithBadNumbers()
{
    // A rules file written by hand: a number that names no row, and one that is no number.
    const QByteArray file("7;*.pdf;/p;F;\r\nx;*.txt;/t;F;\r\n");
    start(file, {"/in/a.pdf", "/in/b.txt"});
    m_main->listFiles()->selectRow(0);
    Dialogs::setNextAnswer(QMessageBox::Ok);
    m_main->editRuleOfFile();
    QCOMPARE(Dialogs::lastAsked().text, QStringLiteral("Rule 7 is not in the rule list"));

    m_main->listFiles()->selectRow(1);
    Dialogs::setNextAnswer(QMessageBox::Ok);
    QVERIFY(!ErrorReport::guard([&] { m_main->editRuleOfFile(); }));
    QCOMPARE(Dialogs::lastAsked().text, ErrorReport::reportText(QStringLiteral("\"x\" is an invalid integer")));
    QCOMPARE(Dialogs::lastAsked().count, 2);
    QVERIFY(!fAddRule->isVisible());
    QCOMPARE(fAddRule->EditIndex, -1);
    QCOMPARE(rulesFile(), file);
}

void TestRules::manyRules()
{
    QByteArray file;
    for (int i = 1; i <= 5000; ++i)
        file += QByteArray::number(i) + ";*." + QByteArray::number(i) + ";/d" + QByteArray::number(i) + ";F;\r\n";
    start(file);
    inRulesWindow([&] {
        QCOMPARE(rules()->rowCount(), 5000);
        select(0);
        click(fRules, "ToolButtonUp");
        QCOMPARE(rows().last(), (QStringList{"5000", "*.1", "/d1", "F"}));
        QCOMPARE(rows().first(), (QStringList{"1", "*.2", "/d2", "F"}));
    });
}

void TestRules::fileListOpeningsCarryState()
{
    start("1;*.pdf;/p;F;\r\n", {"/in/a.pdf", "/in/b.txt"});
    QTableView *list = m_main->listFiles();
    // Add Rule on b.txt, cancelled: its path and mask stay in the dialog...
    list->selectRow(1);
    whenShown(fAddRule, [&] { fAddRule->reject(); });
    m_main->addRuleForFile();

    // ...so Edit Rule on a.pdf (no path of its own) tells whether the rule's mask matches b.txt.
    list->selectRow(0);
    QStringList seen;
    whenShown(fAddRule, [&] {
        seen = {label("LabelSource")->text(), mask()->text(), label("LabelMatch")->text()};
        fAddRule->reject();
    });
    m_main->editRuleOfFile();
    QCOMPARE(seen, (QStringList{"/in/b.txt", "*.pdf", "NO Match"}));

    // Add Rule with both rows selected pre-fills nothing: what the last opening left shows.
    list->selectAll();
    whenShown(fAddRule, [&] {
        seen = {label("LabelSource")->text(), mask()->text()};
        fAddRule->reject();
    });
    m_main->addRuleForFile();
    QCOMPARE(seen, (QStringList{"/in/b.txt", "*.pdf"}));

    // A double click below the last row opens it too, pre-filling nothing (no single row selected).
    list->selectAll();
    bool opened = false;
    whenShown(fAddRule, [&] {
        opened = true;
        fAddRule->reject();
    });
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier,
                       QPoint(20, list->viewport()->height() - 5));
    QVERIFY(opened);
}

void TestRules::newRuleGoesLast()
{
    // report.pdf already has rule 1: a new rule that matches it too comes after, so it keeps rule 1.
    start("1;*.pdf;/p;F;\r\n", {"/in/report.pdf"});
    m_main->listFiles()->selectRow(0);
    whenShown(fAddRule, [&] {
        mask()->setText(QStringLiteral("*report*"));
        folder()->setText(QStringLiteral("/r"));
        click(fAddRule, "BitBtnOK");
    });
    m_main->addRuleForFile();
    QCOMPARE(rulesFile(), QByteArray("1;*.pdf;/p;F;\r\n2;*report*;/r;F;\r\n"));
    QCOMPARE(m_main->fileList()->row(0).ruleNumber, QStringLiteral("1"));
}

void TestRules::cancelledEditsSavedWithTheNextRule()
{
    // No rules file: a rules window closed with Cancel keeps its edits, and the file list's next OK
    // saves them with the new rule.
    start(QByteArray(), {"/in/a.txt"});
    inRulesWindow([&] { appendRow({"1", "*.pdf", "/p", false}); }, "ToolButtonAbort");
    QVERIFY(!QFile::exists(rulesPath()));
    m_main->listFiles()->selectRow(0);
    whenShown(fAddRule, [&] {
        folder()->setText(QStringLiteral("/t"));
        click(fAddRule, "BitBtnOK");
    });
    m_main->addRuleForFile();
    QCOMPARE(rulesFile(), QByteArray("1;*.pdf;/p;F;\r\n2;*a.txt*;/t;F;\r\n"));
}

void TestRules::numbersStayUntilAChange_data()
{
    QTest::addColumn<QByteArray>("button");
    QTest::addColumn<QByteArray>("dialogButton");
    QTest::addColumn<QByteArray>("file");
    QTest::newRow("add, cancelled") << QByteArray("ToolButtonAdd") << QByteArray("BitBtnCancel")
                                    << QByteArray("5;a;/a;F;\r\n9;b;/b;F;\r\n");
    QTest::newRow("edit, cancelled") << QByteArray("ToolButton1") << QByteArray("BitBtnCancel")
                                     << QByteArray("5;a;/a;F;\r\n9;b;/b;F;\r\n");
    QTest::newRow("edit, OK") << QByteArray("ToolButton1") << QByteArray("BitBtnOK")
                              << QByteArray("1;a;/a;F;\r\n2;b;/b;F;\r\n");
}

void TestRules::numbersStayUntilAChange()
{
    QFETCH(QByteArray, button);
    QFETCH(QByteArray, dialogButton);
    QFETCH(QByteArray, file);
    start("5;a;/a;F;\r\n9;b;/b;F;\r\n");
    inRulesWindow([&] {
        select(0);
        whenShown(fAddRule, [&] { click(fAddRule, dialogButton.constData()); });
        click(fRules, button.constData());
    });
    QCOMPARE(rulesFile(), file);
}

void TestRules::windowsTakeTheMainWindowStyle()
{
    start("");
    for (const bool onTop : {true, false}) {
        m_main->setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
        m_main->show();
        bool rulesOnTop = !onTop;
        bool dialogOnTop = !onTop;
        inRulesWindow([&] {
            rulesOnTop = fRules->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
            whenShown(fAddRule, [&] {
                dialogOnTop = fAddRule->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
                fAddRule->reject();
            });
            click(fRules, "ToolButtonAdd");
        });
        QCOMPARE(rulesOnTop, onTop);
        QCOMPARE(dialogOnTop, onTop);
    }
}

void TestRules::browseButtonFromTheKeyboard()
{
    // Tab after the folder box reaches the browse button; Enter or Space there opens the picker, and
    // Enter does not take the dialog's OK instead.
    start("");
    int opened = 0;
    whenShown(fAddRule, [&] {
        auto *browse = fAddRule->findChild<QToolButton *>(QStringLiteral("DirectoryEditButton"));
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Space}) {
            whenShown([] { return fAddRule->findChild<QFileDialog *>(QStringLiteral("FolderPicker")); },
                      [&] {
                          ++opened;
                          fAddRule->findChild<QFileDialog *>(QStringLiteral("FolderPicker"))->reject();
                      });
            activate(fAddRule);
            folder()->setFocus(Qt::TabFocusReason);
            QTest::keyClick(folder(), Qt::Key_Tab);
            QCOMPARE(fAddRule->focusWidget(), browse);
            QTest::keyClick(browse, key);
            QVERIFY(fAddRule->isVisible());
        }
        fAddRule->reject();
    });
    fAddRule->exec();
    QCOMPARE(opened, 2);
}

void TestRules::keyboardInTheRulesWindow_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("selected");
    QTest::addColumn<QString>("masks");
    QTest::newRow("Move Up") << QStringLiteral("ToolButtonUp") << 1 << QStringLiteral("bac");
    QTest::newRow("Move Down") << QStringLiteral("ToolButtonDown") << 0 << QStringLiteral("bac");
    QTest::newRow("Remove") << QStringLiteral("ToolButtonRemove") << 2 << QStringLiteral("ab");
}

void TestRules::keyboardInTheRulesWindow()
{
    // Enter on the button that has the keyboard presses it, as Space does.
    QFETCH(QString, button);
    QFETCH(int, selected);
    QFETCH(QString, masks);
    start("1;a;/a;F;\r\n2;b;/b;F;\r\n3;c;/c;F;\r\n");
    inRulesWindow([&] {
        select(selected);
        auto *pressed = fRules->findChild<QToolButton *>(button);
        pressed->setFocus(Qt::TabFocusReason);
        QTest::keyClick(pressed, Qt::Key_Return);
        QCOMPARE(column(1).join(QString()), masks);
        QVERIFY(fRules->isVisible()); // not taken for the window's OK
    });
}

void TestRules::focusedRuleIsSelected()
{
    start("1;a;/a;F;\r\n2;b;/b;F;\r\n");
    inRulesWindow([&] {
        QTreeView *list = fRules->listRules();
        auto *edit = fRules->findChild<QToolButton *>(QStringLiteral("ToolButton1"));
        // Reached by Tab with nothing selected, the list selects the row its focus is on: the commands
        // work on what the keyboard shows.
        select(-1);
        fRules->findChild<QToolButton *>(QStringLiteral("ToolButtonAdd"))->setFocus(Qt::TabFocusReason);
        QVERIFY(!edit->isEnabled());
        list->setFocus(Qt::TabFocusReason);
        QCOMPARE(selectedRow(), 0);
        QVERIFY(edit->isEnabled());
        // A row already selected stays so.
        select(1);
        edit->setFocus(Qt::TabFocusReason);
        list->setFocus(Qt::BacktabFocusReason);
        QCOMPARE(selectedRow(), 1);
        // Enter on a focused Add opens the rule dialog, whose rule goes last.
        fillRuleDialog(QStringLiteral("c"), QStringLiteral("/c"));
        auto *add = fRules->findChild<QToolButton *>(QStringLiteral("ToolButtonAdd"));
        add->setFocus(Qt::TabFocusReason);
        QTest::keyClick(add, Qt::Key_Enter, Qt::KeypadModifier);
        QCOMPARE(column(1).join(QString()), QStringLiteral("abc"));
    });
}

void TestRules::screenReaderView()
{
    start("1;a;/a;T;\r\n");
    inRulesWindow([&] {
        // The flag that clears the folder is not read out: no column of it, no "T" cell.
        QAccessibleInterface *list = QAccessible::queryAccessibleInterface(fRules->listRules());
        QVERIFY(list && list->tableInterface());
        for (int i = 0; i < list->childCount(); ++i) {
            const QString name = list->child(i)->text(QAccessible::Name);
            QVERIFY2(name != QLatin1String("DeleteDest") && name != QLatin1String("T"), qPrintable(name));
        }
        // A button's hint that repeats its name is not its description too, so it is read once; on hover
        // it shows all the same.
        for (QToolButton *button : fRules->findChildren<QToolButton *>()) {
            QAccessibleInterface *read = QAccessible::queryAccessibleInterface(button);
            QVERIFY2(read->text(QAccessible::Description) != read->text(QAccessible::Name),
                     qPrintable(button->objectName()));
        }
        auto *add = fRules->findChild<QToolButton *>(QStringLiteral("ToolButtonAdd"));
        QHelpEvent hover(QEvent::ToolTip, QPoint(5, 5), add->mapToGlobal(QPoint(5, 5)));
        QCoreApplication::sendEvent(add, &hover);
        QTRY_COMPARE(QToolTip::text(), QStringLiteral("Add"));
        QToolTip::hideText();
    });
    for (const char *name : {"ToolButtonSettings", "ButtonRules", "ButtonQuit"}) {
        QAccessibleInterface *read = QAccessible::queryAccessibleInterface(m_main->findChild<QWidget *>(QLatin1String(name)));
        QCOMPARE(read->text(QAccessible::Description), QString());
    }
}

int main(int argc, char **argv)
{
    VarnoApplication app(argc, argv);
    setApplicationTitle(QStringLiteral("Varno"));
    TestRules test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_rules.moc"
