#include "core/rules/matchahead.h"

MatchAhead::MatchAhead(const RuleMatcher &matcher, const QList<QByteArray> &paths)
    : m_matcher(matcher)
    , m_paths(paths)
    , m_slots(size_t(window))
{
    m_thread = std::thread([this] { work(); });
}

MatchAhead::~MatchAhead()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

void MatchAhead::work()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        // The run may have matched items itself (this thread was not there in time): go on after them.
        const qsizetype index = std::max(m_matched, m_taken);
        if (m_stop || index >= m_paths.size())
            return;
        if (index - m_taken >= window) {
            m_changed.wait(lock);
            continue;
        }
        m_working = index;
        lock.unlock();
        Slot slot;
        slot.index = index;
        try {
            slot.item = m_matcher.itemFor(m_paths[index]);
        } catch (...) {
            slot.error = std::current_exception();
        }
        lock.lock();
        m_working = -1;
        if (index >= m_taken) { // else the run took it meanwhile, matched by itself
            m_slots[size_t(index % window)] = std::move(slot);
            m_matched = index + 1;
        }
        m_changed.notify_all();
    }
}

MoveItem MatchAhead::take(qsizetype index)
{
    Slot slot;
    {
        std::unique_lock lock(m_mutex);
        // The item the thread is matching right now is waited for, so that no file is read twice.
        m_changed.wait(lock, [&] { return m_working != index; });
        if (index == m_taken && m_matched > index && m_slots[size_t(index % window)].index == index)
            slot = std::move(m_slots[size_t(index % window)]);
        m_taken = std::max(m_taken, index + 1);
    }
    m_changed.notify_all();
    // One the thread has not begun (a busy machine, a slow file) is matched here, not waited for.
    if (slot.index != index)
        return m_matcher.itemFor(m_paths[index]);
    if (slot.error)
        std::rethrow_exception(slot.error);
    return std::move(*slot.item);
}
