/*
 * Lets the user look through the kept runs, search them for a file and ask for a run's undo. The
 * upper pane shows either the runs or the files found, the lower one the items of the selected
 * run. A selection in either upper list reaches runSelected(), which stores the id in
 * m_selectedRun and brings items and button in line with it; refresh(), search() and showRuns()
 * change the lists first and then the selection. The undo itself is left to whoever is connected
 * to undoRequested(). Each opening reads the history again, and closing saves the size.
 */
#include "gui/history/historywindow.h"

#include "core/errors.h"
#include "core/run/history.h"
#include "core/store/propstorage.h"
#include "core/textbytes.h"
#include "gui/history/historymodel.h"
#include "gui/history/runitemsmodel.h"
#include "gui/history/wherefoundmodel.h"
#include "gui/settings/windowstyle.h"
#include "gui/widgets/errorreport.h"

#include <QAction>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QShowEvent>
#include <QSplitter>
#include <QStackedWidget>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

namespace {
// The window's element in the session file, beside the main window's.
const QString sessionElement = QStringLiteral("TApplication/fHistory");
constexpr int smallestWidth = 320;
constexpr int smallestHeight = 240;

// Makes a flat, read-only list in which one whole row at a time can be selected. The caller sets
// the model, and the column widths after it.
QTreeView *makeList(QWidget *parent, const char *name, const QString &accessibleName)
{
    auto *list = new QTreeView(parent);
    list->setObjectName(QLatin1String(name));
    list->setAccessibleName(accessibleName);
    list->setRootIsDecorated(false);
    list->setItemsExpandable(false);
    list->setUniformRowHeights(true);
    list->setAllColumnsShowFocus(true);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setTextElideMode(Qt::ElideMiddle); // a path keeps its file name in sight
    list->header()->setSectionsMovable(false);
    // The selection stays visible when the list loses the focus.
    QPalette palette = list->palette();
    palette.setColor(QPalette::Inactive, QPalette::Highlight, palette.color(QPalette::Active, QPalette::Highlight));
    palette.setColor(QPalette::Inactive, QPalette::HighlightedText,
                     palette.color(QPalette::Active, QPalette::HighlightedText));
    list->setPalette(palette);
    return list;
}

// The columns at these widths, or as wide as their captions where a translation needs more.
void setColumnWidths(QTreeView *list, std::initializer_list<int> widths)
{
    int column = 0;
    for (const int width : widths) {
        // Needs the model set first, as the header has no sections without one. A width of 90
        // under a caption that wants 110 becomes 110.
        list->setColumnWidth(column, std::max(width, list->header()->sectionSizeHint(column)));
        ++column;
    }
}

QPushButton *makeButton(QWidget *parent, const char *name, const QString &text)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(QLatin1String(name));
    // Enter never presses a button it does not have the focus of: not Undo Run from the list.
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

QString idAt(const QTreeView *list, int role)
{
    // Single selection leaves at most one row here; the id is read from its first column, and no
    // row gives an empty id.
    const QModelIndexList rows = list->selectionModel()->selectedRows();
    return rows.isEmpty() ? QString() : rows.first().data(role).toString();
}
} // namespace

