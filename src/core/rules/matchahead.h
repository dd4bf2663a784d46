#pragma once
// Matching ahead of a run: while the run moves one item, a thread of its own looks up the next items'
// facts (their lstat, a photo's date from its first bytes, their type) and matches them, so that a rule
// that looks at more than a name costs the run little more than one that does not. The items are
// handed over in their order; what matching an item raised is raised when that item is taken.

#include "core/rules/rulematcher.h"

#include <QByteArray>
#include <QList>

#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <algorithm>
#include <vector>

class MatchAhead final
{
public:
    // Both must outlive this; neither is changed while it lives.
    MatchAhead(const RuleMatcher &matcher, const QList<QByteArray> &paths);
    ~MatchAhead();
    MatchAhead(const MatchAhead &) = delete;
    MatchAhead &operator=(const MatchAhead &) = delete;

    // The item of paths[index], as RuleMatcher::itemFor gives it (and raises). Meant to be asked in
    // order; one the thread has not matched yet (or asked out of order) is matched there and then.
    MoveItem take(qsizetype index);

private:
    struct Slot
    {
        qsizetype index = -1; // the item it holds
        std::optional<MoveItem> item;
        std::exception_ptr error;
    };
    void work();

    static constexpr qsizetype window = 256; // items matched ahead at most

    const RuleMatcher &m_matcher;
    const QList<QByteArray> &m_paths;
    std::vector<Slot> m_slots; // ring: item i in slot i % window
    std::mutex m_mutex;
    std::condition_variable m_changed;
    qsizetype m_matched = 0; // the thread has matched the items before this one
    qsizetype m_taken = 0;   // items taken so far (the next one to take)
    qsizetype m_working = -1; // the item the thread is matching, -1 for none
    bool m_stop = false;
    std::thread m_thread;
};
