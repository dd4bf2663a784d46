#include "gui/rules/ruledialog.h"

#include "core/store/configdir.h"
#include "gui/widgets/dialogs.h"
#include "gui/widgets/errorreport.h"
#include "core/errors.h"
#include "gui/widgets/keypreview.h"
#include "core/rules/compiledrule.h"
#include "core/rules/mask.h"
#include "core/rules/nametemplate.h"
#include "core/rules/rulematcher.h"
#include "core/paths.h"
#include "core/textbytes.h"
#include "gui/widgets/buttonfit.h"
#include "ui_ruledialog.h"
#include "gui/settings/windowstyle.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QKeyEvent>
#include <QScopeGuard>
#include <QShortcut>
#include <QStyle>

TfAddRule *fAddRule = nullptr;

namespace {
// The characters a rules-file line cannot hold in a field: its separator, its line ends and the
// end-of-file mark. A rule holding one would not read back as written.
QChar unstorableCharacter(const QString &text)
{
    for (const QChar c : text) {
        if (c == QLatin1Char(';') || c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QChar(0x1A))
            return c;
    }
    return QChar();
}

// "~" alone or at the start of "~/..." is the home folder, as the run has it; "~name" is left as it is,
// and so is every "~" when there is no home folder (the check for an absolute folder refuses it then).
QString withHomeExpanded(const QString &folder)
{
    const std::optional<QByteArray> expanded = expandHome(textToBytes(folder));
    return expanded ? bytesToText(*expanded) : folder;
}

// The options' text fields: the option each writes, and whether blanks around it are cut (a number or a
// type has none; a name or a mask may mean them).
struct OptionField
{
    QLineEdit *Ui::TfAddRule::*box;
    const char *key;
    char op;
    bool trimmed;
    const char *what; // as a message names it
};

const OptionField optionFields[] = {
    {&Ui::TfAddRule::EditSizeAbove, "size", '>', true, QT_TRANSLATE_NOOP("TfAddRule", "The size")},
    {&Ui::TfAddRule::EditSizeBelow, "size", '<', true, QT_TRANSLATE_NOOP("TfAddRule", "The size")},
    {&Ui::TfAddRule::EditAgeAbove, "age", '>', true, QT_TRANSLATE_NOOP("TfAddRule", "The age")},
    {&Ui::TfAddRule::EditAgeBelow, "age", '<', true, QT_TRANSLATE_NOOP("TfAddRule", "The age")},
    {&Ui::TfAddRule::EditType, "type", '=', true, QT_TRANSLATE_NOOP("TfAddRule", "The type")},
    {&Ui::TfAddRule::EditNot, "not", '=', false, QT_TRANSLATE_NOOP("TfAddRule", "The mask of files to leave out")},
    {&Ui::TfAddRule::EditName, "name", '=', false, QT_TRANSLATE_NOOP("TfAddRule", "The new name")},
};

// The values of the action and identical boxes, in their order.
const char *const actionValues[] = {"", "copy", "trash"};
const char *const identicalValues[] = {"", "skip", "trash"};

template <size_t N> int indexOfValue(const char *const (&values)[N], const QString &value)
{
    for (size_t i = 0; i < N; ++i) {
        if (value == QLatin1String(values[i]))
            return int(i);
    }
    return -1;
}

QString describe(QChar c)
{
    if (c == QLatin1Char(';'))
        return QStringLiteral("\";\"");
    if (c == QChar(0x1A))
        return QCoreApplication::translate("TfAddRule", "a Ctrl+Z character");
    return QCoreApplication::translate("TfAddRule", "a line break");
}
} // namespace

