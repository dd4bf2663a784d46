#include "gui/main/mainsession.h"

#include "gui/main/filelistmodel.h"
#include "core/store/defaultsession.h"

#include <QEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QScreen>
#include <QTableView>

#include <algorithm>

namespace {

// The width within the column's limits (where they clash, the smallest width wins) and the program's.
int boundedWidth(const FileListModel::Column &column, int width)
{
    int upper = MainWindowSession::maximumColumnWidth;
    if (column.maxWidth > 0)
        upper = std::min(upper, column.maxWidth);
    const int lower = std::clamp(column.minWidth, 0, MainWindowSession::maximumColumnWidth);
    return std::max(lower, std::min(width, upper));
}

// A start and a length that fit into [low, low + room); a start that cannot fit goes to low.
int fitted(qint64 start, qint64 length, qint64 low, qint64 room)
{
    return int(std::max(low, std::min(start, low + room - length)));
}

void applyColumns(QTableView *list, FileListModel *model, const QList<SessionColumn> &columns)
{
    QHeaderView *header = list->horizontalHeader();
    QList<FileListModel::Column> modelColumns = columns;
    for (FileListModel::Column &column : modelColumns)
        column.width = boundedWidth(column, column.width);
    model->setColumns(modelColumns);
    for (int i = 0; i < modelColumns.size(); ++i) {
        const FileListModel::Column &column = modelColumns[i];
        header->setSectionHidden(i, false);
        header->setSectionResizeMode(i, column.autoSize ? QHeaderView::ResizeToContents : QHeaderView::Interactive);
        if (!column.autoSize)
            header->resizeSection(i, column.width);
        header->setSectionHidden(i, !column.visible);
    }

    // The limits hold when the user drags a column's edge too (once per list).
    static const char limitsKept[] = "varnoColumnLimits";
    if (header->property(limitsKept).toBool())
        return;
    header->setProperty(limitsKept, true);
    QObject::connect(header, &QHeaderView::sectionResized, header, [header, model](int i, int, int size) {
        if (i >= model->columns().size() || header->isSectionHidden(i) ||
            header->sectionResizeMode(i) != QHeaderView::Interactive)
            return;
        const int bounded = boundedWidth(model->columns()[i], size);
        if (bounded != size)
            header->resizeSection(i, bounded);
    });
}

void applyGeometry(QWidget *window, const WindowSession &values)
{
    // The screen that holds the middle of the stored frame, else the primary one.
    const qint64 middleX = qint64(values.left) + values.width / 2;
    const qint64 middleY = qint64(values.top) + values.height / 2;
    const auto toInt = [](qint64 v) {
        return int(std::clamp<qint64>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    };
    QScreen *screen = QGuiApplication::screenAt(QPoint(toInt(middleX), toInt(middleY)));
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen) {
        window->resize(std::max(values.width, MainWindowSession::minimumWidth),
                       std::max(values.height, MainWindowSession::minimumHeight));
        window->move(values.left, values.top);
        return;
    }
    const QRect area = screen->availableGeometry();
    const QSize frame = window->frameGeometry().size() - window->size();
    const int width = std::clamp(values.width, MainWindowSession::minimumWidth,
                                 std::max(MainWindowSession::minimumWidth, area.width() - frame.width()));
    const int height = std::clamp(values.height, MainWindowSession::minimumHeight,
                                  std::max(MainWindowSession::minimumHeight, area.height() - frame.height()));
    window->resize(width, height);
    // The window may have its own minimum, larger than ours: place the frame it really has.
    const QSize outer = window->frameGeometry().size();
    window->move(fitted(values.left, outer.width(), area.left(), area.width()),
                 fitted(values.top, outer.height(), area.top(), area.height()));
}

void applyState(QWidget *window, WindowSession::State state)
{
    const Qt::WindowStates kept =
        window->windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen);
    switch (state) {
    case WindowSession::Normal:
        window->setWindowState(kept);
        break;
    case WindowSession::Minimized:
        window->setWindowState(kept | Qt::WindowMinimized);
        break;
    case WindowSession::Maximized:
        window->setWindowState(kept | Qt::WindowMaximized);
        break;
    case WindowSession::FullScreen:
        window->setWindowState(kept | Qt::WindowFullScreen);
        break;
    }
}

