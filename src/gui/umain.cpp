#include "umain.h"

#include "checkupthread.h"
#include "configdir.h"
#include "dialogs.h"
#include "errorreport.h"
#include "errors.h"
#include "filelistmodel.h"
#include "fileops.h"
#include "inifile.h"
#include "journal.h"
#include "keypreview.h"
#include "mask.h"
#include "moverun.h"
#include "moverunowner.h"
#include "undo.h"
#include "textbytes.h"
#include "uabout.h"
#include "uaddrule.h"
#include "ui_umain.h"
#include "urilist.h"
#include "urules.h"
#include "usettings.h"
#include "weblinks.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QHeaderView>
#include <QHostInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QProxyStyle>
#include <QPushButton>
#include <QScopeGuard>
#include <QSet>
#include <QTableView>
#include <QTextDocument>
#include <QToolButton>
#include <QToolTip>

#include <algorithm>
#include <vector>

// The pictures are compiled into the static gui library, whose resource initialiser the linker would
// otherwise drop.
static void initResources()
{
    Q_INIT_RESOURCE(varno);
}

bool MoveInProgress = false;
TfMain *fMain = nullptr;

namespace {
const QString uriListType = QStringLiteral("text/uri-list");

// Hints without delay, everywhere in the program.
class NoHintPauseStyle final : public QProxyStyle
{
public:
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        if (hint == SH_ToolTip_WakeUpDelay)
            return 0;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

QToolButton *makeToolButton(QWidget *parent, const char *name, const QString &image, const QString &hint)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setIcon(QIcon(image));
    button->setIconSize(QSize(32, 32));
    button->setFixedSize(42, 42);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    if (!hint.isEmpty()) {
        button->setToolTip(hint);
        button->setAccessibleName(hint);
    }
    return button;
}
} // namespace

TfMain::TfMain(QWidget *parent)
    : QMainWindow(parent)
    , m_ui(std::make_unique<Ui::TfMain>())
{
    initResources();
    m_ui->setupUi(this);
    move(510, 119);
    setWindowIcon(QIcon(QStringLiteral(":/images/varno.svg")));
    setUpToolBar();

    m_files = new FileListModel(this);
    QTableView *list = m_ui->ListFiles;
    list->setModel(m_files);
    QHeaderView *columns = list->horizontalHeader();
    columns->setMinimumSectionSize(20);
    columns->setStretchLastSection(false);
    list->setColumnWidth(FileListModel::ColumnOrigin, 380);
    list->setColumnWidth(FileListModel::ColumnMoveTo, 450);
    list->setColumnWidth(FileListModel::ColumnRule, 45);
    QHeaderView *rows = list->verticalHeader();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setDefaultSectionSize(36);
    // The selection stays visible when the list loses the focus.
    QPalette palette = list->palette();
    palette.setColor(QPalette::Inactive, QPalette::Highlight, palette.color(QPalette::Active, QPalette::Highlight));
    palette.setColor(QPalette::Inactive, QPalette::HighlightedText,
                     palette.color(QPalette::Active, QPalette::HighlightedText));
    list->setPalette(palette);
    list->setMouseTracking(true);
    list->viewport()->setMouseTracking(true);

    m_statusText = new QLabel(this);
    m_statusText->setObjectName(QStringLiteral("StatusText"));
    m_statusText->setAccessibleName(tr("Status"));
    m_statusText->setTextFormat(Qt::PlainText);
    m_ui->StatusBar1->addWidget(m_statusText, 1);
    m_ui->StatusBar1->setFixedHeight(23);

    PopupMenuFiles = new QMenu(this);
    PopupMenuFiles->setObjectName(QStringLiteral("PopupMenuFiles"));
    PopupMenuFiles->addAction(m_ui->MenuItemEditRule);
    PopupMenuFiles->addAction(m_ui->MenuItemAddRule);

    auto guarded = [this](void (TfMain::*handler)()) {
        return [this, handler] { ErrorReport::guard([&] { (this->*handler)(); }); };
    };
    connect(ToolButtonSettings, &QToolButton::clicked, this, guarded(&TfMain::ToolButtonSettingsClick));
    connect(ButtonRules, &QToolButton::clicked, this, guarded(&TfMain::ButtonRulesClick));
    connect(ButtonMove, &QToolButton::clicked, this, guarded(&TfMain::ButtonMoveClick));
    connect(ButtonQuit, &QToolButton::clicked, this, guarded(&TfMain::ButtonQuitClick));
    connect(SpeedButtonDonate, &QPushButton::clicked, this, guarded(&TfMain::SpeedButtonDonateClick));
    connect(m_ui->MenuItemRules, &QAction::triggered, this, guarded(&TfMain::ButtonRulesClick));
    connect(m_ui->MenuItemMove, &QAction::triggered, this, guarded(&TfMain::ButtonMoveClick));
    connect(m_ui->MenuItemSettings, &QAction::triggered, this, guarded(&TfMain::ToolButtonSettingsClick));
    connect(m_ui->MenuItemExit, &QAction::triggered, this, guarded(&TfMain::ButtonQuitClick));
    connect(m_ui->MenuItemDonate, &QAction::triggered, this, guarded(&TfMain::SpeedButtonDonateClick));
    connect(m_ui->MenuItem8, &QAction::triggered, this, guarded(&TfMain::MenuItem8Click));
    connect(m_ui->MenuItemUndo, &QAction::triggered, this, guarded(&TfMain::MenuItemUndoClick));
    connect(m_ui->MenuEdit, &QMenu::aboutToShow, this, [this] { ErrorReport::guard([this] { updateUndo(); }); });
    connect(m_ui->MenuItemEditRule, &QAction::triggered, this, guarded(&TfMain::MenuItemEditRuleClick));
    connect(m_ui->MenuItemAddRule, &QAction::triggered, this, guarded(&TfMain::MenuItemAddRuleClick));
    connect(list, &QTableView::customContextMenuRequested, this, [this, list](const QPoint &pos) {
        ErrorReport::guard([&] {
            PopupMenuFilesPopup();
            PopupMenuFiles->popup(list->viewport()->mapToGlobal(pos));
        });
    });

    // Key preview: the window sees every key before its controls do. The same filter serves the
    // list's keys, pointer moves and hints.
    qApp->installEventFilter(this);

    ErrorReport::guard([this] { FormCreate(); });
    // The session's size, place and columns, right after the creation handler, before the first show.
    ErrorReport::guard([this] { m_session.restore(this); });
}

