#pragma once
// Move-run scenarios shared by the engine's own test, the window's and the batch mode's: each front
// end runs the same table, and the same files must end in the same places with the same states.

#include <QByteArray>
#include <QDir>
#include <QList>
#include <QMap>
#include <QTest>

#include "testfiles.h"

#include <dirent.h>
#include <sys/stat.h>

namespace RunScenarios {

// Relative path -> content, for every file (folders show through their files; empty ones not at all).
using Tree = QMap<QByteArray, QByteArray>;

enum Answer { Skip, KeepBoth, Replace };

struct Scenario
{
    const char *name;
    QByteArray rules; // "<dir>" stands for the scenario's folder
    Tree before;
    QList<QByteArray> items; // relative paths, in list order
    Answer answer = Skip;    // every conflict answered so (the window: for all remaining conflicts)
    bool conflicts = false;  // whether the first item to meet a taken name asks the question
    int skipQuestions = 0;   // further questions that offer no Replace, answered Skip in the window
    QList<int> states;       // per item: 0 moved, 1 failed (no rule, skipped, failed)
    Tree after;              // the whole folder afterwards
    QList<QByteArray> trashed; // the names in the trash afterwards, sorted
    bool undoRestoresAll = true; // an undo brings the folder back to `before`
};

inline QList<Scenario> all()
{
    QList<Scenario> list;
    list.append({"rules in order, no rule, a vanished file",
                 "1;*.pdf;<dir>/pdf;F;\r\n2;*.txt;<dir>/deep/new/txt/;F;\r\n",
                 {{"src/a.pdf", "a"}, {"src/b.txt", "b"}, {"src/c.zip", "c"}},
                 {"src/a.pdf", "src/b.txt", "src/c.zip", "src/gone.pdf"},
                 Skip, false, 0,
                 {0, 0, 1, 1},
                 {{"pdf/a.pdf", "a"}, {"deep/new/txt/b.txt", "b"}, {"src/c.zip", "c"}},
                 {}});
    list.append({"two rows of one purging rule", "1;*.pdf;<dir>/pdf;T;\r\n",
                 {{"src/one.pdf", "one"}, {"src/two.pdf", "two"}, {"pdf/README", "no dot"}, {"pdf/keep.txt", "k"}},
                 {"src/one.pdf", "src/two.pdf"},
                 Skip, false, 0,
                 {0, 0},
                 {{"pdf/README", "no dot"}, {"pdf/keep.txt", "k"}, {"pdf/two.pdf", "two"}},
                 {"one.pdf"}});
    list.append({"the purge takes the old file of the name", "1;*.pdf;<dir>/pdf;T;\r\n",
                 {{"src/a.pdf", "new"}, {"pdf/a.pdf", "old"}},
                 {"src/a.pdf"},
                 Skip, false, 0,
                 {0},
                 {{"pdf/a.pdf", "new"}},
                 {"a.pdf"}});
    const Tree taken{{"src/a.pdf", "new"}, {"pdf/a.pdf", "old"}};
    list.append({"a taken name skipped", "1;*.pdf;<dir>/pdf;F;\r\n", taken, {"src/a.pdf"}, Skip, true, 0, {1},
                 taken, {}});
    list.append({"a taken name kept both", "1;*.pdf;<dir>/pdf;F;\r\n", taken, {"src/a.pdf"}, KeepBoth, true, 0, {0},
                 {{"pdf/a.pdf", "old"}, {"pdf/a (2).pdf", "new"}}, {}});
    // What a Replace replaces goes to the trash, and an undo brings it back.
    list.append({"a taken name replaced", "1;*.pdf;<dir>/pdf;F;\r\n", taken, {"src/a.pdf"}, Replace, true, 0, {0},
                 {{"pdf/a.pdf", "new"}}, {"a.pdf"}});
    list.append({"replace never takes what the run moved", "1;*.pdf;<dir>/pdf;F;\r\n",
                 {{"a/f.pdf", "A"}, {"b/f.pdf", "B"}, {"pdf/g.pdf", "old"}, {"c/g.pdf", "new"}},
                 {"c/g.pdf", "a/f.pdf", "b/f.pdf"},
                 Replace, true, 1,
                 {0, 0, 1},
                 {{"pdf/f.pdf", "A"}, {"b/f.pdf", "B"}, {"pdf/g.pdf", "new"}},
                 {"g.pdf"}});
    list.append({"an empty folder or number is no rule", "2;*.zip;;F;\r\n;*.txt;<dir>/txt;F;\r\n7;*.pdf;<dir>/pdf;F;\r\n",
                 {{"src/a.zip", "z"}, {"src/b.txt", "t"}, {"src/c.pdf", "p"}},
                 {"src/a.zip", "src/b.txt", "src/c.pdf"},
                 Skip, false, 0,
                 {1, 1, 1},
                 {{"src/a.zip", "z"}, {"src/b.txt", "t"}, {"src/c.pdf", "p"}},
                 {}});
    list.append({"a relative folder is refused", "1;*.pdf;pdf;F;\r\n2;*.txt;./txt;T;\r\n",
                 {{"src/a.pdf", "a"}, {"src/b.txt", "b"}},
                 {"src/a.pdf", "src/b.txt"},
                 Skip, false, 0,
                 {1, 1},
                 {{"src/a.pdf", "a"}, {"src/b.txt", "b"}},
                 {}});
    list.append({"a folder moves whole", "1;*/photos;<dir>/albums;F;\r\n",
                 {{"src/photos/a.jpg", "a"}, {"src/photos/sub/b.txt", "b"}},
                 {"src/photos"},
                 Skip, false, 0,
                 {0},
                 {{"albums/photos/a.jpg", "a"}, {"albums/photos/sub/b.txt", "b"}},
                 {}});
    return list;
}

inline void addRows()
{
    QTest::addColumn<int>("scenario");
    const QList<Scenario> list = all();
    for (int i = 0; i < list.size(); ++i)
        QTest::newRow(list[i].name) << i;
}

inline void collect(const QByteArray &root, const QByteArray &relative, Tree *tree)
{
    const QByteArray here = relative.isEmpty() ? root : root + '/' + relative;
    const QList<QByteArray> names = TestFiles::namesIn(here);
    for (const QByteArray &name : names) {
        const QByteArray rel = relative.isEmpty() ? name : relative + '/' + name;
        struct stat st;
        if (::lstat((root + '/' + rel).constData(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode))
            collect(root, rel, tree);
        else
            tree->insert(rel, TestFiles::readAll(QFile::decodeName(root + '/' + rel)));
    }
}

// Everything below `root`, but for the folders the test keeps its own things in.
inline Tree treeOf(const QByteArray &root, const QList<QByteArray> &leaveOut = {"config", "data"})
{
    Tree tree;
    collect(root, {}, &tree);
    for (auto it = tree.begin(); it != tree.end();) {
        const QByteArray top = it.key().left(it.key().indexOf('/'));
        it = leaveOut.contains(top) ? tree.erase(it) : std::next(it);
    }
    return tree;
}

// Use inside a test function.
inline void make(const QByteArray &root, const Tree &tree)
{
    for (auto it = tree.begin(); it != tree.end(); ++it) {
        const QByteArray path = root + '/' + it.key();
        QVERIFY(QDir().mkpath(QFile::decodeName(path.left(path.lastIndexOf('/')))));
        TestFiles::writeAll(QFile::decodeName(path), it.value());
    }
}

inline QByteArray rulesFor(const Scenario &s, const QByteArray &root)
{
    QByteArray rules = s.rules;
    return rules.replace("<dir>", root);
}

inline QByteArray describe(const Tree &tree)
{
    QByteArray text;
    for (auto it = tree.begin(); it != tree.end(); ++it)
        text += it.key() + '=' + it.value() + "; ";
    return text;
}

} // namespace RunScenarios
