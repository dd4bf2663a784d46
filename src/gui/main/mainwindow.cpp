#include "gui/main/mainwindow.h"

#include "gui/about/checkupthread.h"
#include "core/store/configdir.h"
#include "gui/widgets/dialogs.h"
#include "gui/widgets/errorreport.h"
#include "core/errors.h"
#include "gui/main/commandlinerows.h"
#include "gui/main/filelistmodel.h"
#include "core/run/fileops.h"
#include "core/run/folderlistings.h"
#include "core/store/inifile.h"
#include "core/run/history.h"
#include "core/run/journal.h"
#include "gui/widgets/keypreview.h"
#include "gui/main/mainsession.h"
#include "core/store/defaultsession.h"
#include "core/rules/mask.h"
#include "core/run/moverun.h"
#include "gui/main/statusbar.h"
#include "gui/main/windowrun.h"
#include "gui/widgets/readablecolour.h"
#include "core/rules/rulelist.h"
#include "gui/rules/rulelistmodel.h"
#include "core/run/undo.h"
#include "core/textbytes.h"
#include "gui/about/aboutwindow.h"
#include "gui/history/historywindow.h"
#include "gui/rules/ruledialog.h"
#include "ui_mainwindow.h"
#include "core/update/updatecheck.h"
#include "core/urilist.h"
#include "gui/rules/ruleswindow.h"
#include "gui/settings/settingsdialog.h"
#include "gui/about/weblinks.h"
#include "gui/main/windowwatch.h"
#include "gui/widgets/tooltiphint.h"

#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QCursor>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFocusEvent>
#include <QHeaderView>
#include <QHostInfo>
#include <QIconEngine>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QPushButton>
#include <QScopeGuard>
#include <QSet>
#include <QSocketNotifier>
#include <QTableView>
#include <QTextDocument>
#include <QTimer>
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

// A style's picture fetched at its first use. The menu bar and the tool bar each make a button for
// what does not fit, with the style's picture for it; Qt reads that PNG by asking every image plugin
// whether it is theirs, which loads them all (GIF, ICO, JPEG, SVG) while the window is made, for a
// button a wide window never shows.
class LaterStandardIcon final : public QIconEngine
{
public:
    LaterStandardIcon(const QStyle *style, QStyle::StandardPixmap which)
        : m_style(style)
        , m_which(which)
    {}

    QIconEngine *clone() const override { return new LaterStandardIcon(*this); }
    QString key() const override { return QStringLiteral("LaterStandardIcon"); }
    // Asked while the buttons are laid out: the style has a picture for every one of these.
    bool isNull() override { return m_fetched && m_icon.isNull(); }
    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().pixmap(size, mode, state);
    }
    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        return icon().pixmap(size / scale, scale, mode, state);
    }
    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return icon().availableSizes(mode, state);
    }

private:
    const QIcon &icon()
    {
        if (!m_fetched && m_style) {
            m_icon = m_style->standardIcon(m_which);
            m_fetched = true;
        }
        return m_icon;
    }

    QPointer<const QStyle> m_style;
    QStyle::StandardPixmap m_which;
    QIcon m_icon;
    bool m_fetched = false;
};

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

    QIcon standardIcon(StandardPixmap which, const QStyleOption *option, const QWidget *widget) const override
    {
        if (which == SP_ToolBarHorizontalExtensionButton || which == SP_ToolBarVerticalExtensionButton)
            return QIcon(new LaterStandardIcon(baseStyle(), which));
        return QProxyStyle::standardIcon(which, option, widget);
    }
};

// The Donate picture with its word in the language shown: the English one is drawn in strokes, any
// other is written on the button's body.
QIcon donateIcon(const QString &word, const QSize &size)
{
    if (word == QLatin1String("Donate"))
        return QIcon(QStringLiteral(":/images/donate.svg"));
    const QIcon body(QStringLiteral(":/images/donate-blank.svg"));
    QIcon icon;
    for (const qreal ratio : {1.0, 2.0}) {
        QPixmap picture = body.pixmap(size, ratio);
        QPainter painter(&picture);
        QFont font = QApplication::font();
        font.setBold(true);
        font.setPixelSize(size.height() / 2);
        const QRect room(size.height() / 2, 0, size.width() - size.height(), size.height());
        // A long word gets a smaller letter rather than losing its ends.
        while (font.pixelSize() > 6 && QFontMetrics(font).horizontalAdvance(word) > room.width())
            font.setPixelSize(font.pixelSize() - 1);
        painter.setFont(font);
        painter.setPen(QColor(0x1F, 0x2C, 0x5C));
        painter.drawText(room, Qt::AlignCenter, word);
        painter.end();
        icon.addPixmap(picture);
    }
    return icon;
}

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
        keepHintOffDescription(button);
    }
    return button;
}
} // namespace