TfAddRule::TfAddRule(QWidget *parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::TfAddRule>())
{
    m_ui->setupUi(this);
    setFixedSize(size());
    // The help text and the check box are laid out for a small dialog font: shrink theirs until they
    // fit whole between their left edge and the dialog's right edge.
    for (QWidget *tight : {static_cast<QWidget *>(m_ui->Label3), static_cast<QWidget *>(m_ui->CheckBoxDeleteDest)}) {
        const int room = width() - tight->x() - 4;
        QFont font = tight->font();
        while (font.pointSizeF() > 6.0) {
            tight->setFont(font);
            if (tight->sizeHint().width() <= room)
                break;
            font.setPointSizeF(font.pointSizeF() - 0.5);
        }
        tight->resize(qMin(room, qMax(tight->width(), tight->sizeHint().width())), tight->height());
    }
    // The browse button is a stop of its own, after the folder box it fills: Space or Enter opens the
    // picker, as Alt+Down does in the box.
    m_ui->DirectoryEditButton->setFocusPolicy(Qt::TabFocus);
    m_ui->LabelSource->setTextFormat(Qt::PlainText);
    m_ui->LabelMatch->setTextFormat(Qt::PlainText);
    m_ui->DirectoryEdit->setMaxLength(32767 * 32); // no practical limit on a typed folder
    m_ui->EditMask->setMaxLength(32767 * 32);
    m_ui->LabelConditions->setTextFormat(Qt::PlainText);
    m_ui->LabelOutcome->setTextFormat(Qt::PlainText);

    // The options' section opens below the folder and pushes the buttons down; closed, the dialog is
    // as it always was.
    m_closedHeight = height();
    connect(m_ui->ToolButtonOptions, &QToolButton::toggled, this,
            [this](bool shown) { ErrorReport::guard([&] { showOptions(shown); }); });
    m_ui->EditOther->setVisible(false);
    m_ui->LabelOther->setVisible(false);

    const auto feedback = [this] { ErrorReport::guard([this] { updateMatchFeedback(); }); };
    connect(m_ui->EditMask, &QLineEdit::textChanged, this, feedback);
    connect(m_ui->DirectoryEdit, &QLineEdit::textChanged, this, feedback);
    for (const OptionField &field : optionFields)
        connect(m_ui.get()->*field.box, &QLineEdit::textChanged, this, feedback);
    connect(m_ui->EditOther, &QLineEdit::textChanged, this, feedback);
    connect(m_ui->ComboAction, &QComboBox::currentIndexChanged, this, feedback);
    connect(m_ui->ComboIdentical, &QComboBox::currentIndexChanged, this, feedback);
    connect(m_ui->CheckBoxBefore, &QCheckBox::toggled, this, feedback);
    connect(m_ui->BitBtnOK, &QPushButton::clicked, this, [this] { ErrorReport::guard([this] { acceptRule(); }); });
    connect(m_ui->BitBtnCancel, &QPushButton::clicked, this, [this] { ErrorReport::guard([this] { reject(); }); });
    connect(m_ui->DirectoryEditButton, &QToolButton::clicked, this,
            [this] { ErrorReport::guard([this] { browseForFolder(); }); });
    // The picker from the keyboard too: Alt+Down (or F4) in the folder box, as a drop-down box opens.
    for (const QKeySequence &key : {QKeySequence(Qt::ALT | Qt::Key_Down), QKeySequence(Qt::Key_F4)}) {
        auto *browse = new QShortcut(key, m_ui->DirectoryEdit, nullptr, nullptr, Qt::WidgetShortcut);
        connect(browse, &QShortcut::activated, this, [this] { ErrorReport::guard([this] { browseForFolder(); }); });
    }
    m_ui->DirectoryEditButton->setToolTip(tr("Browse (Alt+Down)"));

    // Key preview: the dialog sees every key before its controls do.
    qApp->installEventFilter(this);

    // The design's sample texts never show.
    EditIndex = -1;
    setSourcePath(QString());
    clearMatch();
}

TfAddRule::~TfAddRule() = default;

void TfAddRule::openForEdit(int index, const Rules &rule)
{
    // The edited rule keeps its place: a rule before it that took its file would have had the row.
    forgetTakenFirst();
    EditIndex = index;
    setWindowTitle(tr("Editing Rule ") + QString::number(qint64(index) + 1));
    m_ui->EditMask->setText(rule.Mask);
    m_ui->DirectoryEdit->setText(rule.MoveTo);
    m_ui->CheckBoxDeleteDest->setChecked(rule.DeleteDest);
    setOptionFields(rule.Extras);
    // A rule that holds options shows them; a plain one leaves the section as the last opening did.
    if (!rule.Extras.isEmpty())
        m_ui->ToolButtonOptions->setChecked(true);
}

