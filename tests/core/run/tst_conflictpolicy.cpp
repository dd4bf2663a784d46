// The conflict policy: which answers a taken name may get (Replace only file for file, never in an
// undo, never over what the run put there itself), what an answer not offered comes to, and what a dry
// run foretells for each answer.

#include "core/run/conflictpolicy.h"

#include <QTest>

#include <sys/stat.h>

// Runs the conflict policy through one table of file types, askers and answers. For each row the
// test builds a conflict as a move would, turns it into an undo's or a run's own where the row
// says so, and then checks what is offered, what the answer comes to and what a dry run foretells.
// No file is made: the paths are only text, and the types come in as mode bits. The declarations
// here let the enums travel through Qt Test's columns.
Q_DECLARE_METATYPE(ConflictAnswer)
Q_DECLARE_METATYPE(ItemResult::Outcome)

namespace {
// Who meets the taken name: an ordinary move, an undo, or a run that finds an item it put there
// itself.
enum class Asker { Run, Undo, RunOverItsOwn };
}
// The macro has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Asker)

class TestConflictPolicy : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void answers_data();
    void answers();
};

void TestConflictPolicy::answers_data()
{
    QTest::addColumn<mode_t>("sourceType");
    QTest::addColumn<mode_t>("targetType");
    QTest::addColumn<Asker>("asker");
    QTest::addColumn<ConflictAnswer>("answer");
    QTest::addColumn<bool>("canReplace");
    // What the answer comes to once the policy has been asked; it differs from the answer where
    // that was not on offer.
    QTest::addColumn<ConflictAnswer>("taken");
    QTest::addColumn<ItemResult::Outcome>("forecast");

    // The values must be streamed in the order of the columns above, since Qt Test checks the type
    // of each against its column.
    const auto row = [](const char *name, mode_t source, mode_t target, Asker asker, ConflictAnswer answer,
                        bool canReplace, ConflictAnswer taken, ItemResult::Outcome forecast) {
        QTest::newRow(name) << source << target << asker << answer << canReplace << taken << forecast;
    };
    using A = ConflictAnswer;
    using R = ItemResult;
    const mode_t file = S_IFREG;
    const mode_t folder = S_IFDIR;
    const mode_t link = S_IFLNK; // as lstat sees it, even a link to a folder: the link is what is replaced

    row("file on file: Replace", file, file, Asker::Run, A::Replace, true, A::Replace, R::WouldReplace);
    row("file on file: Keep both", file, file, Asker::Run, A::KeepBoth, true, A::KeepBoth, R::WouldKeepBoth);
    row("file on file: Skip", file, file, Asker::Run, A::Skip, true, A::Skip, R::WouldSkip);
    row("link on file: Replace", link, file, Asker::Run, A::Replace, true, A::Replace, R::WouldReplace);
    row("file on link: Replace", file, link, Asker::Run, A::Replace, true, A::Replace, R::WouldReplace);

    // A folder on either side rules out Replace, which then comes to Skip, while Keep both and
    // Skip stay as answered.
    row("folder on file: Replace", folder, file, Asker::Run, A::Replace, false, A::Skip, R::WouldSkip);
    row("folder on file: Keep both", folder, file, Asker::Run, A::KeepBoth, false, A::KeepBoth, R::WouldKeepBoth);
    row("file on folder: Replace", file, folder, Asker::Run, A::Replace, false, A::Skip, R::WouldSkip);
    row("file on folder: Skip", file, folder, Asker::Run, A::Skip, false, A::Skip, R::WouldSkip);
    row("folder on folder: Replace", folder, folder, Asker::Run, A::Replace, false, A::Skip, R::WouldSkip);
    row("folder on folder: Keep both", folder, folder, Asker::Run, A::KeepBoth, false, A::KeepBoth, R::WouldKeepBoth);

    // In an undo even a file on a file cannot be replaced.
    row("undo, file on file: Replace", file, file, Asker::Undo, A::Replace, false, A::Skip, R::WouldSkip);
    row("undo, file on file: Keep both", file, file, Asker::Undo, A::KeepBoth, false, A::KeepBoth, R::WouldKeepBoth);
    row("undo, file on file: Skip", file, file, Asker::Undo, A::Skip, false, A::Skip, R::WouldSkip);
    row("undo, folder on folder: Replace", folder, folder, Asker::Undo, A::Replace, false, A::Skip, R::WouldSkip);

    row("over the run's own: Replace", file, file, Asker::RunOverItsOwn, A::Replace, false, A::Skip, R::WouldSkip);
    row("over the run's own: Keep both", file, file, Asker::RunOverItsOwn, A::KeepBoth, false, A::KeepBoth,
        R::WouldKeepBoth);
    row("over the run's own: Skip", file, file, Asker::RunOverItsOwn, A::Skip, false, A::Skip, R::WouldSkip);
}

void TestConflictPolicy::answers()
{
    QFETCH(mode_t, sourceType);
    QFETCH(mode_t, targetType);
    QFETCH(Asker, asker);
    QFETCH(ConflictAnswer, answer);
    QFETCH(bool, canReplace);
    QFETCH(ConflictAnswer, taken);
    QFETCH(ItemResult::Outcome, forecast);

    // Permission bits are added so that the policy must look at the type bits alone: a regular
    // file arrives as 0100644, not as the bare 0100000.
    Conflict conflict = ConflictPolicy::forMove("/in/a.txt", "/out/a.txt", sourceType | 0644, targetType | 0644);
    QCOMPARE(conflict.source, QByteArray("/in/a.txt"));
    QCOMPARE(conflict.target, QByteArray("/out/a.txt"));
    // Both calls take the conflict of a plain move and return a changed one, so the paths checked
    // above are set first.
    if (asker == Asker::Undo)
        conflict = ConflictPolicy::forUndo(conflict);
    else if (asker == Asker::RunOverItsOwn)
        conflict = ConflictPolicy::forItemMadeByRun(conflict);
    // What the question offers, and why not Replace where it does not.
    QCOMPARE(conflict.canReplace, canReplace);
    QCOMPARE(conflict.restoring, asker == Asker::Undo);
    QCOMPARE(conflict.madeByThisRun, asker == Asker::RunOverItsOwn);

    // An answer is allowed exactly when it is taken as given. Replace on a folder is taken as
    // Skip, so it must not be allowed.
    QCOMPARE(ConflictPolicy::allows(conflict, answer), taken == answer);
    QCOMPARE(ConflictPolicy::answerTaken(conflict, answer), taken);
    // The forecast follows the answer taken: a refused Replace foretells a skip.
    QCOMPARE(ConflictPolicy::forecast(conflict, answer), forecast);
}

QTEST_GUILESS_MAIN(TestConflictPolicy)
#include "tst_conflictpolicy.moc"
