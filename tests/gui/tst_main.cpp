/*
 * Runs one empty test, which passes once the application object starts.
 */
#include <QTest>
class TestMain : public QObject { Q_OBJECT private Q_SLOTS: void placeholder() {} };
QTEST_MAIN(TestMain)
#include "tst_main.moc"