void TfAddRule::showOptions(bool shown)
{
    m_ui->ToolButtonOptions->setChecked(shown);
    m_ui->ToolButtonOptions->setArrowType(shown ? Qt::DownArrow : Qt::RightArrow);
    QWidget *section = m_ui->GroupOptions;
    section->setVisible(shown);
    const int room = shown ? section->sizeHint().height() + 10 : 0;
    if (shown)
        section->resize(section->width(), room - 10);
    // The buttons below keep their places relative to the dialog's bottom edge.
    const int bottom = m_closedHeight + room;
    for (QWidget *below : {static_cast<QWidget *>(m_ui->BitBtnOK), static_cast<QWidget *>(m_ui->BitBtnCancel)})
        below->move(below->x(), bottom - 44);
    m_ui->CheckBoxBefore->move(m_ui->CheckBoxBefore->x(), bottom - 40);
    setFixedSize(width(), bottom);
}

void TfAddRule::setOptionFields(const RuleExtras &extras)
{
    QString other;
    QStringList shown;
    for (const OptionField &field : optionFields)
        (m_ui.get()->*field.box)->clear();
    int action = 0;
    int identical = 0;
    m_explicitMove = false;
    for (const RuleOption &option : extras.options()) {
        const QString key = option.key + option.op;
        const bool first = !shown.contains(key);
        shown.append(key);
        bool placed = false;
        if (first) {
            for (const OptionField &field : optionFields) {
                if (option.key == QLatin1String(field.key) && option.op == QLatin1Char(field.op)) {
                    (m_ui.get()->*field.box)->setText(option.value);
                    placed = true;
                }
            }
            if (key == QLatin1String("action=")) {
                if (const int at = indexOfValue(actionValues, option.value); at > 0) {
                    action = at;
                    placed = true;
                } else if (option.value == QLatin1String("move")) {
                    m_explicitMove = placed = true;
                }
            } else if (key == QLatin1String("identical=")) {
                if (const int at = indexOfValue(identicalValues, option.value); at > 0) {
                    identical = at;
                    placed = true;
                }
            }
        }
        // Unknown to this version, given twice, a value the boxes do not offer: kept, to be seen.
        if (!placed)
            other += option.text() + QLatin1Char(';');
    }
    m_ui->ComboAction->setCurrentIndex(action);
    m_ui->ComboIdentical->setCurrentIndex(identical);
    m_ui->EditOther->setText(other);
    m_ui->EditOther->setVisible(!other.isEmpty());
    m_ui->LabelOther->setVisible(!other.isEmpty());
    if (m_ui->GroupOptions->isVisible())
        showOptions(true); // the section's height follows the other box
}

RuleExtras TfAddRule::optionsFromFields() const
{
    // As a rules-file line writes them, read back by its own reader: the fixed order, and a key given
    // twice (in a box and among the others) stays for the check to refuse.
    QString fields;
    for (const OptionField &field : optionFields) {
        QString value = (m_ui.get()->*field.box)->text();
        if (field.trimmed)
            value = value.trimmed();
        if (!value.isEmpty())
            fields += QLatin1String(field.key) + QLatin1Char(field.op) + value + QLatin1Char(';');
    }
    const int action = m_ui->ComboAction->currentIndex();
    if (action > 0)
        fields += QStringLiteral("action=") + QLatin1String(actionValues[action]) + QLatin1Char(';');
    else if (m_explicitMove)
        fields += QStringLiteral("action=move;");
    const int identical = m_ui->ComboIdentical->currentIndex();
    if (identical > 0)
        fields += QStringLiteral("identical=") + QLatin1String(identicalValues[identical]) + QLatin1Char(';');
    fields += m_ui->EditOther->text();
    QList<QStringView> parts;
    for (const QStringView part : QStringView(fields).split(QLatin1Char(';')))
        parts.append(part);
    return RuleExtras::fromFields(parts);
}

