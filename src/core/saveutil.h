#pragma once
// Whole-or-nothing file writes: the data goes to a temporary file beside the target, which replaces
// the target only when every byte was written and flushed. A failure leaves the old file as it was.

#include <QByteArray>
#include <QString>

// Raises VarnoError with the system's text when the file cannot be written.
void writeFileAtomically(const QString &path, const QByteArray &data);
