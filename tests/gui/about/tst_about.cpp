// The About window of an installed copy: it names the licence and says nothing about building.

#include "gui/about/aboutwindow.h"

#include <QIcon>
#include <QLabel>
#include <QTest>

class TestAbout : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void installedCopy();
};

void TestAbout::installedCopy()
{
    // This test's program lies in no build folder of its own, as an installed one.
    TfAbout about(QStringLiteral("http://127.0.0.1:9"), QIcon());
    about.show();
    QVERIFY(QTest::qWaitForWindowExposed(&about));
    const auto label = [&](const char *name) { return about.findChild<QLabel *>(QLatin1String(name)); };
    QVERIFY(label("LabelLicence")->isVisible());
    QCOMPARE(label("LabelLicence")->text(), QStringLiteral("Licence: GNU GPL version 3 or later"));
    for (const QLabel *shown : about.findChildren<QLabel *>()) {
        if (shown->isVisible())
            QVERIFY2(!shown->text().contains(QLatin1String("cmake"), Qt::CaseInsensitive), qPrintable(shown->text()));
    }
    // The window's own texts stay, and nothing overlaps the links below.
    QCOMPARE(label("Label1")->text(), QStringLiteral("Varno"));
    QCOMPARE(label("Label2")->text(), QStringLiteral("Pelvar Software"));
    QCOMPARE(label("Label4")->text(), QStringLiteral("Forums"));
    QCOMPARE(label("Label5")->text(), QStringLiteral("Donate :)"));
    QCOMPARE(about.size(), QSize(271, 294));
    for (const char *name : {"LabelVersion", "LabelLicence", "LabelInstall"})
        QVERIFY2(label(name)->geometry().bottom() < label("Label2")->geometry().top(), name);
}

QTEST_MAIN(TestAbout)
#include "tst_about.moc"