TfMain::~TfMain()
{
    if (fMain == this)
        fMain = nullptr;
}

void TfMain::setUpToolBar()
{
    QToolBar *bar = m_ui->ToolBar1;
    bar->setFixedHeight(44);
    bar->setContentsMargins(0, 0, 0, 0);
    ToolButtonSettings =
        makeToolButton(bar, "ToolButtonSettings", QStringLiteral(":/images/settings.svg"), tr("Settings"));
    ButtonRules = makeToolButton(bar, "ButtonRules", QStringLiteral(":/images/rules.svg"), tr("Rules (R)"));
    ButtonMove = makeToolButton(bar, "ButtonMove", QStringLiteral(":/images/move.svg"), tr("Move Files (M)"));
    ButtonMove->setText(tr("Varno"));
    ButtonMove->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    ButtonMove->setFixedSize(113, 42);
    ButtonMove->setAccessibleName(tr("Varno"));
    ButtonMove->setAccessibleDescription(tr("Move Files (M)"));
    QFont bold = ButtonMove->font();
    bold.setBold(true);
    ButtonMove->setFont(bold);
    ButtonQuit = makeToolButton(bar, "ButtonQuit", QStringLiteral(":/images/exit.svg"), tr("Exit"));
    // A plain flat button: a tool bar forces its own icon size on tool buttons, and this picture is wider.
    SpeedButtonDonate = new QPushButton(bar);
    SpeedButtonDonate->setObjectName(QStringLiteral("SpeedButtonDonate"));
    SpeedButtonDonate->setFlat(true);
    SpeedButtonDonate->setFocusPolicy(Qt::NoFocus);
    SpeedButtonDonate->setIcon(QIcon(QStringLiteral(":/images/donate.svg")));
    SpeedButtonDonate->setIconSize(QSize(92, 26));
    SpeedButtonDonate->setFixedSize(100, 42);
    SpeedButtonDonate->setAccessibleName(tr("Donate"));

    auto *stretch = new QWidget(bar);
    stretch->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    bar->addWidget(ToolButtonSettings);
    bar->addSeparator();
    bar->addWidget(ButtonRules);
    bar->addSeparator();
    bar->addWidget(ButtonMove);
    bar->addSeparator();
    bar->addWidget(ButtonQuit);
    bar->addWidget(stretch);
    bar->addWidget(SpeedButtonDonate);
}

