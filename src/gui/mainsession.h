#pragma once
// The main window's session: its geometry, its window state and the file list's columns, read from the
// session file right after the window's creation handler and written back when the window closes.

#include "propstorage.h"

#include <QPointer>

class TfMain;

class MainWindowSession final
{
public:
    // No window is narrower or lower than this after a restore, whatever the file says.
    static constexpr int minimumWidth = 320;
    static constexpr int minimumHeight = 240;
    // No column is wider than this, so that the list's total width stays far from overflowing.
    static constexpr int maximumColumnWidth = 32767;

    // Applies the session file to the window. Raises VarnoError when the file cannot be read, is not
    // well-formed or has another root than CONFIG: the window then keeps its design values and save()
    // does nothing. Without a file path (the configuration directory was not to be had) nothing is done.
    void restore(TfMain *window);
    // Writes the window's values into the session file, keeping what else it holds, when the restore
    // completed. Raises VarnoError when the file cannot be read or written.
    void save(TfMain *window) const;
    bool restored() const { return m_restored; }

private:
    // The window's present values. Under a maximised, minimised or full-screen window the geometry is
    // the normal one, which it gets back when it is restored.
    WindowSession read(const TfMain *window) const;
    // Sets the window's values; `given` holds the WindowSession::Value bits of those to set. A geometry
    // that is set is first fitted onto the available area of a screen.
    void apply(TfMain *window, const WindowSession &values, int given);

    bool m_restored = false;
    QPointer<QObject> m_normalGeometry; // a NormalGeometry watching the window, see mainsession.cpp
};
