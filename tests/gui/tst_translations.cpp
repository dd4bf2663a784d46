// The program in the user's language: which locale gets which translation, the German one changing the
// windows' texts, the move run's status and a core error, Qt's own buttons following it, and the
// program itself speaking German or English as its environment asks. With no translation every text
// stays as it is written. Offscreen, against a temporary configuration folder.

#include "core/errors.h"
#include "gui/guitestbase.h"
#include "core/rules/mask.h"
#include "gui/widgets/buttonfit.h"
#include "core/translations.h"
#include "gui/about/aboutwindow.h"
#include "gui/settings/settingsdialog.h"
#include "gui/varnoapp.h"
#include "gui/main/mainsession.h"
#include "core/store/propstorage.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QTableView>
#include <QToolButton>

using TestFiles::writeAll;

// Most tests make a Translations object as a local before they call start, so that the windows are
// built with that language in force and the object outlives the checks. The windows' texts are
// then compared with the literal German or English ones, through visibleTexts and invalidMaskText
// where both languages check the same things. commandLine works differently: it runs the built
// program as a process of its own and chooses the language through environment variables.
class TestTranslations : public GuiTestBase
{
    Q_OBJECT

private Q_SLOTS:
    void languageChosen_data();
    void languageChosen();
    void windowsInGerman();
    void windowsInEnglish();
    void menuMnemonics_data();
    void menuMnemonics();
    void qtTextsFollow();
    void invalidMaskRefusedInGerman();
    void germanTextsFit();
    void germanLeftovers();
    void columnCaptionsStoredWithoutLanguage();
    void englishDesignKept();
    void commandLine_data();
    void commandLine();

private:
    // The texts a person sees first: menus, the tool bar, the list's header, the other windows' titles.
    QStringList visibleTexts() const;
    // The text of a core error, as the language in force gives it.
    QString invalidMaskText();
};

// Gives eight texts in a fixed order, which the lists in windowsInGerman and windowsInEnglish
// repeat. The widgets are found by object name and used straight away, so these names must exist
// in the main window.
QStringList TestTranslations::visibleTexts() const
{
    QStringList texts;
    for (const char *menu : {"MenuItemFile", "MenuEdit", "MenuItemHelp"})
        texts << m_main->findChild<QMenu *>(QLatin1String(menu))->title().remove(QLatin1Char('&')); // as shown
    texts << m_main->findChild<QAction *>(QStringLiteral("MenuItemUndo"))->text().remove(QLatin1Char('&'));
    // The button's wording is read from its accessible description, where it includes the key, as
    // in "Move Files (M)".
    texts << m_main->findChild<QToolButton *>(QStringLiteral("ButtonMove"))->accessibleDescription();
    texts << m_main->fileList()->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString();
    texts << fRules->windowTitle() << fAddRule->windowTitle();
    return texts;
}

QString TestTranslations::invalidMaskText()
{
    try {
        // The mask opens a character set and never closes it, which the core reports by throwing.
        TextMatchesMask(QStringLiteral("a"), QStringLiteral("[a"), false);
    } catch (const VarnoError &e) {
        return e.message();
    }
    // Reached if nothing was thrown; the empty text then fails the caller's comparison.
    return QString();
}

void TestTranslations::languageChosen_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("language");
    QTest::newRow("German") << QLocale(QLocale::German, QLocale::Germany) << QStringLiteral("de_DE");
    // One German translation serves each German-speaking country, so the language reported is
    // de_DE and not the locale's own de_AT.
    QTest::newRow("Austrian German falls back to German")
        << QLocale(QLocale::German, QLocale::Austria) << QStringLiteral("de_DE");
    QTest::newRow("Swiss German") << QLocale(QLocale::German, QLocale::Switzerland) << QStringLiteral("de_DE");
    // An empty language means that no translation is in use and the texts appear as written in the
    // source.
    QTest::newRow("English is the texts' own") << QLocale(QLocale::English, QLocale::UnitedStates) << QString();
    QTest::newRow("British English") << QLocale(QLocale::English, QLocale::UnitedKingdom) << QString();
    QTest::newRow("no French translation") << QLocale(QLocale::French, QLocale::France) << QString();
    QTest::newRow("C locale") << QLocale::c() << QString();
}

