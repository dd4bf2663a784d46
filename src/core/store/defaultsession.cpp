#include "core/store/defaultsession.h"

#include <QCoreApplication>

namespace DefaultSession {

QList<SessionColumn> fileListColumns()
{
    SessionColumn origin;
    origin.caption = QCoreApplication::translate("FileListModel", "Origin");
    origin.width = 380;
    SessionColumn moveTo;
    moveTo.caption = QCoreApplication::translate("FileListModel", "Move to");
    moveTo.width = 450;
    SessionColumn rule;
    rule.caption = QCoreApplication::translate("FileListModel", "Rule #");
    rule.alignment = SessionColumn::Center;
    rule.width = 45;
    return {origin, moveTo, rule};
}

WindowSession values()
{
    WindowSession v;
    v.left = left;
    v.top = top;
    v.width = width;
    v.height = height;
    v.columns = fileListColumns();
    return v;
}

} // namespace DefaultSession