bool TfAddRule::trashesItems() const
{
    return optionsFromFields().value(u"action", u'=') == QLatin1String("trash");
}

QWidget *TfAddRule::fieldWithProblem(const Rules &rule)
{
    if (!CompiledMask(textToBytes(rule.Mask), false).isValid())
        return m_ui->EditMask;
    // Each box alone, in the order the check goes: the first that fails holds the reason shown.
    const auto fails = [](const QString &key, QChar op, const QString &value) {
        RuleExtras alone;
        alone.set(key, op, value);
        return !ruleProblem(Rules(QString(), QStringLiteral("*"), QStringLiteral("/"), false, alone)).isEmpty();
    };
    QWidget *field = nullptr;
    const QString other = m_ui->EditOther->text();
    for (const OptionField &f : optionFields) {
        const QString value = rule.Extras.value(QString::fromLatin1(f.key), QLatin1Char(f.op));
        if (!value.isEmpty() && fails(QLatin1String(f.key), QLatin1Char(f.op), value)) {
            field = m_ui.get()->*f.box;
            break;
        }
    }
    if (!field && !other.isEmpty()) {
        field = m_ui->EditOther;
        m_ui->EditOther->setVisible(true);
        m_ui->LabelOther->setVisible(true);
    }
    if (!field && !NameTemplate(rule.MoveTo).isValid())
        return m_ui->DirectoryEdit;
    if (!field)
        field = m_ui->ComboAction;
    showOptions(true);
    return field;
}

void TfAddRule::openForFile(const QString &path, const QString &mask, const QList<Rules> &rules)
{
    forgetTakenFirst();
    if (!path.isEmpty() && !rules.isEmpty()) {
        try {
            // As the file list matches the file: the first rule whose mask and conditions hold.
            m_takenBy = RuleMatcher(rules).match(textToBytes(path));
        } catch (const VarnoError &) {
            // A rule of the list that cannot be used: the file list shows that on the row itself.
            m_takenBy = -1;
        }
        if (m_takenBy >= 0) {
            const Rules &taking = rules.at(m_takenBy);
            m_takenByNumber = taking.Number.isEmpty() ? QString::number(m_takenBy + 1) : taking.Number;
            m_takenByMask = taking.Mask;
            m_ui->CheckBoxBefore->setText(tr("Put this rule before rule %1").arg(m_takenByNumber));
        }
    }
    setSourcePath(path);
    // Without a file there is nothing for the feedback to tell.
    if (path.isEmpty())
        clearMatch();
    const bool sameMask = m_ui->EditMask->text() == mask;
    m_ui->EditMask->setText(mask);
    // The verdict stands as it was; whether an earlier rule takes this file is new.
    if (sameMask && m_match == MatchFeedback::Match) {
        m_ui->CheckBoxBefore->setVisible(m_takenBy >= 0);
        showTakenFirst(true);
    }
}

void TfAddRule::setSourcePath(const QString &path)
{
    m_sourcePath = path;
    m_ui->LabelSource->setText(path);
}

void TfAddRule::giveButtonsTheirIcons()
{
    if (!m_ui->BitBtnOK->icon().isNull())
        return;
    m_ui->BitBtnOK->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
    m_ui->BitBtnCancel->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
    // The room for each text is made with its icon beside it.
    makeRoomForTexts({m_ui->BitBtnOK}, Qt::LeftEdge);
    makeRoomForTexts({m_ui->BitBtnCancel}, Qt::RightEdge);
}

void TfAddRule::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (event->spontaneous())
        return;
    ErrorReport::guard([this] {
        giveButtonsTheirIcons();
        takeParentWindowStyleAndPlace(this);
        m_ui->EditMask->setFocus(Qt::OtherFocusReason);
    });
}