QTableView *TfMain::listFiles() const
{
    return m_ui->ListFiles;
}

QString TfMain::statusText() const
{
    return m_statusText->text();
}

void TfMain::setStatusText(const QString &text)
{
    m_statusText->setText(text);
}

// --- start-up ---------------------------------------------------------------------------------------

void TfMain::FormCreate()
{
    MoveInProgress = false;
    if (!dynamic_cast<NoHintPauseStyle *>(QApplication::style()))
        QApplication::setStyle(new NoHintPauseStyle);
    m_sessionFile = configDirectory() + QStringLiteral("varno.xml");
}

void TfMain::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (m_shown || event->spontaneous())
        return;
    m_shown = true;
    ErrorReport::guard([this] { FormShow(); });
}

void TfMain::FormShow()
{
    // The settings live in the configuration directory: without it nothing below can be had.
    configDirectory();
    if (IniFile(settingsFilePath()).readBool("General", "update", true))
        TCheckUpThread::startCheck();
    ApplySettings();
    {
        m_files->beginBatch();
        const auto endBatch = qScopeGuard([this] { m_files->endBatch(); });
        for (const QByteArray &file : std::as_const(m_commandLineFiles))
            AddFile(file);
    }
    LoadRules();
    RefreshAssignments();
    updateUndo();
}

void TfMain::ApplySettings()
{
    const IniFile ini(settingsFilePath());
    setAlphaBlend(ini.readBool("General", "AlphaBlend", false));
    setAlphaBlendValue(quint8(ini.readInteger("General", "AlphaValue", 255) & 0xFF));
    setStayOnTop(ini.readBool("General", "Top", false));
}

void TfMain::setAlphaBlend(bool on)
{
    m_alphaBlend = on;
    setWindowOpacity(m_alphaBlend ? m_alphaBlendValue / 255.0 : 1.0);
}

void TfMain::setAlphaBlendValue(quint8 value)
{
    m_alphaBlendValue = value;
    setWindowOpacity(m_alphaBlend ? m_alphaBlendValue / 255.0 : 1.0);
}

void TfMain::setStayOnTop(bool onTop)
{
    if (windowFlags().testFlag(Qt::WindowStaysOnTopHint) == onTop)
        return;
    // New flags make a new native window, hidden: show it again as it was.
    const bool visible = isVisible();
    const Qt::WindowStates state = windowState();
    setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
    if (visible) {
        setWindowState(state);
        show();
    }
}

// --- the file list ----------------------------------------------------------------------------------

void TfMain::AddFile(const QByteArray &path)
{
    m_files->appendPath(path);
}

void TfMain::FormDropFiles(const QList<QByteArray> &paths)
{
    {
        m_files->beginBatch();
        const auto endBatch = qScopeGuard([this] { m_files->endBatch(); });
        for (const QByteArray &path : paths)
            AddFile(path);
    }
    RefreshAssignments();
}

// A drop only lists the files: it is always taken as a copy, so that no drag source deletes its files
// after a "move" drop.
void TfMain::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->mimeData()->hasFormat(uriListType)) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    }
}

void TfMain::dragMoveEvent(QDragMoveEvent *event)
{
    if (event->mimeData()->hasFormat(uriListType)) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    }
}

void TfMain::dropEvent(QDropEvent *event)
{
    if (!event->mimeData()->hasFormat(uriListType))
        return;
    const QList<QByteArray> paths =
        localPathsFromUriList(event->mimeData()->data(uriListType), QHostInfo::localHostName().toUtf8());
    event->setDropAction(Qt::CopyAction);
    event->accept();
    // The drag source waits for the drop to finish: add the files once it has, so that an error box
    // does not hold it.
    QMetaObject::invokeMethod(
        this, [this, paths] { ErrorReport::guard([&] { FormDropFiles(paths); }); }, Qt::QueuedConnection);
}

bool TfMain::ListFilesKeyDown(int key)
{
    if (key != Qt::Key_Delete)
        return false;
    if (MoveInProgress)
        return true; // the run visits rows by position: none may go while it is under way
    const QModelIndexList selected = m_ui->ListFiles->selectionModel()->selectedRows();
    if (selected.isEmpty())
        return true;
    int first = selected.first().row();
    for (const QModelIndex &index : selected)
        first = qMin(first, index.row());
    m_files->removeRows(first, 1);
    return true;
}