void TestTranslations::languageChosen()
{
    QFETCH(QLocale, locale);
    QFETCH(QString, language);
    const Translations translations(locale);
    QCOMPARE(translations.language(), language);
    // translate gives the source text back when it finds no translation, so the two are equal
    // exactly when the language is empty. The source text is also the lookup key, so its leading
    // blank and its spelling must match the program's.
    QCOMPARE(QCoreApplication::translate("TfMain", " sucess") == QLatin1String(" sucess"), language.isEmpty());
}

void TestTranslations::windowsInGerman()
{
    const Translations translations(QLocale(QLocale::German, QLocale::Germany));
    QCOMPARE(translations.language(), QStringLiteral("de_DE"));
    // No rules and a path that does not exist: the move run below has nothing to move and ends
    // with the status for a file without a matching rule.
    start("", {"/no/such/file.pdf"});
    QCOMPARE(visibleTexts(), (QStringList{"Datei", "Bearbeiten", "Hilfe", "Letztes Verschieben rückgängig machen",
                                          "Dateien verschieben (M)", "Herkunft", "Regeln", "Regel hinzufügen"}));
    // The shortcuts stay the keys the documentation names.
    QCOMPARE(m_main->findChild<QAction *>(QStringLiteral("MenuItemRules"))->shortcut(), QKeySequence(Qt::Key_R));
    // The status of a file that is not moved does not say that it is being moved.
    QCOMPARE(lastStatusDuring([this] { m_main->moveFiles(); }),
             QStringLiteral("Verschieben: /no/such/file.pdf... keine passende Regel"));
    // The mask itself appears unchanged inside the translated sentence, and the quotation marks
    // around it are the German ones.
    QCOMPARE(invalidMaskText(), QStringLiteral("Die Zeichenmenge in der Maske „[a“ ist ungültig!"));
}

void TestTranslations::windowsInEnglish()
{
    const Translations translations(QLocale::c());
    QVERIFY(translations.language().isEmpty());
    // The same start as in windowsInGerman, so that the two tests differ in the language alone.
    start("", {"/no/such/file.pdf"});
    QCOMPARE(visibleTexts(), (QStringList{"File", "Edit", "Help", "Undo Last Move Run", "Move Files (M)", "Origin",
                                          "Rules", "Add Rule"}));
    QCOMPARE(lastStatusDuring([this] { m_main->moveFiles(); }),
             QStringLiteral("Moving: /no/such/file.pdf... NO Matching Rule"));
    QCOMPARE(invalidMaskText(), QStringLiteral("The char set in mask \"[a\" is not valid!"));
}

void TestTranslations::menuMnemonics_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::newRow("English") << QLocale::c();
    QTest::newRow("German") << QLocale(QLocale::German, QLocale::Germany);
}