// The geometry the window last had while it was normal: where its frame stood and how large the window
// was. Qt's own normal geometry leaves the frame out, and under a window maximised before it was first
// shown it is the frame's position on some platforms and the window's on others.
class NormalGeometry final : public QObject
{
public:
    NormalGeometry(QWidget *window, const QRect &geometry)
        : QObject(window)
        , m_window(window)
        , m_geometry(geometry)
    {
        window->installEventFilter(this);
    }

    const QRect &geometry() const { return m_geometry; }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if (watched == m_window &&
            (type == QEvent::Move || type == QEvent::Resize || type == QEvent::WindowStateChange) &&
            !(m_window->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)))
            m_geometry = QRect(m_window->pos(), m_window->size());
        return false;
    }

private:
    QWidget *m_window;
    QRect m_geometry;
};

} // namespace

MainWindowSession::MainWindowSession(QWidget *window, QTableView *list, FileListModel *files)
    : m_window(window)
    , m_list(list)
    , m_files(files)
{}

void MainWindowSession::restore(const QString &path)
{
    m_restored = false;
    if (path.isEmpty())
        return;
    const XMLPropStorage storage = XMLPropStorage::fromFile(path);
    WindowSession values = read();
    const int given = storage.restore(XMLPropStorage::mainSessionProperties(), values);
    for (int i = 0; i < values.columns.size(); ++i)
        values.columns[i].caption = DefaultSession::shownCaption(i, values.columns[i].caption);
    apply(values, given);
    m_restored = true;
}

void MainWindowSession::save(const QString &path) const
{
    if (!m_restored)
        return;
    XMLPropStorage storage = XMLPropStorage::fromFile(path);
    WindowSession values = read();
    for (int i = 0; i < values.columns.size(); ++i)
        values.columns[i].caption = DefaultSession::storedCaption(i, values.columns[i].caption);
    storage.store(XMLPropStorage::mainSessionProperties(), values);
    storage.saveIfModified(path);
}

WindowSession MainWindowSession::read() const
{
    const QWidget *window = m_window;
    WindowSession values;
    const Qt::WindowStates state = window->windowState();
    if (state & Qt::WindowMinimized)
        values.windowState = WindowSession::Minimized;
    else if (state & Qt::WindowFullScreen)
        values.windowState = WindowSession::FullScreen;
    else if (state & Qt::WindowMaximized)
        values.windowState = WindowSession::Maximized;

    // Left and top are the frame's, as move() takes them; width and height the window's own.
    QRect geometry(window->pos(), window->size());
    if (values.windowState != WindowSession::Normal) {
        if (const auto *normal = static_cast<const NormalGeometry *>(m_normalGeometry.data())) {
            geometry = normal->geometry();
        } else if (window->normalGeometry().isValid()) {
            const QPoint frame = window->geometry().topLeft() - window->frameGeometry().topLeft();
            geometry = window->normalGeometry().translated(-frame);
        }
    }
    values.left = geometry.x();
    values.top = geometry.y();
    values.width = geometry.width();
    values.height = geometry.height();

    const QHeaderView *header = m_list->horizontalHeader();
    values.columns = m_files->columns();
    for (int i = 0; i < values.columns.size(); ++i) {
        SessionColumn &c = values.columns[i];
        c.autoSize = header->sectionResizeMode(i) == QHeaderView::ResizeToContents;
        c.visible = !header->isSectionHidden(i);
        // A hidden section tells no width: the column keeps the one it was given.
        if (c.visible)
            c.width = header->sectionSize(i);
    }
    return values;
}

void MainWindowSession::apply(const WindowSession &values, int given)
{
    QWidget *window = m_window;
    if (given & WindowSession::Columns)
        applyColumns(m_list, m_files, values.columns);
    if (given & (WindowSession::Height | WindowSession::Left | WindowSession::Top | WindowSession::Width))
        applyGeometry(window, values);
    delete m_normalGeometry.data();
    m_normalGeometry = new NormalGeometry(window, QRect(window->pos(), window->size()));
    if (given & WindowSession::WindowState)
        applyState(window, values.windowState);
}
