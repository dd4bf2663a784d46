#pragma once
// What a move run shows around its file operations: the question when a name is taken (with "Do this
// for all remaining conflicts" remembered for the rest of the run) and a progress dialog, with Cancel,
// for a large copy between file systems.

#include "fileops.h"

#include <QElapsedTimer>
#include <QString>

#include <memory>
#include <optional>

class QProgressDialog;
class RunJournal;
class QWidget;

class MoveRunOwner final : public FileOperationOwner
{
    Q_DISABLE_COPY_MOVE(MoveRunOwner)

public:
    // Copies of more bytes than this show the progress dialog.
    static constexpr qint64 progressThreshold = qint64(50) * 1000 * 1000;

    // `journal`: where each completed operation is written down for an undo (none for an undo itself).
    // `mayReplace` false: Replace is never offered (an undo never destroys what stands in its way).
    explicit MoveRunOwner(QWidget *window, RunJournal *journal = nullptr, bool mayReplace = true);
    ~MoveRunOwner() override;

    ConflictAnswer resolveConflict(const Conflict &conflict) override;
    void copyStarted(const QByteArray &source, qint64 total) override;
    bool copyProgress(qint64 done, qint64 total) override;
    void copyFinished() override;
    void moved(const QByteArray &source, const MoveOutcome &outcome) override;
    void trashed(const QByteArray &path, const TrashOutcome &outcome) override;

    // Why the last move failed, in words; empty after a success.
    QString lastError() const { return m_lastError; }

private:
    QWidget *m_window;
    RunJournal *m_journal;
    bool m_mayReplace;
    std::optional<ConflictAnswer> m_forAll;
    std::unique_ptr<QProgressDialog> m_progress;
    QString m_copyName;
    QElapsedTimer m_sinceUpdate;
    QString m_lastError;
};