void TestTranslations::menuMnemonics()
{
    // Every entry of every menu, the file list's too, has its letter, and no two of a menu share one.
    QFETCH(QLocale, locale);
    const Translations translations(locale);
    start("");
    // Finds the letter after the first single ampersand, in lower case so that F and f count as
    // the same key. A double ampersand stands for a visible one and is stepped over: in "A && &B"
    // the search meets the pair at 2, goes on from 4, finds the ampersand at 5 and gives b. With
    // no such letter the result is a null QChar.
    const auto letterOf = [](const QString &text) -> QChar {
        for (qsizetype at = text.indexOf(QLatin1Char('&')); at >= 0 && at + 1 < text.size();
             at = text.indexOf(QLatin1Char('&'), at + 2)) {
            if (text[at + 1] != QLatin1Char('&'))
                return text[at + 1].toLower();
        }
        return {};
    };
    // Checks one menu's entries. The map is new for each call, since two different menus may use
    // the same letter.
    const auto checkLetters = [&](const QString &where, const QList<QAction *> &actions) {
        QMap<QChar, QString> taken;
        for (QAction *action : actions) {
            if (action->isSeparator())
                continue;
            // An entry that opens a submenu shows the submenu's title, so that is where its letter
            // is looked for.
            const QString text = action->menu() ? action->menu()->title() : action->text();
            const QChar letter = letterOf(text);
            QVERIFY2(!letter.isNull(), qPrintable(where + QStringLiteral(": no letter in ") + text));
            QVERIFY2(!taken.contains(letter),
                     qPrintable(where + QStringLiteral(": ") + text + QStringLiteral(" and ") + taken[letter]));
            taken.insert(letter, text);
        }
    };
    checkLetters(QStringLiteral("menu bar"), m_main->menuBar()->actions());
    for (const char *name : {"MenuItemFile", "MenuEdit", "MenuItemHelp", "PopupMenuFiles"}) {
        auto *menu = m_main->findChild<QMenu *>(QLatin1String(name));
        QVERIFY2(menu, name);
        // An empty menu would pass the letter check without testing anything.
        QVERIFY(!menu->actions().isEmpty());
        checkLetters(QLatin1String(name), menu->actions());
        // A failed QVERIFY2 inside the lambda leaves just the lambda, so the failure is asked for
        // here to end the test itself.
        if (QTest::currentTestFailed())
            return;
    }
}

void TestTranslations::qtTextsFollow()
{
    const Translations translations(QLocale(QLocale::German, QLocale::Germany));
    // Qt's texts come from Qt's own translation files, which may be absent although the program's
    // German is there; the test is then skipped, not failed.
    if (!translations.hasQtTranslation())
        QSKIP("Qt's own German texts are not installed (Debian package qt6-translations-l10n)");
    // A standard button, whose text Qt supplies and not the program.
    QDialogButtonBox box(QDialogButtonBox::Cancel);
    QCOMPARE(box.button(QDialogButtonBox::Cancel)->text().remove(QLatin1Char('&')), QStringLiteral("Abbrechen"));
}

void TestTranslations::invalidMaskRefusedInGerman()
{
    // The rule dialog knows an invalid mask by the text it shows for it: in German too.
    const Translations translations(QLocale(QLocale::German, QLocale::Germany));
    start("");
    // Sets a known result first, so that the check at the end can tell whether the dialog was
    // accepted.
    fAddRule->setResult(QDialog::Rejected);
    fAddRule->openForFile(QStringLiteral("/in/x.pdf"), QStringLiteral("[x"));
    // With the directory filled in, the mask is what is left to refuse.
    fAddRule->findChild<QLineEdit *>(QStringLiteral("DirectoryEdit"))->setText(QStringLiteral("/p"));
    // The answer is set before the click, because the message comes up while the click is being
    // handled.
    Dialogs::setNextAnswer(QMessageBox::Ok);
    click(fAddRule, "BitBtnOK");
    QCOMPARE(Dialogs::lastAsked().text, QStringLiteral("Ungültige Maske"));
    // The click on OK must not have accepted the dialog with such a mask.
    QCOMPARE(fAddRule->result(), int(QDialog::Rejected));
}

void TestTranslations::germanLeftovers()
{
    const Translations translations(QLocale(QLocale::German, QLocale::Germany));
    start("");
    QCOMPARE(m_main->findChild<QAction *>(QStringLiteral("MenuItem8"))->text().remove(QLatin1Char('&')),
             QStringLiteral("Über Varno"));
    TfAbout about(QStringLiteral("http://127.0.0.1:9"), QIcon());
    QCOMPARE(about.windowTitle(), QStringLiteral("Über Varno"));
    // The Donate picture carries its word in German, not the English one drawn into the design's.
    auto *donate = m_main->findChild<QPushButton *>(QStringLiteral("SpeedButtonDonate"));
    QCOMPARE(donate->accessibleName(), QStringLiteral("Spenden"));
    // Both pictures are drawn at the button's icon size, so a difference lies in what is drawn and
    // not in the scale.
    const QImage shown = donate->icon().pixmap(donate->iconSize()).toImage();
    const QImage english = QIcon(QStringLiteral(":/images/donate.svg")).pixmap(donate->iconSize()).toImage();
    // A picture that failed to load would also differ from the English one, so it is ruled out
    // first.
    QVERIFY(!shown.isNull());
    QVERIFY(shown != english);
}