TfMain::TfMain(QWidget *parent)
    : QMainWindow(parent)
    , m_ui(std::make_unique<Ui::TfMain>())
{
    initResources();
    // The program's style comes before the design: set after it, every widget made would be polished
    // again.
    if (!dynamic_cast<NoHintPauseStyle *>(QApplication::style()))
        QApplication::setStyle(new NoHintPauseStyle);
    m_ui->setupUi(this);
    resize(DefaultSession::width, DefaultSession::height);
    move(DefaultSession::left, DefaultSession::top);
    setUpToolBar();
    m_editedRules = new RuleListModel(this);

    m_files = new FileListModel(this);
    QTableView *list = m_ui->ListFiles;
    list->setModel(m_files);
    QHeaderView *columns = list->horizontalHeader();
    columns->setMinimumSectionSize(20);
    columns->setStretchLastSection(false);
    for (int i = 0; i < m_files->columns().size(); ++i)
        list->setColumnWidth(i, m_files->columns()[i].width);
    QHeaderView *rows = list->verticalHeader();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setDefaultSectionSize(36);
    // The selection stays visible when the list loses the focus.
    QPalette palette = list->palette();
    palette.setColor(QPalette::Inactive, QPalette::Highlight, palette.color(QPalette::Active, QPalette::Highlight));
    palette.setColor(QPalette::Inactive, QPalette::HighlightedText,
                     palette.color(QPalette::Active, QPalette::HighlightedText));
    list->setPalette(palette);
    updateTextColour();
    // A path too long for its cell loses its middle, not the file name at its end (the hint has it whole).
    list->setTextElideMode(Qt::ElideMiddle);
    list->setMouseTracking(true);
    list->viewport()->setMouseTracking(true);

    m_statusBar = new StatusBar(m_ui->StatusBar1);
    // The current row's details follow the focus and whatever changes that row.
    const auto rowDetails = [this] { ErrorReport::guard([this] { updateRowDetails(); }); };
    connect(list->selectionModel(), &QItemSelectionModel::currentChanged, this, rowDetails);
    connect(m_files, &QAbstractItemModel::dataChanged, this, rowDetails);
    connect(m_files, &QAbstractItemModel::rowsRemoved, this, rowDetails);
    connect(m_files, &QAbstractItemModel::modelReset, this, rowDetails);

    PopupMenuFiles = new QMenu(this);
    PopupMenuFiles->setObjectName(QStringLiteral("PopupMenuFiles"));
    PopupMenuFiles->addAction(m_ui->MenuItemEditRule);
    PopupMenuFiles->addAction(m_ui->MenuItemAddRule);

    auto guarded = [this](void (TfMain::*handler)()) {
        return [this, handler] { ErrorReport::guard([&] { (this->*handler)(); }); };
    };
    const auto closeWindow = [this] { close(); };
    connect(ToolButtonSettings, &QToolButton::clicked, this, guarded(&TfMain::openSettings));
    connect(ButtonRules, &QToolButton::clicked, this, guarded(&TfMain::openRules));
    connect(ButtonMove, &QToolButton::clicked, this, guarded(&TfMain::moveFiles));
    connect(ButtonQuit, &QToolButton::clicked, this, closeWindow);
    connect(SpeedButtonDonate, &QPushButton::clicked, this, guarded(&TfMain::openDonatePage));
    connect(m_ui->MenuItemRules, &QAction::triggered, this, guarded(&TfMain::openRules));
    connect(m_ui->MenuItemMove, &QAction::triggered, this, guarded(&TfMain::moveFiles));
    connect(m_ui->MenuItemSettings, &QAction::triggered, this, guarded(&TfMain::openSettings));
    connect(m_ui->MenuItemExit, &QAction::triggered, this, closeWindow);
    connect(m_ui->MenuItemDonate, &QAction::triggered, this, guarded(&TfMain::openDonatePage));
    connect(m_ui->MenuItem8, &QAction::triggered, this, guarded(&TfMain::openAbout));
    connect(m_ui->MenuItemUndo, &QAction::triggered, this, guarded(&TfMain::undoLastRun));
    connect(m_ui->MenuItemHistory, &QAction::triggered, this, guarded(&TfMain::openHistory));
    // The status bar's Undo is that of the run it tells of, whatever ran after it.
    connect(m_statusBar, &StatusBar::undoRequested, this,
            [this] { ErrorReport::guard([this] { undoRun(m_lastRunId); }); });
    connect(m_ui->MenuItemAddFiles, &QAction::triggered, this, guarded(&TfMain::addFiles));
    connect(m_ui->MenuItemAddFolder, &QAction::triggered, this, guarded(&TfMain::addFolder));
    connect(m_ui->MenuItemRemoveFromList, &QAction::triggered, this, guarded(&TfMain::removeSelectedRows));
    connect(m_ui->MenuItemClearList, &QAction::triggered, this, guarded(&TfMain::clearList));
    connect(m_ui->MenuItemRetryFailed, &QAction::triggered, this, guarded(&TfMain::retryFailed));
    for (QMenu *menu : {m_ui->MenuItemFile, m_ui->MenuEdit})
        connect(menu, &QMenu::aboutToShow, this, [this] { ErrorReport::guard([this] { updateCommands(); }); });
    // Esc closes, as it always did; Ctrl+Q does too, as on the rest of the desktop.
    m_ui->MenuItemExit->setShortcuts({m_ui->MenuItemExit->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q)});
    connect(m_ui->MenuItemEditRule, &QAction::triggered, this, guarded(&TfMain::editRuleOfFile));
    connect(m_ui->MenuItemAddRule, &QAction::triggered, this, guarded(&TfMain::addRuleForFile));
    connect(list, &QTableView::customContextMenuRequested, this, [this, list](const QPoint &pos) {
        ErrorReport::guard([&] {
            updateFileMenu();
            PopupMenuFiles->popup(list->viewport()->mapToGlobal(pos));
        });
    });

    // Key preview: the window sees every key before its controls do. The same filter serves the
    // list's keys, pointer moves and hints.
    qApp->installEventFilter(this);

    m_watch = new WindowWatch(this);
    m_purgedFolders = std::make_unique<FolderListings>();
    if (m_purgedFolders->eventFd() >= 0) {
        auto *changes = new QSocketNotifier(m_purgedFolders->eventFd(), QSocketNotifier::Read, this);
        connect(changes, &QSocketNotifier::activated, this, [this] { m_purgedFolders->follow(); });
    }
    m_session = std::make_unique<MainWindowSession>(this, list, m_files);
    ErrorReport::guard([this] { prepare(); });
    // The session's size, place and columns, right after the creation handler, before the first show.
    ErrorReport::guard([this] { m_session->restore(m_sessionFile); });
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
    SpeedButtonDonate->setIconSize(QSize(92, 26));
    SpeedButtonDonate->setIcon(donateIcon(tr("Donate"), SpeedButtonDonate->iconSize()));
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
    // The button that shows the buttons a narrow window has no room for.
    if (auto *more = bar->findChild<QToolButton *>(QStringLiteral("qt_toolbar_ext_button")))
        more->setAccessibleName(tr("More Tools"));
}