void TfMain::ListFilesMouseMove()
{
    updateListHint(m_ui->ListFiles->viewport()->mapFromGlobal(QCursor::pos()));
}

void TfMain::updateListHint(const QPoint &pos)
{
    QTableView *list = m_ui->ListFiles;
    const int row = list->indexAt(pos).row();
    if (row < 0)
        return;
    const int x0 = list->columnWidth(FileListModel::ColumnOrigin) + list->columnWidth(FileListModel::ColumnMoveTo);
    const int x1 = x0 + list->columnWidth(FileListModel::ColumnRule);
    if (pos.x() < x0 || pos.x() > x1) {
        list->setToolTip(QString());
        QToolTip::hideText();
        return;
    }

    const QString number = m_files->row(row).ruleNumber;
    QString hint;
    if (number.isEmpty()) {
        hint = tr("No matching rule") + QLatin1Char('\n') + tr("Double click to add...");
    } else {
        const int index = ruleIndexFor(number, RuleList.size());
        if (index >= 0)
            hint = tr("Mask: ") + RuleList[index].Mask;
        else
            hint = tr("Rule %1 is not in the rule list").arg(number);
    }
    list->setToolTip(hint);
    QToolTip::showText(list->viewport()->mapToGlobal(pos), Qt::convertFromPlainText(hint), list->viewport());
}

bool TfMain::eventFilter(QObject *watched, QEvent *event)
{
    QTableView *list = m_ui ? m_ui->ListFiles : nullptr;
    if (!list)
        return false;
    switch (event->type()) {
    case QEvent::KeyPress:
        return previewKey(
            this, watched, event, [this](int key) { return FormKeyDown(key); }, list,
            [this](int key) { return ListFilesKeyDown(key); });
    case QEvent::MouseMove:
        if (watched == list->viewport())
            ErrorReport::guard([this] { ListFilesMouseMove(); });
        break;
    case QEvent::MouseButtonDblClick:
        // Anywhere on the list, on a row or below the rows.
        if (watched == list->viewport()) {
            ErrorReport::guard([this] { MenuItemAddRuleClick(); });
            return true;
        }
        break;
    case QEvent::ToolTip:
        if (watched == list->viewport() || watched == list) {
            // The list's hint is worked out as the pointer moves; show it as it stands, as plain text.
            const QString hint = list->toolTip();
            if (hint.isEmpty())
                QToolTip::hideText();
            else
                QToolTip::showText(static_cast<QHelpEvent *>(event)->globalPos(), Qt::convertFromPlainText(hint),
                                   list->viewport());
            return true;
        }
        break;
    default:
        break;
    }
    return false;
}

bool TfMain::FormKeyDown(int key)
{
    if (key != Qt::Key_Escape)
        return false;
    close();
    return true;
}

// --- rules --------------------------------------------------------------------------------------------

void TfMain::LoadRules()
{
    const QString path = rulesFilePath();
    if (!QFileInfo(path).isFile())
        return;
    RuleList.clear();
    fRules->clearRows();
    readRulesFile(path, [this](const Rules &rule) {
        RuleList.append(rule);
        fRules->appendRow(ruleRow(rule));
    });
}

void TfMain::SaveRules()
{
    try {
        configDirectory();
    } catch (const VarnoError &) {
        // The lookup below raises the same error for the report.
    }
    writeRulesFile(rulesFilePath(), fRules->rows());
}

bool TfMain::RuleMatches(const CompiledMask &mask, const QByteArray &fileName) const
{
    return mask.matches(fileName);
}

void TfMain::RefreshAssignments()
{
    const int rows = m_files->size();
    if (rows == 0)
        return;
    // Each mask is parsed once per refresh; an invalid one still fails only when first tested.
    std::vector<CompiledMask> masks;
    masks.reserve(size_t(RuleList.size()));
    for (const Rules &rule : std::as_const(RuleList))
        masks.emplace_back(textToBytes(rule.Mask), false);

    int done = 0;
    const auto announce = qScopeGuard([&] { m_files->rowsChanged(0, done - 1); });
    for (int i = 0; i < rows; ++i) {
        const QByteArray &path = m_files->row(i).path;
        qsizetype hit = -1;
        for (size_t r = 0; r < masks.size(); ++r) {
            if (RuleMatches(masks[r], path)) {
                hit = qsizetype(r);
                break;
            }
        }
        if (hit >= 0)
            m_files->assign(i, RuleList[hit].MoveTo, RuleList[hit].Number);
        else
            m_files->assign(i, QString(), QString());
        done = i + 1;
    }
}

