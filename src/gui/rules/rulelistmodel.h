#pragma once
// The editing copy of the rules as the rules window shows it: one row per rule, in priority order, with
// the columns "#", "Mask", "Move to", the hidden "DeleteDest" ("T" or "F") and "Options" (what the
// rule holds beyond them, in words). Every change of the list goes through here, so that the views follow it. A row dragged from the list and dropped on it
// moves before the row it lands on, or to the end below the rows, and the numbers read 1 to n again.
// A rule the matcher refuses (its mask, an option, a placeholder) is marked (a warning picture by its
// mask, the reason as its hint and accessible description), so that it can be found and mended here.
// A rule that purges its folder ("Delete MATCH on destination") says so in its "Move to" cell, with a
// picture, words and a hint, so that a rule that sends files to the trash looks like no other.

#include "core/rules/rulelist.h"

#include <QAbstractTableModel>
#include <QHash>

class RuleListModel final : public QAbstractTableModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RuleListModel)

public:
    // The flag that clears the folder is no column: the list never showed it, and a screen reader,
    // which reads hidden columns too, would read it out on every rule.
    enum Column { ColumnNumber, ColumnMask, ColumnMoveTo, ColumnOptions, ColumnCount };

    explicit RuleListModel(QObject *parent = nullptr);
    ~RuleListModel() override;

    const OrderedRules &list() const { return m_list; }
    const QList<Rules> &rules() const { return m_list.rules(); }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // Drag and drop of a row within the list. The drop moves the row itself, so the drag is a copy as
    // far as the view knows: the view must never take the dragged row out afterwards.
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    Qt::DropActions supportedDragActions() const override;
    Qt::DropActions supportedDropActions() const override;
    bool canDropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                         const QModelIndex &parent) const override;
    bool dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                      const QModelIndex &parent) override;

    // Why the matcher refuses the rule (its mask, an option, a placeholder); empty for a valid one.
    QString problem(int row) const;
    // The first rule with a problem, or -1.
    int firstInvalidRule() const;
    // True when some rule holds options beyond its four fields.
    bool anyOptions() const;

    // What the options say, in words: "larger than 10 MiB, older than 2 weeks, type image/*; copy; new
    // name {year}-{name}.{ext}; identical: skip". Empty for none.
    static QString optionsText(const RuleExtras &extras);
    // What a rule that purges its folder does, in a sentence (also the main window's hint has it).
    static QString purgeText();

    // The operations of the list (see OrderedRules), announced to the views.
    void setRules(const OrderedRules &list);
    void renumber();
    void remove(int index);
    // Returns the index of the rule written, or -1.
    int apply(const RuleEdit &edit);
    // Each returns the rule's new index, or -1 when `index` names no rule.
    int move(int from, int before);
    int moveUp(int index);
    int moveDown(int index);

Q_SIGNALS:
    // A dragged row was dropped; `row` is where it ended up.
    void ruleDropped(int row);

private:
    // The row a drag from this very list carries, or -1 for anything else.
    int draggedRow(const QMimeData *data) const;

    OrderedRules m_list;
    mutable QHash<QString, QString> m_problems; // by the rule's text: checked once, whatever row holds it
};
