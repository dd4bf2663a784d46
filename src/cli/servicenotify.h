#pragma once
// The readiness protocol of systemd's Type=notify services (sd_notify), by hand: one datagram to the
// socket named in NOTIFY_SOCKET, so that a unit started after the watch finds it watching.

#include <QByteArrayView>
#include <QString>

// Sends `state` ("READY=1") to the service manager when it asked for it (NOTIFY_SOCKET is set: a path,
// or an abstract address after "@"). Empty when it was sent or not asked for; else why it could not be.
QString notifyServiceManager(QByteArrayView state);