// --- commands -------------------------------------------------------------------------------------------

void TfMain::ButtonQuitClick()
{
    close();
}

void TfMain::ButtonRulesClick()
{
    if (MoveInProgress)
        return;
    if (fRules->exec() == QDialog::Accepted)
        SaveRules();
    LoadRules();
    RefreshAssignments();
}

namespace {

// The status bar while a run or an undo goes on: "Moving: " (or "Restoring: ") and the path, "...",
// and the outcome's word, for the item at hand. The window is only seen when it paints, so the text is
// put there when events are handled (a few times a second: paints, drops and the progress dialog's
// Cancel, rather than after each item, which would cost more than a move), before anything is shown
// or asked, and at the end: the same texts, without a label's text and layout for every item.
class RunStatus
{
public:
    // `label`: the window's status bar text, whose hint tells why the last item failed.
    RunStatus(TfMain *window, QLabel *label)
        : m_window(window)
        , m_label(label)
    {
        m_since.start();
    }

    // The item at hand: `lead`, its path and "...".
    void begin(const QString &lead, const QByteArray &path) { m_pending = Pending{lead, path, QString(), true}; }
    // Its outcome's word, after the text.
    void end(const QString &word)
    {
        if (m_pending)
            m_pending->word = word;
        else // its text is shown already: the word goes after it
            m_pending = Pending{QString(), QByteArray(), word, false};
    }
    // Another text at once (the purge's).
    void set(const QString &text)
    {
        m_pending.reset();
        m_window->setStatusText(text);
    }
    void setTip(const QString &tip) { m_tip = tip; }

    void show()
    {
        if (m_pending) {
            const Pending &p = *m_pending;
            const QString text =
                p.begun ? p.lead + bytesToText(p.path) + QStringLiteral("...") : m_window->statusText();
            m_window->setStatusText(text + p.word);
            m_pending.reset();
        }
        if (m_tip) {
            m_label->setToolTip(*m_tip);
            m_tip.reset();
        }
    }
    void pump()
    {
        if (m_since.elapsed() >= 30) {
            show();
            QCoreApplication::processEvents();
            m_since.restart();
        }
    }

private:
    struct Pending
    {
        QString lead;
        QByteArray path;
        QString word;
        bool begun = true; // false: the word goes after the text the bar holds
    };
    TfMain *m_window;
    QLabel *m_label;
    std::optional<Pending> m_pending;
    std::optional<QString> m_tip;
    QElapsedTimer m_since;
};

// The window's owner of the file operations of a run or an undo: the status bar shows the item at hand
// before a question or a progress dialog comes up.
class ShowingOwner final : public FileOperationOwner
{
public:
    ShowingOwner(FileOperationOwner *owner, RunStatus *status)
        : m_owner(owner)
        , m_status(status)
    {}
    ConflictAnswer resolveConflict(const Conflict &conflict) override
    {
        m_status->show();
        return m_owner->resolveConflict(conflict);
    }
    void copyStarted(const QByteArray &source, qint64 total) override
    {
        m_status->show();
        m_owner->copyStarted(source, total);
    }
    bool copyProgress(qint64 done, qint64 total) override
    {
        m_status->show();
        return m_owner->copyProgress(done, total);
    }
    void copyFinished() override { m_owner->copyFinished(); }

private:
    FileOperationOwner *m_owner;
    RunStatus *m_status;
};

} // namespace

// The window's side of a move run: the rows as they stand when the run reaches them, the status bar
// and the rows' states (each set as its row finishes).
class TfMain::WindowRun final : public MoveRunFrontEnd
{
public:
    WindowRun(TfMain *window, RunStatus *status)
        : m_window(window)
        , m_status(status)
        , m_moving(tr("Moving: "))
        , m_success(tr(" sucess"))
        , m_noRule(tr(" NO Matching Rule"))
        , m_error(tr(" error"))
    {}