void TfMain::holdFileIconsUntilPainted()
{
    m_files->holdFileIcons(true);
    m_iconsWaitForPaint = true;
}

void TfMain::setRuleWindows(TfRules *rulesWindow, TfAddRule *ruleDialog)
{
    m_rulesWindow = rulesWindow;
    m_ruleDialog = ruleDialog;
}

bool TfMain::ruleWindowsReady()
{
    if ((!m_rulesWindow || !m_ruleDialog) && m_makeRuleWindows)
        m_makeRuleWindows();
    return m_rulesWindow && m_ruleDialog;
}

QTableView *TfMain::listFiles() const
{
    return m_ui->ListFiles;
}

QString TfMain::statusText() const
{
    return m_statusBar->text();
}

void TfMain::setStatusText(const QString &text)
{
    m_statusBar->setText(text);
}

// --- start-up ---------------------------------------------------------------------------------------

void TfMain::prepare()
{
    MoveInProgress = false;
    m_sessionFile = configDirectory() + QStringLiteral("varno.xml");
}

void TfMain::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (m_shown || event->spontaneous())
        return;
    m_shown = true;
    ErrorReport::guard([this] { startUp(); });
    // The window's picture, drawn from its SVG at several sizes for the window manager, comes once the
    // window is on its way: the first paint of the rows does not wait for it.
    QTimer::singleShot(0, this, [this] { setWindowIcon(QIcon(QStringLiteral(":/images/varno.svg"))); });
}