bool TfAddRule::showDeleteDestOnF12(int key)
{
    // Enter (the default button) and Esc (reject) are the dialog's own.
    if (key != Qt::Key_F12)
        return false;
    m_ui->CheckBoxDeleteDest->setVisible(true);
    // The outcome's line makes room for the box beside it.
    QLabel *outcome = m_ui->LabelOutcome;
    outcome->resize(m_ui->CheckBoxDeleteDest->x() - outcome->x() - 4, outcome->height());
    return true;
}

void TfAddRule::setMatch(MatchFeedback feedback, const QString &text, const QColor &colour)
{
    m_match = feedback;
    m_ui->LabelMatch->setText(text);
    QPalette palette = m_ui->LabelMatch->palette();
    palette.setColor(QPalette::WindowText, colour);
    m_ui->LabelMatch->setPalette(palette);
}

void TfAddRule::forgetTakenFirst()
{
    m_takenBy = -1;
    m_takenByNumber.clear();
    m_takenByMask.clear();
    m_ui->CheckBoxBefore->setChecked(false);
    m_ui->CheckBoxBefore->setVisible(false);
    if (m_showsTakenFirst) {
        m_ui->LabelOutcome->clear();
        m_ui->LabelOutcome->setToolTip(QString());
        m_ui->LabelOutcome->setAccessibleName(QString());
        m_showsTakenFirst = false;
    }
}

bool TfAddRule::showTakenFirst(bool match)
{
    const bool taken = match && m_takenBy >= 0;
    m_showsTakenFirst = taken && !m_ui->CheckBoxBefore->isChecked();
    if (!m_showsTakenFirst)
        return false;
    // The verdict is the new rule's alone; the file still goes by the earlier one.
    const QString note = tr("Rule %1 (%2) takes this file first").arg(m_takenByNumber, m_takenByMask);
    QPalette palette = m_ui->LabelOutcome->palette();
    palette.setColor(QPalette::WindowText, QColor(255, 0, 0));
    m_ui->LabelOutcome->setPalette(palette);
    m_ui->LabelOutcome->setToolTip(note);
    m_ui->LabelOutcome->setAccessibleName(note); // whole, where the line cuts it
    m_ui->LabelOutcome->setText(
        m_ui->LabelOutcome->fontMetrics().elidedText(note, Qt::ElideMiddle, m_ui->LabelOutcome->width()));
    return true;
}

void TfAddRule::clearMatch()
{
    m_match = MatchFeedback::None;
    m_ui->LabelMatch->clear();
    m_ui->LabelConditions->clear();
    m_ui->LabelOutcome->clear();
    m_ui->LabelOutcome->setToolTip(QString());
    m_ui->LabelOutcome->setAccessibleName(QString());
}