HistoryWindow::HistoryWindow(const QString &sessionFile, QWidget *parent)
    : QDialog(parent)
    , m_sessionFile(sessionFile)
    , m_runs(new HistoryModel(this))
    , m_items(new RunItemsModel(this))
    , m_found(new WhereFoundModel(this))
{
    setObjectName(QStringLiteral("fHistory"));
    setWindowTitle(tr("History"));
    setSizeGripEnabled(true);
    resize(820, 560);

    m_runList = makeList(this, "ListRuns", tr("Runs"));
    m_runList->setModel(m_runs);
    setColumnWidths(m_runList, {170, 90, 260}); // time, front end, counts; the state takes the rest
    m_runList->setTextElideMode(Qt::ElideRight); // words, not paths
    m_foundList = makeList(this, "ListFound", tr("Files found"));
    m_foundList->setModel(m_found);
    // What was done, as wide as its longest word in the language shown.
    int kindWidth = 90;
    for (const JournalRecord::Kind kind : {JournalRecord::Moved, JournalRecord::Copied, JournalRecord::Trashed,
                                           JournalRecord::MadeFolder})
        kindWidth = std::max(kindWidth, fontMetrics().horizontalAdvance(RunItemsModel::kindText(kind)) + 16);
    setColumnWidths(m_foundList, {170, kindWidth, 260});
    m_lists = new QStackedWidget(this);
    m_lists->addWidget(m_runList);
    m_lists->addWidget(m_foundList);

    m_itemList = makeList(this, "ListItems", tr("Items of the run"));
    m_itemList->setModel(m_items);
    setColumnWidths(m_itemList, {kindWidth, 260, 260});

    auto *splitter = new QSplitter(Qt::Vertical, this);
    splitter->setChildrenCollapsible(false);
    splitter->addWidget(m_lists);
    splitter->addWidget(m_itemList);
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 1);

    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("SearchBox"));
    m_search->setClearButtonEnabled(true);
    m_search->setPlaceholderText(tr("A file's name or old path, then Enter"));
    m_search->setAccessibleName(tr("Find a file"));
    // The box's own clear button, by a name a screen reader can read.
    for (QAction *action : m_search->findChildren<QAction *>()) {
        // This object name is internal to Qt: should it differ, no action matches and the button
        // merely goes without the text.
        if (action->objectName() == QLatin1String("_q_qlineeditclearaction"))
            action->setText(tr("Clear"));
    }
    auto *searchLabel = new QLabel(tr("&Find:"), this);
    searchLabel->setBuddy(m_search);

    m_note = new QLabel(this);
    m_note->setObjectName(QStringLiteral("HistoryNote"));
    m_note->setTextFormat(Qt::PlainText);
    m_note->setWordWrap(true);
    m_note->hide();

    m_undo = makeButton(this, "ButtonUndoRun", tr("&Undo Run"));
    m_undo->setIcon(QIcon::fromTheme(QStringLiteral("edit-undo")));
    m_refresh = makeButton(this, "ButtonRefresh", tr("&Refresh"));
    m_refresh->setToolTip(tr("Read the history again (F5)"));
    m_close = makeButton(this, "ButtonClose", tr("&Close"));

    auto *searchRow = new QHBoxLayout;
    searchRow->addWidget(searchLabel);
    searchRow->addWidget(m_search, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_note, 1);
    buttons->addStretch(); // the buttons keep their size while there is no note
    buttons->addWidget(m_undo);
    buttons->addWidget(m_refresh);
    buttons->addWidget(m_close);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(splitter, 1);
    layout->addLayout(searchRow);
    layout->addLayout(buttons);

    // The lists, the search, the buttons.
    setTabOrder(m_runList, m_foundList);
    // Each call starts from the widget placed by the one before, which makes one chain. Of the two
    // upper lists, Tab stops only at the one on show.
    setTabOrder(m_foundList, m_itemList);
    setTabOrder(m_itemList, m_search);
    setTabOrder(m_search, m_undo);
    setTabOrder(m_undo, m_refresh);
    setTabOrder(m_refresh, m_close);

    // Wraps an action so that it runs within ErrorReport::guard() each time its signal comes. The
    // action is copied into the slot, because the signals come long after the constructor's own
    // variables are gone.
    const auto guarded = [this](auto &&act) {
        return [this, act] { ErrorReport::guard([&] { act(); }); };
    };
    // A view gets a new selection model with setModel(), so this has to come after it. Clicks,
    // arrow keys and setCurrentIndex() all arrive here.
    connect(m_runList->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            guarded([this] { runSelected(idAt(m_runList, HistoryModel::RunIdRole)); }));
    connect(m_foundList->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            guarded([this] { runSelected(idAt(m_foundList, WhereFoundModel::RunIdRole)); }));
    connect(m_search, &QLineEdit::returnPressed, this, guarded([this] { search(m_search->text()); }));
    // Emptied (also by its clear button): the runs again.
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (text.isEmpty() && showsFound())
            ErrorReport::guard([this] { showRuns(); });
    });
    connect(m_undo, &QPushButton::clicked, this, guarded([this] { undoSelectedRun(); }));
    connect(m_refresh, &QPushButton::clicked, this, guarded([this] { refresh(); }));
    connect(m_close, &QPushButton::clicked, this, &QDialog::close);
    auto *refreshKey = new QShortcut(QKeySequence::Refresh, this);
    connect(refreshKey, &QShortcut::activated, this, guarded([this] { refresh(); }));
    m_runList->installEventFilter(this);
    m_foundList->installEventFilter(this);
    updateUndoButton();
}

HistoryWindow::~HistoryWindow() = default;

bool HistoryWindow::showsFound() const
{
    return m_lists->currentWidget() == m_foundList;
}

