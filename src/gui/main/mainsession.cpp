#include "gui/main/mainsession.h"

#include "gui/main/filelistmodel.h"
#include "core/store/defaultsession.h"

#include <QEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QScopeGuard>
#include <QScreen>
#include <QTableView>

#include <QStyle>

#include <algorithm>
#include <functional>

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

// The Rule # column is narrow by design: never so narrow that its caption is cut. The caption's room
// depends on the style and font, which may change after the restore, so the check is made again then.
class RuleCaptionKept final : public QObject
{
public:
    explicit RuleCaptionKept(QHeaderView *header)
        : QObject(header)
        , m_header(header)
    {
        header->installEventFilter(this);
    }

    void keep() const
    {
        QHeaderView *header = m_header;
        const int i = FileListModel::ColumnRule;
        if (i >= header->count() || header->isSectionHidden(i) ||
            header->sectionResizeMode(i) != QHeaderView::Interactive)
            return;
        const int needed = header->sectionSizeHint(i);
        if (needed > 0 && header->sectionSize(i) < needed)
            header->resizeSection(i, needed);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if (watched == m_header && (type == QEvent::Show || type == QEvent::StyleChange ||
                                    type == QEvent::FontChange || type == QEvent::Polish))
            keep();
        return false;
    }

private:
    QHeaderView *m_header;
};

RuleCaptionKept *ruleCaptionKept(QHeaderView *header)
{
    for (QObject *child : header->children()) {
        if (auto *kept = dynamic_cast<RuleCaptionKept *>(child))
            return kept;
    }
    return new RuleCaptionKept(header);
}

// After the window had to be narrowed to fit its screen: the two path columns give up what the list
// lacks, in proportion to their widths, so that the Rule # column stays in sight.
void fitColumnsInto(QTableView *list, int room)
{
    QHeaderView *header = list->horizontalHeader();
    int total = 0;
    for (int i = 0; i < header->count(); ++i) {
        if (!header->isSectionHidden(i))
            total += header->sectionSize(i);
    }
    const int excess = total - room;
    if (excess <= 0)
        return;
    QList<int> shrinking;
    int shrinkable = 0;
    for (const int i : {int(FileListModel::ColumnOrigin), int(FileListModel::ColumnMoveTo)}) {
        if (i < header->count() && !header->isSectionHidden(i) &&
            header->sectionResizeMode(i) == QHeaderView::Interactive) {
            shrinking.append(i);
            shrinkable += header->sectionSize(i);
        }
    }
    if (shrinkable <= 0)
        return;
    constexpr int narrowest = 60;
    for (const int i : std::as_const(shrinking)) {
        const int width = header->sectionSize(i);
        const int cut = int(qint64(excess) * width / shrinkable) + 1;
        header->resizeSection(i, std::max(std::min(width, narrowest), width - cut));
    }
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

// Returns whether the window had to be made narrower than `values` asks to fit its screen.
bool applyGeometry(QWidget *window, const WindowSession &values)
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
        return false;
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
    return window->width() < values.width;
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
// The frame a window manager puts around the window is only known once the window is shown: then the
// window is fitted again, once, should the frame take it over the screen's edge.
class FrameFit final : public QObject
{
public:
    FrameFit(QWidget *window, std::function<void()> fit)
        : QObject(window)
        , m_window(window)
        , m_fit(std::move(fit))
    {
        window->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if (watched != m_window || (type != QEvent::Show && type != QEvent::Move && type != QEvent::Resize))
            return false;
        if (!m_window->isVisible() || m_window->frameGeometry().size() == m_window->size())
            return false; // no frame yet (or none at all)
        m_window->removeEventFilter(this);
        const auto fit = std::move(m_fit);
        deleteLater();
        if (!(m_window->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)))
            fit();
        return false;
    }

private:
    QWidget *m_window;
    std::function<void()> m_fit;
};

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
    // Without a file to go by (none to be had, or one that cannot be read) the design's geometry is
    // still fitted onto the screen.
    auto designFitted = qScopeGuard([this] { apply(read(), 0); });
    if (path.isEmpty())
        return;
    const XMLPropStorage storage = XMLPropStorage::fromFile(path);
    designFitted.dismiss();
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
    ruleCaptionKept(m_list->horizontalHeader())->keep();
    // Given or not (a first start has the design's), the geometry is fitted onto a screen.
    WindowSession asked = values;
    if (!(given & (WindowSession::Height | WindowSession::Left | WindowSession::Top | WindowSession::Width))) {
        asked.left = window->x();
        asked.top = window->y();
        asked.width = window->width();
        asked.height = window->height();
    }
    if (applyGeometry(window, asked)) {
        // The list spans the window: what its frame and a scroll bar take is not the columns'.
        const int scrollBar = m_list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_list);
        fitColumnsInto(m_list, window->width() - 2 * m_list->frameWidth() - scrollBar);
    }
    delete m_frameFit.data();
    m_frameFit = new FrameFit(window, [this] {
        WindowSession now;
        now.left = m_window->x();
        now.top = m_window->y();
        now.width = m_window->width();
        now.height = m_window->height();
        applyGeometry(m_window, now);
    });
    delete m_normalGeometry.data();
    m_normalGeometry = new NormalGeometry(window, QRect(window->pos(), window->size()));
    if (given & WindowSession::WindowState)
        applyState(window, values.windowState);
}
