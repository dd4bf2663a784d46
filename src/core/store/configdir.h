#pragma once
// The configuration directory: "$XDG_CONFIG_HOME/<application title>/" (default ~/.config), which
// holds app.rules, varno.ini and varno.xml.

#include <QString>

// The application title that names the directory. The program sets it to "Varno" at start.
QString applicationTitle();
void setApplicationTitle(const QString &title);

// Returns the directory path with its closing "/". With create set, the folder and every missing
// parent are made first; failure raises VarnoError "Unable to create config directory "%s"".
// The machine-wide switch is kept for its callers; on Linux the per-user folder serves both (a
// machine-wide folder is not writable for an ordinary user).
QString GetConfigDirectory(bool machineWide, bool create);

// Shorthand for what every caller asks for: both switches on.
inline QString configDirectory()
{
    return GetConfigDirectory(true, true);
}