void TfAddRule::updateMatchFeedback()
{
    // The offer stands while the new rule matches the file (set once, at the end: hiding the box
    // while it has the keyboard would move the focus away).
    bool offered = false;
    const auto offer = qScopeGuard([&] { m_ui->CheckBoxBefore->setVisible(offered && m_takenBy >= 0); });
    m_showsTakenFirst = false;
    const QString mask = m_ui->EditMask->text();
    if (m_sourcePath.isEmpty() || mask.isEmpty())
        return;
    m_ui->LabelConditions->clear();
    m_ui->LabelOutcome->clear();
    m_ui->LabelOutcome->setToolTip(QString());
    m_ui->LabelOutcome->setAccessibleName(QString());
    bool maskMatches = false;
    try {
        maskMatches = TextMatchesMask(m_sourcePath, mask, false);
    } catch (const VarnoError &) {
        setMatch(MatchFeedback::InvalidMask, tr("Invalid mask"), QColor(255, 0, 0));
        return;
    }
    const QColor green(0, 128, 0);
    const QColor red(255, 0, 0);
    const QString folder = withHomeExpanded(m_ui->DirectoryEdit->text());
    const CompiledRule rule(Rules(QString(), mask, folder, false, optionsFromFields()));
    if (!rule.isValid()) {
        setMatch(MatchFeedback::InvalidRule, tr("Invalid rule"), red);
        m_ui->LabelOutcome->setText(rule.problem());
        m_ui->LabelOutcome->setToolTip(rule.problem());
        QPalette palette = m_ui->LabelOutcome->palette();
        palette.setColor(QPalette::WindowText, red);
        m_ui->LabelOutcome->setPalette(palette);
        return;
    }
    FileFacts facts(textToBytes(m_sourcePath));
    bool holds = true;
    if (rule.hasConditions()) {
        const auto [holding, total] = rule.conditionsCount(facts, QDateTime::currentSecsSinceEpoch());
        holds = holding == total;
        m_ui->LabelConditions->setText(total == 1 ? tr("(%1 of 1 condition)").arg(holding)
                                                  : tr("(%1 of %2 conditions)").arg(holding).arg(total));
    }
    const bool match = maskMatches && holds;
    if (match)
        setMatch(MatchFeedback::Match, tr("Match"), green);
    else
        setMatch(MatchFeedback::NoMatch, tr("NO Match"), red);
    // The conditions' count stands right after the verdict, in its colour.
    const QFont bold = m_ui->LabelMatch->font();
    const int after = m_ui->LabelMatch->x() + QFontMetrics(bold).horizontalAdvance(m_ui->LabelMatch->text()) + 6;
    m_ui->LabelConditions->setGeometry(after, m_ui->LabelMatch->y(),
                                       qMax(0, m_ui->LabelMatch->geometry().right() - after),
                                       m_ui->LabelMatch->height());
    m_ui->LabelConditions->setPalette(m_ui->LabelMatch->palette());

    offered = match;
    if (showTakenFirst(match))
        return;
    // Where the file would go, for a rule that works that out per file or does more than move it.
    if (!match || !(rule.needsFacts() || rule.renames() || rule.action() != CompiledRule::Action::Move))
        return;
    QString outcome;
    QColor colour = palette().color(QPalette::WindowText);
    try {
        if (rule.action() == CompiledRule::Action::Trash) {
            outcome = tr("To the trash");
        } else {
            QString name = rule.nameFor(facts);
            if (name.isEmpty())
                name = bytesToText(nameOf(withoutTrailingSlashes(facts.path())));
            QString target = rule.folderFor(facts);
            if (!target.endsWith(QLatin1Char('/')))
                target += QLatin1Char('/');
            target += name;
            outcome = rule.action() == CompiledRule::Action::Copy ? tr("Copy to %1").arg(target)
                                                                  : tr("Move to %1").arg(target);
        }
    } catch (const VarnoError &error) {
        outcome = error.message();
        colour = red;
    }
    QPalette palette = m_ui->LabelOutcome->palette();
    palette.setColor(QPalette::WindowText, colour);
    m_ui->LabelOutcome->setPalette(palette);
    m_ui->LabelOutcome->setToolTip(outcome);
    m_ui->LabelOutcome->setText(
        m_ui->LabelOutcome->fontMetrics().elidedText(outcome, Qt::ElideMiddle, m_ui->LabelOutcome->width()));
}