void TfMain::startUp()
{
    // The settings live in the configuration directory: without it nothing below can be had.
    configDirectory();
    if (IniFile(settingsFilePath()).readBool("General", "update", true))
        TCheckUpThread::startCheck(makerServer(), this);
    ApplySettings();
    // The command line's rows, made (and matched) while the windows were being made.
    CommandLineRows::Result early;
    if (m_commandLineRows)
        early = std::exchange(m_commandLineRows, {})->take();
    const qsizetype rowsBefore = m_files->size();
    // Told once, here: what of the rules file no rule takes up. In the status bar, not in a box: the
    // window works all the same.
    QStringList ignored;
    try {
        LoadRules(&ignored);
    } catch (...) {
        // The files are listed all the same, without rules, as the refresh below does not come.
        FileListModel::clearRules(early.rows);
        m_files->appendRows(std::move(early.rows));
        throw;
    }
    // The early matching holds when the window read the same rules and no other row needs them.
    const bool matched = early.matched && early.rules == RuleList && rowsBefore == 0;
    if (!matched)
        FileListModel::clearRules(early.rows);
    m_files->appendRows(std::move(early.rows));
    if (!ignored.isEmpty()) {
        m_statusBar->setText(ignored.size() == 1 ? ignored.first()
                                                 : tr("%1 (and %n more, in the hint)", nullptr, int(ignored.size() - 1))
                                                       .arg(ignored.first()));
        m_statusBar->setTip(ignored.join(QLatin1Char('\n')));
    }
    if (matched)
        keepPurgedFolders();
    else
        RefreshAssignments();
    updateCommands();
    m_watch->applySettings();
}