void HistoryWindow::refresh()
{
    const HistoryListing listing = listHistory();
    // The selection goes with the reset: keep the run to select it again.
    const QString selected = m_selectedRun;
    // A model reset empties the selection without sending selectionChanged, so m_selectedRun still
    // holds the old id and has to be brought in line below.
    m_runs->setRuns(listing.runs);
    QString note;
    QString noteTip;
    // One note at a time: a history that cannot be read outranks single files that were skipped.
    if (!listing.error.isEmpty()) {
        note = tr("The history cannot be read: %1").arg(listing.error);
    } else if (!listing.skipped.isEmpty()) {
        note = tr("%n file(s) among the kept runs could not be read and are left out.", nullptr,
                  int(listing.skipped.size()));
        noteTip = listing.skipped.join(QLatin1Char('\n'));
    }
    // Kept apart from the label, as a search without hits writes over the label and a later view
    // puts this text back.
    m_listingNote = note;
    m_note->setText(note);
    m_note->setToolTip(noteTip);
    m_note->setVisible(!note.isEmpty());
    if (showsFound() && !m_search->text().trimmed().isEmpty()) {
        // The search is run again and goes to its first hit; selectRun() then returns to the run
        // selected before, or selects nothing when no hit belongs to it.
        search(m_search->text());
        selectRun(selected);
        return;
    }
    // Emptied so that selectRun() reads the items again even if no selection signal comes. The run
    // selected before is preferred; if it is gone, the first in the list takes its place.
    m_selectedRun.clear();
    selectRun(m_runs->rowOf(selected) >= 0 ? selected
                                           : (m_runs->runs().isEmpty() ? QString() : m_runs->runs().first().id));
    if (m_selectedRun.isEmpty())
        showItems(); // nothing selected: no items either
}