// The session file holds the design's column captions in no language: a German start followed by an
// English one shows English captions, and a file an older version wrote in German is read so too.
void TestTranslations::columnCaptionsStoredWithoutLanguage()
{
    // Reads the file afresh at each call and gives the first column's caption as it is on disk. A
    // missing entry gives an empty string, which fails the comparisons below.
    const auto captionInFile = [this] {
        return XMLPropStorage::fromFile(sessionPath())
            .value(QStringLiteral("TApplication/fMain/ListFiles_Columns"), QStringLiteral("Item0_Caption"))
            .value_or(QString());
    };
    {
        // Lives in a block of its own, so that the German start is over before the English one
        // begins.
        const Translations german(QLocale(QLocale::German, QLocale::Germany));
        start("");
        QCOMPARE(m_main->fileList()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Herkunft"));
        MainWindowSession session(m_main, m_main->listFiles(), m_main->fileList());
        session.restore(sessionPath());
        session.save(sessionPath());
        // The header shows "Herkunft" at this moment, yet the file must hold the design's word.
        QCOMPARE(captionInFile(), QStringLiteral("Origin"));
        // The first windows go here, before the second start below makes new ones in the same
        // test.
        destroyWindows();
    }
    {
        const Translations english(QLocale::c());
        // As an older version left it: captions in German, and one the user gave by hand.
        writeAll(sessionPath(), "<CONFIG><TApplication><fMain ListFiles_Columns.Count=\"3\"><ListFiles_Columns "
                                "Item0_Caption=\"Herkunft\" Item1_Caption=\"Verschieben nach\" "
                                "Item2_Caption=\"Nummer\"/></fMain></TApplication></CONFIG>");
        start("");
        MainWindowSession session(m_main, m_main->listFiles(), m_main->fileList());
        session.restore(sessionPath());
        FileListModel *model = m_main->fileList();
        // The first two stored captions are the German translations of the design's own, so they
        // are recognised and shown in the language now in force.
        QCOMPARE(model->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Origin"));
        QCOMPARE(model->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Move to"));
        // A caption given by hand stays as it is, even when it happens to be a German word.
        QCOMPARE(model->headerData(2, Qt::Horizontal).toString(), QStringLiteral("Nummer"));
        session.save(sessionPath());
        // Saving after the restore also replaces the German caption in the file with the design's.
        QCOMPARE(captionInFile(), QStringLiteral("Origin"));
    }
}

void TestTranslations::germanTextsFit()
{
    // The dialogs' designs have fixed places and sizes, made for the English texts: every German one
    // must show whole in them, a button grown to fit it.
    const Translations translations(QLocale(QLocale::German, QLocale::Germany));
    start("");
    TfSettings settings(settingsPath(), nullptr, m_main);
    TfAbout about(QString(), QIcon(), m_main);
    // Shown only to a copy started from its build folder, and on F12.
    about.findChild<QLabel *>(QStringLiteral("LabelInstall"))->setVisible(true);
    // The loop below skips hidden widgets, so this box and the label above are made visible to be
    // measured too.
    fAddRule->findChild<QCheckBox *>(QStringLiteral("CheckBoxDeleteDest"))->setVisible(true);
    // Collects each text that does not fit, so that one run names them together instead of
    // stopping at the first.
    QStringList cut;
    for (QWidget *window : {static_cast<QWidget *>(fRules), static_cast<QWidget *>(fAddRule),
                            static_cast<QWidget *>(&settings), static_cast<QWidget *>(&about)}) {
        window->show();
        // The sizes are read once the window is really on show, when its widgets have their final
        // fonts and places.
        QVERIFY(QTest::qWaitForWindowExposed(window));
        for (QWidget *w : window->findChildren<QWidget *>()) {
            if (!w->isVisible())
                continue;
            bool fits = true;
            QString text;
            // The check box comes first because it is a QAbstractButton as well and would
            // otherwise be measured as a push button.
            if (auto *box = qobject_cast<QCheckBox *>(w)) {
                QStyleOptionButton option;
                option.initFrom(box);
                option.text = text = box->text();
                // The style says how much of the box is left for text beside the indicator; the
                // widget's full width would be too generous.
                const QRect room = box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box);
                fits = box->fontMetrics().horizontalAdvance(text) <= room.width();
            } else if (auto *button = qobject_cast<QAbstractButton *>(w)) {
                text = button->text();
                // A button with just a picture has no text to cut.
                fits = text.isEmpty() || textFits(button);
            } else if (auto *label = qobject_cast<QLabel *>(w)) {
                text = label->text();
                const QRect room = label->contentsRect();
                if (label->wordWrap()) {
                    // A wrapping label may be as narrow as it likes; what counts is whether the
                    // lines it then needs fit its height.
                    fits = label->heightForWidth(label->width()) <= label->height();
                } else {
                    const QStringList lines = text.split(QLatin1Char('\n'));
                    // Two pixels of excess height are allowed: two lines of 15 need 30 and still
                    // pass in a label 28 high.
                    fits = lines.size() * label->fontMetrics().lineSpacing() <= room.height() + 2;
                    // Without wrapping each line must fit the width by itself, so one long line is
                    // enough to fail the label.
                    for (const QString &line : lines)
                        fits = fits && label->fontMetrics().horizontalAdvance(line) <= room.width();
                }
            }
            // Widgets of other kinds, such as line edits, keep fits true and are never listed.
            if (!fits)
                cut << window->objectName() + QLatin1Char('/') + w->objectName() + QStringLiteral(": ") + text;
        }
        window->hide();
    }
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral(" | "))));
}

