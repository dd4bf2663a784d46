#pragma once
// The main window's session: its geometry, its window state and the file list's columns, read from the
// session file right after the window's creation handler and written back when the window closes.

#include "core/store/propstorage.h"

#include <QPointer>
#include <QString>

class FileListModel;
class QTableView;
class QWidget;

class MainWindowSession final
{
public:
    // The main window, its file list and the list's rows and columns; all outlive the session.
    MainWindowSession(QWidget *window, QTableView *list, FileListModel *files);

    // No window is narrower or lower than this after a restore, whatever the file says.
    static constexpr int minimumWidth = 320;
    static constexpr int minimumHeight = 240;
    // No column is wider than this, so that the list's total width stays far from overflowing.
    static constexpr int maximumColumnWidth = 32767;

    // Applies the session file at path to the window. Raises VarnoError when the file cannot be read, is
    // not well-formed or has another root than CONFIG: the window then keeps its design values and
    // save() does nothing. Without a path (the configuration directory was not to be had) nothing is done.
    void restore(const QString &path);
    // Writes the window's values into the session file at path, keeping what else it holds, when the
    // restore completed. Raises VarnoError when the file cannot be read or written.
    void save(const QString &path) const;
    bool restored() const { return m_restored; }

private:
    // The window's present values. Under a maximised, minimised or full-screen window the geometry is
    // the normal one, which it gets back when it is restored.
    WindowSession read() const;
    // Sets the window's values; `given` holds the WindowSession::Value bits of those to set. The geometry,
    // the file's or the design's, is fitted onto the available area of a screen (again once the window's
    // frame is known); a window narrowed so narrows its path columns, and the Rule # column is never
    // narrower than its caption.
    void apply(const WindowSession &values, int given);

    QWidget *m_window;
    QTableView *m_list;
    FileListModel *m_files;
    bool m_restored = false;
    QPointer<QObject> m_normalGeometry; // a NormalGeometry watching the window, see mainsession.cpp
    QPointer<QObject> m_frameFit;       // a FrameFit waiting for the window's frame, see mainsession.cpp
};