void HistoryWindow::search(const QString &text)
{
    const QString wanted = text.trimmed();
    if (wanted.isEmpty()) {
        showRuns();
        return;
    }
    // The found files are shown with the start of their run, looked up by run id among the runs
    // already loaded.
    QHash<QString, QDateTime> started;
    for (const HistoryEntry &run : m_runs->runs())
        started.insert(run.id, run.started);
    const QList<WhereFound> found = whereIs(textToBytes(wanted));
    m_found->setFound(found, started);
    m_lists->setCurrentWidget(m_foundList);
    if (found.isEmpty()) {
        m_note->setText(tr("No run moved \"%1\".").arg(wanted));
        m_note->setToolTip(QString());
        m_note->show();
        // With no row to select, no signal will come, so the selected run is cleared by hand.
        m_selectedRun.clear();
        showItems();
        updateUndoButton();
        return;
    }
    m_note->setText(m_listingNote);
    m_note->setVisible(!m_listingNote.isEmpty());
    const QModelIndex first = m_found->index(0, 0);
    // The selection signal does the rest: runSelected() reads the items of the first hit's run and
    // sets the button.
    m_foundList->selectionModel()->setCurrentIndex(first, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void HistoryWindow::showRuns()
{
    // This comes first, since selectRun() works on the list that is on show.
    m_lists->setCurrentWidget(m_runList);
    m_note->setText(m_listingNote);
    m_note->setVisible(!m_listingNote.isEmpty());
    // The run of the file found stays selected.
    const QString selected = m_selectedRun;
    // The run list may still have this very row selected, and then no signal comes; the empty id
    // makes selectRun() call runSelected() itself.
    m_selectedRun.clear();
    selectRun(selected);
    if (m_selectedRun.isEmpty())
        showItems();
}

// Selects the run's row in the list on show, or clears the selection when the id is empty or not
// listed. Either way runSelected() is reached, through the signal or by a direct call.
void HistoryWindow::selectRun(const QString &id)
{
    QTreeView *list = showsFound() ? m_foundList : m_runList;
    int row = -1;
    if (!id.isEmpty()) {
        if (list == m_runList) {
            row = m_runs->rowOf(id);
        } else {
            // One run can have several hits; the first one is taken.
            for (int i = 0; i < m_found->found().size() && row < 0; ++i) {
                if (m_found->found()[i].runId == id)
                    row = i;
            }
        }
    }
    if (row < 0) {
        list->clearSelection();
        // Clearing an empty selection sends no signal, hence the direct call.
        runSelected(QString());
        return;
    }
    const QModelIndex index = list->model()->index(row, 0);
    list->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    list->scrollTo(index);
    if (m_selectedRun != id) // the selection was that row already
        runSelected(id);
}

void HistoryWindow::runSelected(const QString &id)
{
    // Stored first, as both calls below read it.
    m_selectedRun = id;
    showItems();
    updateUndoButton();
}

void HistoryWindow::showItems()
{
    if (m_selectedRun.isEmpty()) {
        m_items->setItems({});
        m_itemList->setToolTip(QString());
        return;
    }
    const RunItems items = readRunItems(m_selectedRun);
    m_items->setItems(items.items);
    // What of the run could not be read is not among its items: say why where they are.
    m_itemList->setToolTip(items.damage);
    m_itemList->setAccessibleDescription(items.damage);
}

// The entry lies in the model's own list: the pointer holds until the next setRuns() and must not
// be kept. Null when no run is selected or its id is no longer listed.
const HistoryEntry *HistoryWindow::selectedEntry() const
{
    const int row = m_runs->rowOf(m_selectedRun);
    return row < 0 ? nullptr : &m_runs->runs()[row];
}

void HistoryWindow::setUndoAllowed(bool allowed)
{
    m_undoAllowed = allowed;
    updateUndoButton();
}

void HistoryWindow::updateUndoButton()
{
    const HistoryEntry *run = selectedEntry();
    m_undo->setEnabled(m_undoAllowed && run && HistoryModel::undoable(*run));
    m_undo->setToolTip(run ? tr("Put back what run %1 did").arg(run->id) : QString());
}

void HistoryWindow::undoSelectedRun()
{
    const HistoryEntry *run = selectedEntry();
    // The same test as for the button, made again at the moment of use, so that undoRequested()
    // goes out only for a run that passes it.
    if (!m_undoAllowed || !run || !HistoryModel::undoable(*run))
        return;
    Q_EMIT undoRequested(run->id);
    // The undo's boxes hand the keyboard back to the main window: this is where the user was.
    if (isVisible())
        activateWindow();
}

// --- keys, showing, the size ----------------------------------------------------------------------------

bool HistoryWindow::eventFilter(QObject *watched, QEvent *event)
{
    // Enter on a list goes on to the run's items; it never undoes anything.
    if ((watched == m_runList || watched == m_foundList) && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            m_itemList->setFocus(Qt::OtherFocusReason);
            // A row the user was on stays current; otherwise the first one becomes it, so that the
            // arrow keys have a place to start.
            if (!m_itemList->currentIndex().isValid() && m_items->rowCount() > 0)
                m_itemList->setCurrentIndex(m_items->index(0, 0));
            // Swallowed: neither the list nor the dialog gets to see this Enter.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void HistoryWindow::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A spontaneous show comes from the window system, such as after minimising; the window was
    // not closed in between, so nothing is set up or read again.
    if (event->spontaneous())
        return;
    ErrorReport::guard([this] {
        // Over the main window the first time; where the user left it after that.
        if (!m_sizeRestored) {
            // Set before the work, so that a failure is not tried again at the next opening.
            m_sizeRestored = true;
            restoreSize();
            takeParentWindowStyleAndPlace(this);
        } else {
            takeParentWindowStyle(this);
        }
        refresh();
        QTreeView *list = showsFound() ? m_foundList : m_runList;
        list->setFocus(Qt::OtherFocusReason);
    });
}

void HistoryWindow::hideEvent(QHideEvent *event)
{
    QDialog::hideEvent(event);
    // Minimising hides the window spontaneously and saves nothing; closing it saves.
    if (!event->spontaneous())
        saveSize();
}

void HistoryWindow::restoreSize()
{
    if (m_sessionFile.isEmpty())
        return;
    try {
        const XMLPropStorage storage = XMLPropStorage::fromFile(m_sessionFile);
        const std::optional<QString> width = storage.value(sessionElement, QStringLiteral("Width"));
        const std::optional<QString> height = storage.value(sessionElement, QStringLiteral("Height"));
        const std::optional<int> w = width ? SessionValues::parseInteger(*width) : std::nullopt;
        const std::optional<int> h = height ? SessionValues::parseInteger(*height) : std::nullopt;
        // Both or neither: one side alone, or a text that is no integer, leaves the size set in
        // the constructor.
        if (!w || !h)
            return;
        // Never smaller than a window one can work in, never larger than the screen.
        QSize room(*w, *h);
        if (const QScreen *screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen())
            room = room.boundedTo(screen->availableGeometry().size());
        // The lower bound comes last and wins: 3000 x 200 saved, on a screen with 1920 x 1040
        // available, becomes 1920 x 200 and then 1920 x 240.
        resize(std::max(room.width(), smallestWidth), std::max(room.height(), smallestHeight));
    } catch (const VarnoError &error) {
        // The main window reports a session file it cannot read; this window keeps its own size.
        qWarning("%s", qPrintable(error.message()));
    }
}

void HistoryWindow::saveSize() const
{
    if (m_sessionFile.isEmpty())
        return;
    try {
        // The file is read afresh and written back with just these two values set, so that what
        // the main window keeps in it survives.
        XMLPropStorage storage = XMLPropStorage::fromFile(m_sessionFile);
        storage.setValue(sessionElement, QStringLiteral("Width"), QString::number(width()));
        storage.setValue(sessionElement, QStringLiteral("Height"), QString::number(height()));
        storage.saveIfModified(m_sessionFile);
    } catch (const VarnoError &error) {
        // Only the size is lost; closing the window must never fail for it.
        qWarning("%s", qPrintable(error.message()));
    }
}