void TestTranslations::englishDesignKept()
{
    // With the texts the designs were made for, no button moves or grows.
    start("");
    TfSettings settings(settingsPath(), nullptr, m_main);
    // No Translations object exists in this test, so these are the places with the texts as
    // written. The numbers are x, y, width and height: OK takes 75 pixels from 83, which leaves 16
    // before Cancel at 174.
    QCOMPARE(settings.findChild<QWidget *>(QStringLiteral("BitBtn1"))->geometry(), QRect(83, 356, 75, 30));
    QCOMPARE(settings.findChild<QWidget *>(QStringLiteral("BitBtn2"))->geometry(), QRect(174, 356, 75, 30));
    QCOMPARE(fAddRule->findChild<QWidget *>(QStringLiteral("BitBtnOK"))->geometry(), QRect(16, 155, 75, 30));
    QCOMPARE(fAddRule->findChild<QWidget *>(QStringLiteral("BitBtnCancel"))->geometry(), QRect(424, 155, 75, 30));
    // Just the size is compared here, not the place.
    QCOMPARE(fRules->findChild<QWidget *>(QStringLiteral("SpeedButtonSave"))->size(), QSize(81, 30));
}

void TestTranslations::commandLine_data()
{
    // The environment of the program (LC_ALL, LANG, LANGUAGE), and whether it answers in German.
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<bool>("german");
    QTest::newRow("LANG German") << QStringList{"LANG=de_DE.UTF-8"} << true;
    // LC_ALL outranks LANG, and de_AT falls back to the one German translation.
    QTest::newRow("LC_ALL German over LANG English") << QStringList{"LC_ALL=de_AT.UTF-8", "LANG=en_US.UTF-8"} << true;
    QTest::newRow("LANGUAGE German first") << QStringList{"LANG=en_US.UTF-8", "LANGUAGE=de:en"} << true;
    // British English has no translation file, but it must still end the search, or the German
    // behind it would be taken.
    QTest::newRow("LANGUAGE English first") << QStringList{"LANG=de_DE.UTF-8", "LANGUAGE=en_GB:de"} << false;
    QTest::newRow("LC_ALL=C over LANG German") << QStringList{"LC_ALL=C", "LANG=de_DE.UTF-8"} << false;
    // In the C locale LANGUAGE has no say, as in gettext.
    QTest::newRow("C locale ignores LANGUAGE") << QStringList{"LANG=C", "LANGUAGE=de"} << false;
    QTest::newRow("nothing set") << QStringList{} << false;
}

