#include "gui/rules/ruledialog.h"

#include "core/store/configdir.h"
#include "gui/widgets/dialogs.h"
#include "gui/widgets/errorreport.h"
#include "core/errors.h"
#include "gui/widgets/keypreview.h"
#include "core/rules/mask.h"
#include "core/paths.h"
#include "core/textbytes.h"
#include "gui/widgets/buttonfit.h"
#include "ui_ruledialog.h"
#include "gui/settings/windowstyle.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QKeyEvent>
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
    m_ui->BitBtnOK->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
    m_ui->BitBtnCancel->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
    makeRoomForTexts({m_ui->BitBtnOK}, Qt::LeftEdge);
    makeRoomForTexts({m_ui->BitBtnCancel}, Qt::RightEdge);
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
    // The browse button belongs to the folder box: one stop in the tab order, as the box.
    m_ui->DirectoryEditButton->setFocusPolicy(Qt::NoFocus);
    m_ui->LabelSource->setTextFormat(Qt::PlainText);
    m_ui->LabelMatch->setTextFormat(Qt::PlainText);
    m_ui->DirectoryEdit->setMaxLength(32767 * 32); // no practical limit on a typed folder
    m_ui->EditMask->setMaxLength(32767 * 32);

    connect(m_ui->EditMask, &QLineEdit::textChanged, this,
            [this] { ErrorReport::guard([this] { updateMatchFeedback(); }); });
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
    EditIndex = index;
    setWindowTitle(tr("Editing Rule ") + QString::number(qint64(index) + 1));
    m_ui->EditMask->setText(rule.Mask);
    m_ui->DirectoryEdit->setText(rule.MoveTo);
    m_ui->CheckBoxDeleteDest->setChecked(rule.DeleteDest);
}

void TfAddRule::openForFile(const QString &path, const QString &mask)
{
    setSourcePath(path);
    // Without a file there is nothing for the feedback to tell.
    if (path.isEmpty())
        clearMatch();
    m_ui->EditMask->setText(mask);
}

void TfAddRule::setSourcePath(const QString &path)
{
    m_sourcePath = path;
    m_ui->LabelSource->setText(path);
}

void TfAddRule::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (event->spontaneous())
        return;
    ErrorReport::guard([this] {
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

void TfAddRule::clearMatch()
{
    m_match = MatchFeedback::None;
    m_ui->LabelMatch->clear();
}

void TfAddRule::updateMatchFeedback()
{
    const QString mask = m_ui->EditMask->text();
    if (m_sourcePath.isEmpty() || mask.isEmpty())
        return;
    try {
        if (TextMatchesMask(m_sourcePath, mask, false))
            setMatch(MatchFeedback::Match, tr("Match"), QColor(0, 128, 0));
        else
            setMatch(MatchFeedback::NoMatch, tr("NO Match"), QColor(255, 0, 0));
    } catch (const VarnoError &) {
        setMatch(MatchFeedback::InvalidMask, tr("Invalid mask"), QColor(255, 0, 0));
    }
}

void TfAddRule::acceptRule()
{
    const QString mask = m_ui->EditMask->text();
    QString moveTo = m_ui->DirectoryEdit->text();
    if (mask.isEmpty() || moveTo.isEmpty()) {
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
    if (!moveTo.startsWith(QLatin1Char('/'))) {
        Dialogs::message(this, QMessageBox::Warning, applicationTitle(),
                         tr("The folder \"%1\" is not an absolute folder: it must start with / or ~/.").arg(moveTo),
                         QMessageBox::Ok);
        m_ui->DirectoryEdit->setFocus(Qt::OtherFocusReason);
        return;
    }
    const struct
    {
        QString text;
        QString field;
        QLineEdit *box;
    } stored[] = {{mask, tr("The mask"), m_ui->EditMask}, {moveTo, tr("The folder"), m_ui->DirectoryEdit}};
    for (const auto &[text, field, box] : stored) {
        const QChar bad = unstorableCharacter(text);
        if (!bad.isNull()) {
            Dialogs::message(this, QMessageBox::Warning, applicationTitle(),
                             tr("%1 cannot contain %2: the rules file could not hold it.").arg(field, describe(bad)),
                             QMessageBox::Ok);
            box->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
    m_ui->DirectoryEdit->setText(moveTo); // as saved, and as the next opening shows it

    m_made.index = EditIndex < 0 ? -1 : EditIndex;
    m_made.rule = Rules{QString(), mask, moveTo, m_ui->CheckBoxDeleteDest->isChecked()};

    // Ready for the next rule; the folder stays, since rules often share one.
    m_ui->EditMask->clear();
    EditIndex = -1;
    setWindowTitle(tr("Add Rule"));
    setSourcePath(QString());
    clearMatch();
    m_ui->CheckBoxDeleteDest->setChecked(false);
    accept();
}

void TfAddRule::reject()
{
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
    return m_ui && previewKey(this, watched, event, [this](int key) { return showDeleteDestOnF12(key); });
}
