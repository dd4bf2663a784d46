#pragma once
// What a move run shows around its file operations: the question when a name is taken (with "Do this
// for all remaining conflicts" remembered for the rest of the run) and a progress dialog, with Cancel,
// for a large copy between file systems.

#include "core/run/fileops.h"

#include <QElapsedTimer>
#include <QString>

#include <memory>
#include <optional>

class QProgressDialog;
class QWidget;

class RunPrompts final : public FileOperationOwner
{
    Q_DISABLE_COPY_MOVE(RunPrompts)

public:
    // Copies of more bytes than this show the progress dialog.
    static constexpr qint64 progressThreshold = qint64(50) * 1000 * 1000;

    explicit RunPrompts(QWidget *window);
    ~RunPrompts() override;

    ConflictAnswer resolveConflict(const Conflict &conflict) override;
    void copyStarted(const QByteArray &source, qint64 total) override;
    bool copyProgress(qint64 done, qint64 total) override;
    void copyFinished() override;

private:
    QWidget *m_window;
    std::optional<ConflictAnswer> m_forAll;
    std::unique_ptr<QProgressDialog> m_progress;
    QString m_copyName;
    QElapsedTimer m_sinceUpdate;
};