void TestTranslations::commandLine()
{
    QFETCH(QStringList, environment);
    QFETCH(bool, german);
    // Starts from the real environment, which the program may need to run, and then takes out the
    // four language variables so that the tester's own language cannot decide the result.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANG", "LANGUAGE"})
        env.remove(QLatin1String(name));
    // Splits at the first equals sign: "LANGUAGE=de:en" gives the name LANGUAGE and the value
    // de:en.
    for (const QString &setting : environment)
        env.insert(setting.section(QLatin1Char('='), 0, 0), setting.section(QLatin1Char('='), 1));
    // The program started below is a separate process, so it learns of the test's own folders
    // through these variables alone.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome());
    env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome());

    // Runs the program to its end and hands back both outputs. Its QVERIFY leaves just this
    // lambda: if the program does not start or takes more than a minute, out and err keep their
    // earlier contents and the test goes on with the failure recorded.
    const auto run = [&](const QStringList &arguments, QByteArray *out, QByteArray *err) {
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(VARNO_BINARY), arguments);
        QVERIFY(process.waitForFinished(60000));
        *out = process.readAllStandardOutput();
        *err = process.readAllStandardError();
    };
    QByteArray out, err;
    run({QStringLiteral("--help")}, &out, &err);
    // Each row checks both sentences, so help that mixes the languages or lacks the line fails as
    // well.
    QCOMPARE(out.contains("Diese Hilfe anzeigen und beenden."), german);
    QCOMPARE(out.contains("Show this help and exit."), !german);
    // Qt's own headings of the help come in the same language, where Qt has it.
    if (QFile::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) + QStringLiteral("/qtbase_de.qm")))
        QCOMPARE(out.startsWith("Usage:"), !german);

    // An error of the command line, and one of the batch mode's own.
    run({QStringLiteral("--batch")}, &out, &err);
    // The error output is compared whole, so an extra warning from the program or from Qt would
    // fail it too.
    QCOMPARE(err, german ? QByteArray("varno: --batch braucht die Pfade, die verschoben werden sollen\n"
                                      "„varno --help“ liefert weitere Informationen.\n")
                         : QByteArray("varno: --batch needs the paths to move\n"
                                      "Try 'varno --help' for more information.\n"));
    // Nothing has been moved at this point, since the call above was refused for want of paths;
    // the dry run comes after this one.
    run({QStringLiteral("--undo")}, &out, &err);
    QCOMPARE(err, german ? QByteArray("varno: es gibt keinen Vorgang, der rückgängig zu machen wäre\n")
                         : QByteArray("varno: there is no run to undo\n"));
    // The summary of a dry run, with what it says of itself.
    run({QStringLiteral("--batch"), QStringLiteral("--dry-run"), QStringLiteral("/no/such/file.pdf")}, &out, &err);
    // Just the end is compared, because the summary is the last line and others may come before
    // it.
    QVERIFY2(err.endsWith(german ? "varno: 1 nicht gefunden (ein Probelauf: nichts wurde angerührt)\n"
                                 : "varno: 1 not found (a dry run: nothing was touched)\n"),
             err.constData());
}

int main(int argc, char **argv)
{
    // No translation is set up here; the tests that need one make their own, so that the language
    // does not carry over from main.
    VarnoApplication app(argc, argv);
    setApplicationTitle(QStringLiteral("Varno"));
    TestTranslations test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_translations.moc"
