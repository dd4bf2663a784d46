#pragma once
// The main window's file list: a table that, while it holds no file, says in its middle how files get
// there and how rules are made. A screen reader hears the same words as the list's description.

#include <QTableView>

class FileListView final : public QTableView
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FileListView)

public:
    explicit FileListView(QWidget *parent = nullptr);

    void setModel(QAbstractItemModel *model) override;
    // The words shown while the list is empty.
    QString placeholderText() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    bool isEmpty() const;
    void updatePlaceholder();
};
