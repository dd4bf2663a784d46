#include "core/watch/loopcheck.h"

#include "core/paths.h"
#include "core/rules/compiledrule.h"
#include "core/rules/mask.h"
#include "core/rules/nametemplate.h"
#include "core/run/moverun.h"
#include "core/textbytes.h"

#include <QCoreApplication>

#include <functional>
#include <sys/stat.h>

namespace {

// A folder as the loop check compares it: by device and inode where it exists, so that a folder reached
// through a bind mount is the same folder; by its resolved path where it does not (yet).
struct FolderKey
{
    QByteArray resolved;
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FolderKey &other) const
    {
        if (exists && other.exists)
            return device == other.device && inode == other.inode;
        return exists == other.exists && resolved == other.resolved;
    }
};

FolderKey folderKey(const QByteArray &path)
{
    FolderKey key;
    key.resolved = resolvedPath(path);
    struct stat st;
    if (::stat(key.resolved.constData(), &st) == 0 && S_ISDIR(st.st_mode)) {
        key.exists = true;
        key.device = st.st_dev;
        key.inode = st.st_ino;
    }
    return key;
}

// The folder a rule's items land in or below, as its "Move to" is written: the folder itself, or where
// placeholders make it each file's own, the fixed part before the first one up to its last '/'
// ("~/Pictures/{year}/{month}": ~/Pictures; "~/in{ext}": ~). Empty for a rule that puts nothing into
// a folder: one without a folder, one that sends its items to the trash, an invalid one (its items fail).
QString fixedFolderOf(const Rules &rule)
{
    const CompiledRule compiled(rule);
    if (rule.MoveTo.isEmpty() || compiled.action() == CompiledRule::Action::Trash)
        return {};
    const NameTemplate folder(rule.MoveTo);
    if (!folder.isValid() || (compiled.mask().isValid() && !compiled.isValid()))
        return {};
    if (!folder.hasPlaceholders())
        return folder.expand({});
    QString fixed;
    const QString &text = rule.MoveTo;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if ((c == u'{' || c == u'}') && i + 1 < text.size() && text[i + 1] == c) {
            fixed += c; // "{{" or "}}": a brace
            ++i;
        } else if (c == u'{') {
            break;
        } else {
            fixed += c;
        }
    }
    const qsizetype slash = fixed.lastIndexOf(u'/');
    return slash < 0 ? QString() : fixed.left(slash == 0 ? 1 : slash);
}

} // namespace

QString watchLoopProblem(const QList<QByteArray> &watched, const QList<Rules> &rules)
{
    // The watched folders as masks see them (the paths handed over) and as the file system does.
    QList<QByteArray> shown;
    QList<FolderKey> real;
    for (const QByteArray &folder : watched) {
        const FolderKey key = folderKey(folder);
        if (!real.contains(key)) {
            shown.append(absoluteClean(folder));
            real.append(key);
        }
    }
    // edges[i]: (folder j, rule index) for every rule that takes items of folder i into folder j.
    QList<QList<std::pair<int, int>>> edges(shown.size());
    for (qsizetype r = 0; r < rules.size(); ++r) {
        const QString folder = fixedFolderOf(rules[r]);
        if (folder.isEmpty())
            continue;
        const int target = int(real.indexOf(folderKey(destinationFolder(folder))));
        if (target < 0)
            continue;
        const CompiledMask mask(textToBytes(rules[r].Mask), false);
        for (qsizetype i = 0; i < shown.size(); ++i) {
            if (mask.matchesSomeEntryOf(shown[i]))
                edges[i].append({target, int(r)});
        }
    }

    // A depth-first walk; a folder met again on the current path closes a loop.
    enum Mark { Unseen, OnPath, Done };
    QList<Mark> marks(shown.size(), Unseen);
    QList<std::pair<int, int>> path; // (folder, rule that led there; -1 for the first)
    QString problem;
    std::function<bool(int)> visit = [&](int i) {
        marks[i] = OnPath;
        for (const auto &[j, r] : edges[i]) {
            if (marks[j] == OnPath) {
                const Rules &rule = rules[r];
                if (j == i) {
                    problem = QCoreApplication::translate("Varno", "Rule %1 moves files from the watched folder \"%2\" back into it. Change "
                                         "the rule or watch another folder.")
                                  .arg(rule.Number, bytesToText(shown[i]));
                } else {
                    qsizetype start = 0;
                    while (path[start].first != j)
                        ++start;
                    QString round = QLatin1Char('"') + bytesToText(shown[j]) + QLatin1Char('"');
                    for (qsizetype k = start + 1; k < path.size(); ++k)
                        round += QCoreApplication::translate("Varno", " -> (rule %1) -> \"%2\"")
                                     .arg(rules[path[k].second].Number, bytesToText(shown[path[k].first]));
                    round += QCoreApplication::translate("Varno", " -> (rule %1) -> \"%2\"").arg(rule.Number, bytesToText(shown[j]));
                    problem = QCoreApplication::translate("Varno", "Files would go round between watched folders: %1. Change the rules or "
                                         "watch other folders.")
                                  .arg(round);
                }
                return true;
            }
            if (marks[j] == Unseen) {
                path.append({j, r});
                if (visit(j))
                    return true;
                path.removeLast();
            }
        }
        marks[i] = Done;
        return false;
    };
    for (int i = 0; i < int(shown.size()); ++i) {
        if (marks[i] == Unseen) {
            path = {{i, -1}};
            if (visit(i))
                return problem;
        }
    }
    return {};
}

QList<QByteArray> ruleFolderEntries(const QList<QByteArray> &watched, const QList<Rules> &rules)
{
    QList<QByteArray> inside; // resolved paths that may stand below a watched folder
    for (const Rules &rule : rules) {
        if (const QString folder = fixedFolderOf(rule); !folder.isEmpty())
            inside.append(resolvedPath(destinationFolder(folder)));
    }
    for (const QByteArray &folder : watched)
        inside.append(resolvedPath(folder));

    QList<QByteArray> entries;
    for (const QByteArray &folder : watched) {
        const QByteArray real = resolvedPath(folder);
        for (const QByteArray &path : inside) {
            const QByteArray top = topEntryBelow(real, path);
            const QByteArray entry = top.isEmpty() ? QByteArray() : joined(absoluteClean(folder), top);
            if (!entry.isEmpty() && !entries.contains(entry))
                entries.append(entry);
        }
    }
    return entries;
}