void TfMain::ApplySettings()
{
    const IniFile ini(settingsFilePath());
    m_translucency.setAlphaBlend(ini.readBool("General", "AlphaBlend", false));
    m_translucency.setAlphaBlendValue(quint8(ini.readInteger("General", "AlphaValue", 255) & 0xFF));
    setStayOnTop(ini.readBool("General", "Top", false));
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

void TfMain::setCommandLineFiles(QList<QByteArray> files)
{
    setCommandLineRows(std::make_unique<CommandLineRows>(std::move(files)));
}

void TfMain::setCommandLineRows(std::unique_ptr<CommandLineRows> rows)
{
    m_commandLineRows = std::move(rows);
}

void TfMain::AddFile(const QByteArray &path)
{
    m_files->appendPath(path);
}

void TfMain::addDroppedFiles(const QList<QByteArray> &paths)
{
    {
        m_files->beginBatch(paths.size());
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
        this, [this, paths] { ErrorReport::guard([&] { addDroppedFiles(paths); }); }, Qt::QueuedConnection);
}

bool TfMain::removeRowOnDelete(int key)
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

void TfMain::updateTextColour()
{
    // The rows are blue; on a dark background, a lighter blue that still reads.
    const QColor base = m_ui->ListFiles->palette().color(QPalette::Active, QPalette::Base);
    m_files->setTextColour(ReadableColour::on(Qt::blue, base));
}

QString TfMain::chooserFolder() const
{
    return m_chooserFolder.isEmpty() ? QDir::homePath() : m_chooserFolder;
}

void TfMain::addFiles()
{
    if (MoveInProgress)
        return; // a chooser opened in the middle of a run would hold the run until it closed
    addChosenPaths(Dialogs::chooseFiles(this, tr("Add Files"), chooserFolder()));
}

void TfMain::addFolder()
{
    if (MoveInProgress)
        return;
    const QString folder = Dialogs::chooseFolder(this, tr("Add Folder"), chooserFolder());
    addChosenPaths(folder.isEmpty() ? QStringList() : QStringList{folder});
}

void TfMain::addChosenPaths(const QStringList &paths)
{
    if (paths.isEmpty())
        return;
    // The next chooser opens beside what was picked.
    m_chooserFolder = QFileInfo(paths.constFirst()).absolutePath();
    QList<QByteArray> files;
    files.reserve(paths.size());
    for (const QString &path : paths)
        files.append(QFile::encodeName(path));
    addDroppedFiles(files);
}

void TfMain::removeSelectedRows()
{
    if (MoveInProgress)
        return; // the run visits rows by position: none may go while it is under way
    QList<int> rows;
    for (const QModelIndex &index : m_ui->ListFiles->selectionModel()->selectedRows())
        rows.append(index.row());
    std::sort(rows.begin(), rows.end());
    // From the bottom up, a run of neighbours at a time, so that the rows still to go keep their places.
    while (!rows.isEmpty()) {
        const int last = rows.takeLast();
        int first = last;
        while (!rows.isEmpty() && rows.last() == first - 1)
            first = rows.takeLast();
        m_files->removeRows(first, last - first + 1);
    }
    keepPurgedFolders();
}

void TfMain::clearList()
{
    if (MoveInProgress || m_files->size() == 0)
        return;
    m_files->removeRows(0, m_files->size());
    keepPurgedFolders();
}

void TfMain::retryFailed()
{
    if (MoveInProgress)
        return;
    // Skipped and cancelled rows were not done either: they are tried again with the failed ones.
    for (int i = 0; i < m_files->size(); ++i) {
        if (m_files->row(i).isRetryable())
            m_files->setState(i, FileListModel::Pending);
    }
    // The rules may have changed since: the rows find theirs anew.
    RefreshAssignments();
}

void TfMain::selectFocusedRow()
{
    QItemSelectionModel *selection = m_ui->ListFiles->selectionModel();
    if (m_files->size() == 0 || selection->hasSelection())
        return;
    QModelIndex current = selection->currentIndex();
    if (!current.isValid())
        current = m_files->index(0, 0);
    selection->setCurrentIndex(current, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void TfMain::openFileMenuAtCurrentRow()
{
    QTableView *list = m_ui->ListFiles;
    const QModelIndex current = list->selectionModel()->currentIndex();
    QPoint at = list->viewport()->rect().center();
    if (current.isValid()) {
        list->scrollTo(current);
        at = list->visualRect(current).bottomLeft();
    }
    updateFileMenu();
    PopupMenuFiles->popup(list->viewport()->mapToGlobal(at));
}

void TfMain::updateHintAtPointer()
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
        m_listHint.clear();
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
        if (index >= 0) {
            hint = tr("Mask: ") + RuleList[index].Mask;
            // A rule that sends files to the trash does not read like any other.
            if (RuleList[index].DeleteDest)
                hint += QLatin1Char('\n') + RuleListModel::purgeText();
        }
        else
            hint = tr("Rule %1 is not in the rule list").arg(number);
    }
    m_listHint = hint;
    list->setToolTip(hint);
    QToolTip::showText(list->viewport()->mapToGlobal(pos), Qt::convertFromPlainText(hint, Qt::WhiteSpacePre),
                       list->viewport());
}

bool TfMain::eventFilter(QObject *watched, QEvent *event)
{
    QTableView *list = m_ui ? m_ui->ListFiles : nullptr;
    if (!list)
        return false;
    switch (event->type()) {
    case QEvent::KeyPress:
        return previewKey(this, watched, event, closeOnEscape([this] { close(); }), list,
                          [this](int key) { return removeRowOnDelete(key); });
    case QEvent::PaletteChange:
        if (watched == list)
            updateTextColour();
        break;
    case QEvent::FocusIn: {
        // Reached by the keyboard, the list selects the row it shows as focused.
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        if (watched == list && (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason))
            ErrorReport::guard([this] { selectFocusedRow(); });
        break;
    }
    case QEvent::ContextMenu:
        // The menu key: the menu of the focused row, beside it.
        if ((watched == list || watched == list->viewport()) &&
            static_cast<QContextMenuEvent *>(event)->reason() == QContextMenuEvent::Keyboard) {
            ErrorReport::guard([this] {
                selectFocusedRow();
                openFileMenuAtCurrentRow();
            });
            return true;
        }
        break;
    case QEvent::Paint:
        if (m_iconsWaitForPaint && watched == list->viewport()) {
            m_iconsWaitForPaint = false;
            QTimer::singleShot(0, this, [this] { m_files->holdFileIcons(false); });
        }
        if (!m_listPainted && watched == list->viewport()) {
            m_listPainted = true;
            QTimer::singleShot(0, this, [this] { Q_EMIT listFirstPainted(); });
        }
        break;
    case QEvent::MouseMove:
        if (watched == list->viewport())
            ErrorReport::guard([this] { updateHintAtPointer(); });
        break;
    case QEvent::MouseButtonDblClick:
        // Anywhere on the list, on a row or below the rows.
        if (watched == list->viewport()) {
            ErrorReport::guard([this] { addRuleForFile(); });
            return true;
        }
        break;
    case QEvent::ToolTip:
        if (watched == list->viewport() || watched == list) {
            // The list's hint is worked out as the pointer moves; show it as it stands, as plain text.
            // Where it is empty, the cell's own hint shows: the whole path, a failed row's reason.
            const auto *help = static_cast<QHelpEvent *>(event);
            QString hint = m_listHint;
            if (hint.isEmpty()) {
                const QPoint at = watched == list ? list->viewport()->mapFrom(list, help->pos()) : help->pos();
                hint = list->indexAt(at).data(Qt::ToolTipRole).toString();
            }
            if (hint.isEmpty())
                QToolTip::hideText();
            else
                QToolTip::showText(help->globalPos(), Qt::convertFromPlainText(hint, Qt::WhiteSpacePre),
                                   list->viewport());
            return true;
        }
        break;
    default:
        break;
    }
    return false;
}

// --- rules --------------------------------------------------------------------------------------------

void TfMain::LoadRules(QStringList *ignored)
{
    // Both copies get what was read, also when a failure cut the reading short.
    OrderedRules loaded;
    const auto fill = [&] {
        RuleList = loaded.rules();
        m_editedRules->setRules(loaded);
    };
    try {
        if (!loaded.load(rulesFilePath(), ignored))
            return;
    } catch (...) {
        fill();
        throw;
    }
    fill();
    m_watch->rulesChanged();
}

void TfMain::SaveRules()
{
    try {
        configDirectory();
    } catch (const VarnoError &) {
        // The lookup below raises the same error for the report.
    }
    m_editedRules->list().save(rulesFilePath());
}

bool TfMain::RuleMatches(const CompiledMask &mask, const QByteArray &fileName) const
{
    return mask.matches(fileName);
}

void TfMain::RefreshAssignments()
{
    // The purged folders follow the rows' rules, also when a broken mask stops the refresh.
    const auto keep = qScopeGuard([this] { keepPurgedFolders(); });
    if (m_files->size() == 0)
        return;
    // The run's own matcher (see FileListModel::assignRules).
    m_files->assignRules(RuleMatcher(RuleList));
}

void TfMain::keepPurgedFolders()
{
    // Read now, while the user looks at the list, rather than when the run comes; let go once no
    // pending row's rule purges there. With no purging rule at all, no row needs looking at.
    std::set<qsizetype> rules;
    const bool anyPurges =
        std::any_of(RuleList.cbegin(), RuleList.cend(), [](const Rules &rule) { return rule.DeleteDest; });
    for (int i = 0; anyPurges && i < m_files->size(); ++i) {
        const FileListModel::Row &row = m_files->row(i);
        if (row.state != FileListModel::Pending || row.moveTo.isEmpty() || row.ruleNumber.isEmpty())
            continue;
        try {
            if (const int rule = ruleIndexFor(row.ruleNumber, RuleList.size()); rule >= 0)
                rules.insert(rule);
        } catch (const VarnoError &) {
            // Not a number: the run reports it at this row.
        }
    }
    m_purgedFolders->keep(foldersPurgesRead(RuleList, rules));
}

// --- commands -------------------------------------------------------------------------------------------

void TfMain::openRules()
{
    if (MoveInProgress || !ruleWindowsReady())
        return;
    if (m_rulesWindow->exec() == QDialog::Accepted)
        SaveRules();
    LoadRules();
    RefreshAssignments();
}

void TfMain::moveFiles()
{
    if (MoveInProgress)
        return;
    runMove(nullptr, RunFrontEnd::Window);
}

std::optional<RunSummary> TfMain::moveRows(const QList<int> &rows)
{
    if (MoveInProgress)
        return std::nullopt;
    return runMove(&rows, RunFrontEnd::Watch);
}

RunSummary TfMain::runMove(const QList<int> *rows, RunFrontEnd ranBy)
{
    m_closeAfterRun = false;
    // Every completed operation goes into the journal at once, for Undo Last Move Run.
    RunJournal journal(ranBy);
    // What the journal has to say comes once the run is over and the window idle.
    const auto told = qScopeGuard([this, &journal] { tellJournalOutcome(journal); });
    WindowRunScope scope(this, m_statusBar, [this](bool busy) { setBusy(busy); });
    m_lastRunId.clear();
    const auto finish = qScopeGuard([this, &journal] {
        journal.finish();
        m_lastRunId = journal.id(); // before the end is told: the notification and the status bar name it
        keepPurgedFolders(); // those of the rows moved are let go
    });
    WindowRun frontEnd(m_files, rows, scope.status(), [this] { return m_closeAfterRun; });
    MoveRunOptions options;
    // An error (a "Rule #" that is no integer) ends the run at its row and goes to the error report.
    options.stopOnError = true;
    options.listings = m_purgedFolders.get();
    // A rule added or edited from the list during the run is matched into the rows at once: the run
    // reads the same list when it reaches them.
    options.liveRules = &RuleList;
    MoveRun run(RuleList, &frontEnd, scope.owner(), &journal, options);
    // Rows added while the run goes on wait for the next.
    RunSummary summary = run.run(rows ? int(rows->size()) : m_files->size());
    summary.failed += frontEnd.failedBeforeTheRun();
    scope.status()->clear();
    m_statusBar->setRunSummary(::summaryText(summary));
    return summary;
}

void TfMain::tellJournalOutcome(const RunJournal &journal)
{
    // The files are where the run put them; only the way back is missing. Say so, once the run is over.
    if (!journal.notices().isEmpty()) {
        const QString said = journal.notices().join(QLatin1Char('\n'));
        QMetaObject::invokeMethod(
            this,
            [this, said] { Dialogs::message(this, QMessageBox::Information, applicationTitle(), said, QMessageBox::Ok); },
            Qt::QueuedConnection);
    }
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
}

void TfMain::setBusy(bool busy)
{
    MoveInProgress = busy;
    ButtonMove->setEnabled(!busy);
    if (busy)
        m_statusBar->setRunSummary(QString()); // it told of the run before, or of the run now undone
    updateCommands();
    if (busy)
        return;
    Q_EMIT moveRunEnded();
    if (m_closeAfterRun)
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

void TfMain::updateUndoCommand()
{
    m_ui->MenuItemUndo->setEnabled(!MoveInProgress && !newestUndoableRun().isEmpty());
    // The status bar's Undo, for the run it tells of, while that run stands.
    bool lastRunStands = false;
    if (!MoveInProgress && !m_lastRunId.isEmpty()) {
        const std::optional<HistoryEntry> run = findRun(m_lastRunId);
        // A run that changed nothing has nothing to undo.
        lastRunStands = run && !run->running && run->counts.total() > 0 && run->state() != HistoryEntry::Undone;
    }
    m_statusBar->setUndoRun(lastRunStands ? m_lastRunId : QString());
    if (m_history)
        m_history->setUndoAllowed(!MoveInProgress);
}

void TfMain::updateCommands()
{
    updateUndoCommand();
    const bool idle = !MoveInProgress;
    m_ui->MenuItemAddFiles->setEnabled(idle);
    m_ui->MenuItemAddFolder->setEnabled(idle);
    m_ui->MenuItemRemoveFromList->setEnabled(idle && m_ui->ListFiles->selectionModel()->hasSelection());
    m_ui->MenuItemClearList->setEnabled(idle && m_files->size() > 0);
    bool anyFailed = false;
    for (int i = 0; i < m_files->size() && !anyFailed; ++i)
        anyFailed = m_files->row(i).isRetryable();
    m_ui->MenuItemRetryFailed->setEnabled(idle && anyFailed);
}

QString TfMain::rowDetails() const
{
    return m_statusBar->rowDetails();
}

void TfMain::updateRowDetails()
{
    const QModelIndex current = m_ui->ListFiles->selectionModel()->currentIndex();
    if (!current.isValid() || current.row() >= m_files->size()) {
        m_statusBar->setRowDetails(QString());
        return;
    }
    const FileListModel::Row &row = m_files->row(current.row());
    QString what;
    if (row.state == FileListModel::Pending && row.problem().isEmpty() && row.ruleNumber.isEmpty())
        what = tr("No matching rule");
    else if (row.state == FileListModel::Pending && row.problem().isEmpty())
        what = tr("Rule %1, to %2").arg(row.ruleNumber, row.moveTo);
    else
        what = FileListModel::stateText(row);
    const QString caption = row.caption();
    m_statusBar->setRowDetails(caption.mid(caption.lastIndexOf(QLatin1Char('/')) + 1) + QStringLiteral(": ") + what);
}

QString TfMain::runSummary() const
{
    return m_statusBar->runSummary();
}

void TfMain::undoLastRun()
{
    undoRun(QString());
}

void TfMain::undoRun(const QString &runId)
{
    if (MoveInProgress)
        return;
    // The run by its id from here on, so that the boxes can name it.
    const QString id = runId.isEmpty() ? newestUndoableRun() : runId;
    if (id.isEmpty())
        return;
    // The status bar tells of the window's last run, with its Undo: an undo of another run leaves that.
    const QString lastRunTold = id != m_lastRunId ? m_statusBar->runSummary() : QString();
    const auto keepTold = qScopeGuard([this, lastRunTold] {
        if (!lastRunTold.isEmpty())
            m_statusBar->setRunSummary(lastRunTold);
    });
    WindowRunScope scope(this, m_statusBar, [this](bool busy) { setBusy(busy); });
    WindowUndo frontEnd(m_files, scope.status());
    const UndoSummary summary = ::undoRun(id, &frontEnd, scope.owner());
    scope.status()->show(); // before the boxes below
    if (summary.noSuchRun) {
        Dialogs::message(this, QMessageBox::Warning, applicationTitle(),
                         tr("Nothing was undone: run %1 is no longer kept.").arg(id), QMessageBox::Ok);
        return;
    }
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
    if (!summary.damage.isEmpty())
        Dialogs::message(this, QMessageBox::Warning, applicationTitle(),
                         tr("Not all of run %1 could be put back: %2. The journal was kept.").arg(id, summary.damage),
                         QMessageBox::Ok);
    const QStringList toldOf = summary.notices + summary.warnings;
    if (!toldOf.isEmpty())
        Dialogs::message(this, QMessageBox::Warning, applicationTitle(), listed(toldOf), QMessageBox::Ok);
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
    // The History window goes with this one, and keeps its size in the session file first.
    if (m_history && m_history->isVisible())
        m_history->close();
    // A session that cannot be written is reported, and the window stays open.
    if (!ErrorReport::guard([this] { m_session->save(m_sessionFile); })) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

void TfMain::openHistory()
{
    if (!m_history) {
        m_history = new HistoryWindow(m_sessionFile, this);
        connect(m_history, &HistoryWindow::undoRequested, this,
                [this](const QString &id) { ErrorReport::guard([&] { undoRun(id); }); });
        // What a run or an undo changed shows at once in an open window.
        connect(this, &TfMain::moveRunEnded, m_history, [this] {
            if (m_history->isVisible())
                ErrorReport::guard([this] { m_history->refresh(); });
        });
    }
    m_history->setUndoAllowed(!MoveInProgress);
    m_history->show();
    m_history->raise();
    m_history->activateWindow();
}

void TfMain::openSettings()
{
    // A new dialog for each opening; whatever way it closes, the window shows what the file says.
    const auto dialog = std::make_unique<TfSettings>(settingsFilePath(), &m_translucency, this);
    fSettings = dialog.get();
    dialog->setRules(RuleList);
    const bool stored = dialog->exec() == QDialog::Accepted;
    ApplySettings();
    if (stored)
        m_watch->applySettings();
}

void TfMain::openDonatePage()
{
    openMakerPage(makerServer(), MakerPages::donate);
}

void TfMain::openAbout()
{
    // A new window for each opening.
    const auto about = std::make_unique<TfAbout>(makerServer(), ButtonMove->icon(), this);
    fAbout = about.get();
    about->exec();
}

void TfMain::updateFileMenu()
{
    const QModelIndexList selected = m_ui->ListFiles->selectionModel()->selectedRows();
    m_ui->MenuItemEditRule->setEnabled(selected.size() == 1 &&
                                       !m_files->row(selected.first().row()).ruleNumber.isEmpty());
}

void TfMain::addRuleForFile()
{
    if (!ruleWindowsReady())
        return;
    const QModelIndexList selected = m_ui->ListFiles->selectionModel()->selectedRows();
    if (selected.size() == 1) {
        const QString path = m_files->row(selected.first().row()).caption();
        const qsizetype cut = std::max({path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')),
                                        path.lastIndexOf(QLatin1Char(':'))});
        m_ruleDialog->openForFile(path, QLatin1Char('*') + path.mid(cut + 1) + QLatin1Char('*'),
                                  m_editedRules->rules());
    }
    if (m_ruleDialog->exec() == QDialog::Accepted)
        applyRuleChange();
}

void TfMain::editRuleOfFile()
{
    if (!ruleWindowsReady())
        return;
    const QModelIndexList selected = m_ui->ListFiles->selectionModel()->selectedRows();
    if (selected.size() != 1)
        return;
    const QString number = m_files->row(selected.first().row()).ruleNumber;
    if (number.isEmpty())
        return;
    const QList<Rules> &rules = m_editedRules->rules();
    const int index = ruleIndexFor(number, rules.size());
    if (index < 0) {
        // Only a rules file written by other means numbers its rules out of order.
        Dialogs::message(this, QMessageBox::Warning, applicationTitle(),
                         tr("Rule %1 is not in the rule list").arg(number), QMessageBox::Ok);
        return;
    }
    m_ruleDialog->openForEdit(index, rules[index]);
    if (m_ruleDialog->exec() == QDialog::Accepted)
        applyRuleChange();
}

// A rule made or changed from the file list is saved at once, and the list shows what it does.
void TfMain::applyRuleChange()
{
    m_editedRules->apply(m_ruleDialog->madeRule());
    m_editedRules->renumber();
    SaveRules();
    LoadRules();
    RefreshAssignments();
}
