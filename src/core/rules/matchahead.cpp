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
    while (!m_stop && m_matched < m_paths.size()) {
        if (m_matched - m_taken >= window) {
            m_changed.wait(lock);
            continue;
        }
        const qsizetype index = m_matched;
        lock.unlock();
        Slot slot;
        try {
            slot.item = m_matcher.itemFor(m_paths[index]);
        } catch (...) {
            slot.error = std::current_exception();
        }
        lock.lock();
        m_slots[size_t(index % window)] = std::move(slot);
        m_matched = index + 1;
        m_changed.notify_all();
    }
}

MoveItem MatchAhead::take(qsizetype index)
{
    Slot slot;
    {
        std::unique_lock lock(m_mutex);
        if (index != m_taken) {
            lock.unlock();
            return m_matcher.itemFor(m_paths[index]);
        }
        m_changed.wait(lock, [&] { return m_matched > index; });
        slot = std::move(m_slots[size_t(index % window)]);
        m_taken = index + 1;
    }
    m_changed.notify_all();
    if (slot.error)
        std::rethrow_exception(slot.error);
    return std::move(*slot.item);
}
