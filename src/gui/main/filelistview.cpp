/*
 * Lays a hint over an empty table. A new model, rows coming or going, a reset or a language change
 * all lead to updatePlaceholder(), which renews the accessible description and asks for a repaint;
 * paintEvent() then tests emptiness afresh, so no flag is kept.
 */
#include "gui/main/filelistview.h"

#include <QEvent>
#include <QPainter>

FileListView::FileListView(QWidget *parent)
    : QTableView(parent)
{
    updatePlaceholder();
}

void FileListView::setModel(QAbstractItemModel *model)
{
    if (QAbstractItemModel *old = this->model())
        disconnect(old, nullptr, this, nullptr);
    QTableView::setModel(model);
    if (model) {
        // These two signals share one signature, so one loop can connect both; modelReset has
        // another and needs its own call.
        for (auto change : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
            connect(model, change, this, &FileListView::updatePlaceholder);
        connect(model, &QAbstractItemModel::modelReset, this, &FileListView::updatePlaceholder);
    }
    updatePlaceholder();
}

QString FileListView::placeholderText() const
{
    return tr("Drop files here, or press Ctrl+O. Press R to make rules.");
}

bool FileListView::isEmpty() const
{
    return !model() || model()->rowCount() == 0;
}

void FileListView::updatePlaceholder()
{
    setAccessibleDescription(isEmpty() ? placeholderText() : QString());
    viewport()->update();
}

void FileListView::changeEvent(QEvent *event)
{
    QTableView::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        updatePlaceholder();
}

void FileListView::paintEvent(QPaintEvent *event)
{
    QTableView::paintEvent(event);
    if (!isEmpty())
        return;
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::PlaceholderText));
    // A 400 x 300 viewport leaves 376 x 276 for the words, which wrap within it.
    const QRect room = viewport()->rect().adjusted(12, 12, -12, -12);
    painter.drawText(room, Qt::AlignCenter | Qt::TextWordWrap, placeholderText());
}