    std::optional<MoveItem> itemAt(int index) override
    {
        FileListModel *files = m_window->m_files;
        if (index >= files->size() || files->row(index).state != FileListModel::Pending)
            return std::nullopt;
        const FileListModel::Row &row = files->row(index);
        return MoveItem{row.path, row.moveTo, row.ruleNumber};
    }
    bool stopRequested() override
    {
        m_status->pump(); // also between items whose outcome is still to come (a group of copies)
        return m_window->m_closeAfterRun;
    }
    void purgeStarted(const QByteArray &folder, const Rules &) override
    {
        m_status->set(tr("Removing files on ") + bytesToText(folder));
    }
    void itemStarted(int, const MoveItem &item) override { m_status->begin(m_moving, item.path); }
    void itemFinished(int index, const MoveItem &, const ItemResult &result) override
    {
        const bool moved = result.outcome == ItemResult::Moved;
        m_window->m_files->setState(index, moved ? FileListModel::Moved : FileListModel::Failed);
        m_status->end(moved ? m_success : result.outcome == ItemResult::NoRule ? m_noRule : m_error);
        // The reason of a failure, for whoever points at the status bar.
        m_status->setTip(result.error);
        m_status->pump();
    }

private:
    static QString tr(const char *text) { return TfMain::tr(text); }

    TfMain *m_window;
    RunStatus *m_status;
    const QString m_moving;
    const QString m_success;
    const QString m_noRule;
    const QString m_error;
};

// The window's side of an undo: "Restoring: ..." for each item, and the rows of what came back
// pending again.
class TfMain::WindowUndo final : public UndoFrontEnd
{
public:
    WindowUndo(TfMain *window, RunStatus *status)
        : m_window(window)
        , m_status(status)
        , m_restoring(TfMain::tr("Restoring: "))
        , m_restored(TfMain::tr(" restored"))
        , m_error(TfMain::tr(" error"))
    {
        // The rows a move took, by the path they hold.
        FileListModel *files = m_window->m_files;
        for (int i = 0; i < files->size(); ++i) {
            if (files->row(i).state == FileListModel::Moved)
                m_movedRows[files->row(i).path].append(i);
        }
    }

    void recordStarted(const JournalRecord &record) override { m_status->begin(m_restoring, record.origin); }
    void recordFinished(const JournalRecord &record, const UndoResult &result) override
    {
        if (result.outcome == UndoResult::Restored) {
            m_status->end(m_restored);
            if (record.kind == JournalRecord::Moved) {
                for (const int row : m_movedRows.take(record.origin))
                    m_window->m_files->setState(row, FileListModel::Pending);
            }
        } else {
            m_status->end(m_error);
        }
        m_status->pump();
    }

private:
    TfMain *m_window;
    RunStatus *m_status;
    const QString m_restoring;
    const QString m_restored;
    const QString m_error;
    QHash<QByteArray, QList<int>> m_movedRows;
};

void TfMain::ButtonMoveClick()
{
    if (MoveInProgress)
        return;
    MoveInProgress = true;
    ButtonMove->setEnabled(false);
    m_closeAfterRun = false;
    // Every completed operation goes into the journal at once, for Undo Last Move Run.
    RunJournal journal(journalPath());
    MoveRunOwner owner(this);
    const auto end = qScopeGuard([this, &journal] {
        journal.finish();
        MoveInProgress = false;
        ButtonMove->setEnabled(true);
        updateUndo();
        if (m_closeAfterRun)
            QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
        // The files are where the run put them; only the way back is missing. Say so, once the run is over.
        if (!journal.error().isEmpty()) {
            const QString why = journal.error();
            QMetaObject::invokeMethod(
                this,
                [this, why] {
                    Dialogs::message(this, QMessageBox::Warning, applicationTitle(),
                                     tr("The run could not be written down for Undo Last Move Run: %1").arg(why),
                                     QMessageBox::Ok);
                },
                Qt::QueuedConnection);
        }
    });

    RunStatus status(this, m_statusText);
    // The status bar as the run leaves it, however it ends.
    const auto shown = qScopeGuard([&status] { status.show(); });
    ShowingOwner showing(&owner, &status);
    WindowRun frontEnd(this, &status);
    MoveRunOptions options;
    // An error (a "Rule #" that is no integer) ends the run at its row and goes to the error report.
    options.stopOnError = true;
    MoveRun run(RuleList, &frontEnd, &showing, &journal, options);
    // Rows added while the run goes on wait for the next.
    run.run(m_files->size());
}

void TfMain::updateUndo()
{
    m_ui->MenuItemUndo->setEnabled(!MoveInProgress && journalExists());
}