void TfAddRule::acceptRule()
{
    const QString mask = m_ui->EditMask->text();
    QString moveTo = m_ui->DirectoryEdit->text();
    // A rule that sends its files to the trash needs no folder.
    if (mask.isEmpty() || (moveTo.isEmpty() && !trashesItems())) {
        Dialogs::message(this, QMessageBox::Warning, applicationTitle(), tr("Please fill up all fields"),
                         QMessageBox::Ok);
        return;
    }
    // The feedback knows only while there is a file to test; the matcher's own verdict counts in any
    // case, so that no opening saves a mask that would stop every later match.
    if (m_match == MatchFeedback::InvalidMask || // as updateMatchFeedback() shows it
        !CompiledMask(textToBytes(mask), false).isValid()) {
        Dialogs::message(this, QMessageBox::Warning, applicationTitle(), tr("Invalid mask"), QMessageBox::Ok);
        m_ui->EditMask->setFocus(Qt::OtherFocusReason);
        return;
    }
    // A folder typed as ~/... means the home folder; any other relative folder would be taken from
    // wherever the program was started, so it is refused.
    moveTo = withHomeExpanded(moveTo);
    if (!moveTo.isEmpty() && !moveTo.startsWith(QLatin1Char('/'))) {
        Dialogs::message(this, QMessageBox::Warning, applicationTitle(),
                         tr("The folder \"%1\" is not an absolute folder: it must start with / or ~/.").arg(moveTo),
                         QMessageBox::Ok);
        m_ui->DirectoryEdit->setFocus(Qt::OtherFocusReason);
        return;
    }
    struct Stored
    {
        QString text;
        QString field;
        QLineEdit *box;
    };
    QList<Stored> stored{{mask, tr("The mask"), m_ui->EditMask}, {moveTo, tr("The folder"), m_ui->DirectoryEdit}};
    for (const OptionField &field : optionFields)
        stored.append({(m_ui.get()->*field.box)->text(), tr(field.what), m_ui.get()->*field.box});
    for (const auto &[text, field, box] : std::as_const(stored)) {
        const QChar bad = unstorableCharacter(text);
        if (!bad.isNull()) {
            Dialogs::message(this, QMessageBox::Warning, applicationTitle(),
                             tr("%1 cannot contain %2: the rules file could not hold it.").arg(field, describe(bad)),
                             QMessageBox::Ok);
            if (!box->isVisible())
                showOptions(true);
            box->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
    // The other options are fields of their own, ";" between them: only a line break cannot be held.
    const QChar badInOther = unstorableCharacter(QString(m_ui->EditOther->text()).remove(QLatin1Char(';')));
    if (!badInOther.isNull()) {
        Dialogs::message(this, QMessageBox::Warning, applicationTitle(),
                         tr("%1 cannot contain %2: the rules file could not hold it.")
                             .arg(tr("The other options"), describe(badInOther)),
                         QMessageBox::Ok);
        m_ui->EditOther->setFocus(Qt::OtherFocusReason);
        return;
    }
    const Rules rule(QString(), mask, moveTo, m_ui->CheckBoxDeleteDest->isChecked(), optionsFromFields());
    // An option, a value or a placeholder the matcher refuses: the rule would fail every file it met.
    if (const QString problem = ruleProblem(rule); !problem.isEmpty()) {
        QWidget *field = fieldWithProblem(rule);
        Dialogs::message(this, QMessageBox::Warning, applicationTitle(), problem, QMessageBox::Ok);
        field->setFocus(Qt::OtherFocusReason);
        return;
    }
    m_ui->DirectoryEdit->setText(moveTo); // as saved, and as the next opening shows it

    m_made.index = EditIndex < 0 ? -1 : EditIndex;
    m_made.rule = rule;
    const bool putBefore = m_ui->CheckBoxBefore->isVisibleTo(this) && m_ui->CheckBoxBefore->isChecked();
    m_made.before = EditIndex < 0 && putBefore ? m_takenBy : -1;
    forgetTakenFirst();

    // Ready for the next rule; the folder stays, since rules often share one.
    m_ui->EditMask->clear();
    EditIndex = -1;
    setWindowTitle(tr("Add Rule"));
    setSourcePath(QString());
    clearMatch();
    m_ui->CheckBoxDeleteDest->setChecked(false);
    setOptionFields(RuleExtras());
    showOptions(false);
    accept();
}

void TfAddRule::reject()
{
    forgetTakenFirst();
    EditIndex = -1;
    setWindowTitle(tr("Add Rule"));
    QDialog::reject();
}

void TfAddRule::browseForFolder()
{
    QFileDialog dialog(this, tr("Move to:"), m_ui->DirectoryEdit->text());
    dialog.setObjectName(QStringLiteral("FolderPicker"));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setFilter(QDir::AllDirs | QDir::Drives | QDir::NoDotAndDotDot); // hidden folders are not offered
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    m_ui->DirectoryEdit->setText(dialog.selectedFiles().constFirst());
}

bool TfAddRule::eventFilter(QObject *watched, QEvent *event)
{
    return m_ui && (enterPressesToolButton(this, watched, event) ||
                    previewKey(this, watched, event, [this](int key) { return showDeleteDestOnF12(key); }));
}