void TfMain::MenuItemUndoClick()
{
    if (MoveInProgress || !journalExists())
        return;
    MoveInProgress = true;
    ButtonMove->setEnabled(false);
    const auto end = qScopeGuard([&] {
        MoveInProgress = false;
        ButtonMove->setEnabled(true);
        updateUndo();
        if (m_closeAfterRun)
            QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    });
    MoveRunOwner owner(this);
    RunStatus status(this, m_statusText);
    ShowingOwner showing(&owner, &status);
    WindowUndo frontEnd(this, &status);
    const UndoSummary summary = [&] {
        const auto shown = qScopeGuard([&status] { status.show(); });
        return undoLastRun(lastRunJournal(), &frontEnd, &showing);
    }();
    const auto listed = [](const QStringList &lines) -> QString {
        const QStringList shown = lines.mid(0, 10);
        return shown.join(QLatin1Char('\n')) + (lines.size() > shown.size() ? QStringLiteral("\n...") : QString());
    };
    if (!summary.problems.isEmpty()) {
        Dialogs::message(this, QMessageBox::Warning, applicationTitle(),
                         tr("%n item(s) could not be put back:", nullptr, int(summary.problems.size())) +
                             QStringLiteral("\n\n") + listed(summary.problems),
                         QMessageBox::Ok);
    }
    if (!summary.warnings.isEmpty())
        Dialogs::message(this, QMessageBox::Warning, applicationTitle(), listed(summary.warnings), QMessageBox::Ok);
}

void TfMain::closeEvent(QCloseEvent *event)
{
    // Closing in the middle of a run ends it after the file at hand; the window closes then.
    if (MoveInProgress) {
        m_closeAfterRun = true;
        event->ignore();
        return;
    }
    m_closeAfterRun = false;
    // A session that cannot be written is reported, and the window stays open.
    if (!ErrorReport::guard([this] { m_session.save(this); })) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

void TfMain::ToolButtonSettingsClick()
{
    // A new dialog for each opening; whatever way it closes, the window shows what the file says.
    const auto dialog = std::make_unique<TfSettings>(this);
    fSettings = dialog.get();
    dialog->exec();
    ApplySettings();
}

void TfMain::SpeedButtonDonateClick()
{
    openMakerPage(QStringLiteral("/pages/varno.html#donate"));
}

void TfMain::MenuItem8Click()
{
    // A new window for each opening.
    const auto about = std::make_unique<TfAbout>(this);
    fAbout = about.get();
    about->exec();
}

void TfMain::PopupMenuFilesPopup()
{
    const QModelIndexList selected = m_ui->ListFiles->selectionModel()->selectedRows();
    m_ui->MenuItemEditRule->setEnabled(selected.size() == 1 &&
                                       !m_files->row(selected.first().row()).ruleNumber.isEmpty());
}

void TfMain::MenuItemAddRuleClick()
{
    const QModelIndexList selected = m_ui->ListFiles->selectionModel()->selectedRows();
    if (selected.size() == 1) {
        const QString path = m_files->row(selected.first().row()).caption();
        const qsizetype cut = std::max({path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')),
                                        path.lastIndexOf(QLatin1Char(':'))});
        fAddRule->openForFile(path, QLatin1Char('*') + path.mid(cut + 1) + QLatin1Char('*'));
    }
    if (fAddRule->exec() == QDialog::Accepted)
        applyRuleChange();
}

void TfMain::MenuItemEditRuleClick()
{
    const QModelIndexList selected = m_ui->ListFiles->selectionModel()->selectedRows();
    if (selected.size() != 1)
        return;
    const QString number = m_files->row(selected.first().row()).ruleNumber;
    if (number.isEmpty())
        return;
    const QList<QStringList> rows = fRules->rows();
    const int index = ruleIndexFor(number, rows.size());
    if (index < 0) {
        // Only a rules file written by other means numbers its rules out of order.
        Dialogs::message(this, QMessageBox::Warning, applicationTitle(),
                         tr("Rule %1 is not in the rule list").arg(number), QMessageBox::Ok);
        return;
    }
    const QStringList &rule = rows[index];
    fAddRule->openForEdit(index, rule[TfRules::ColumnMask], rule[TfRules::ColumnMoveTo],
                          rule[TfRules::ColumnDeleteDest] == QLatin1String("T"));
    if (fAddRule->exec() == QDialog::Accepted)
        applyRuleChange();
}

// A rule made or changed from the file list is saved at once, and the list shows what it does.
void TfMain::applyRuleChange()
{
    fRules->RenumberRules();
    SaveRules();
    LoadRules();
    RefreshAssignments();
}
