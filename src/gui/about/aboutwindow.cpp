#include "gui/about/aboutwindow.h"

#include "gui/widgets/errorreport.h"
#include "gui/widgets/keypreview.h"
#include "gui/widgets/readablecolour.h"
#include "ui_aboutwindow.h"
#include "gui/about/linklabel.h"
#include "gui/about/weblinks.h"
#include "gui/settings/windowstyle.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QIcon>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyle>

TfAbout *fAbout = nullptr;

namespace {
void linkStyle(QLabel *label, int pixels)
{
    QFont font(QStringLiteral("Verdana"));
    font.setPixelSize(pixels);
    font.setUnderline(true);
    label->setFont(font);
    // Blue, or on a dark window a lighter blue that still reads.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, ReadableColour::on(Qt::blue, palette.color(QPalette::Window)));
    label->setPalette(palette);
}
} // namespace

TfAbout::TfAbout(const QString &server, const QIcon &programIcon, QWidget *parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::TfAbout>())
    , m_server(server)
{
    m_ui->setupUi(this);
    m_logoLink = m_ui->Image1;
    m_homeLink = m_ui->Label2;
    m_forumLink = m_ui->Label4;
    m_donateLink = m_ui->Label5;
    setFixedSize(size());
    m_ui->BitBtn1->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
    connect(m_ui->BitBtn1, &QPushButton::clicked, this, &QDialog::accept);

    m_logoLink->setPixmap(QIcon(QStringLiteral(":/images/maker.svg")).pixmap(QSize(205, 86)));
    QFont title(QStringLiteral("Verdana"));
    title.setBold(true);
    title.setPixelSize(37);
    m_ui->Label1->setFont(title);
    // Black, unless the window is too dark for it: then the palette's own text colour.
    QPalette titlePalette = m_ui->Label1->palette();
    if (ReadableColour::contrast(Qt::black, titlePalette.color(QPalette::Window)) >= ReadableColour::minimumContrast)
        titlePalette.setColor(QPalette::WindowText, Qt::black);
    m_ui->Label1->setPalette(titlePalette);
    QFont small = m_ui->LabelInstall->font();
    small.setPointSizeF(qMin(small.pointSizeF(), 7.0));
    m_ui->LabelInstall->setFont(small);
    m_ui->LabelInstall->setForegroundRole(QPalette::PlaceholderText);
    m_ui->LabelLicence->setFont(small);
    // How to install is news only to a copy started from its build folder (CMake leaves its cache
    // beside the program there); an installed copy has nothing to say about it.
    m_ui->LabelInstall->setVisible(
        QFileInfo::exists(QCoreApplication::applicationDirPath() + QStringLiteral("/CMakeCache.txt")));
    linkStyle(m_homeLink, 11);
    linkStyle(m_forumLink, 11);
    linkStyle(m_donateLink, 16);
    // The logo is a second way to the home page, for the pointer; the words are the keyboard's links.
    m_logoLink->installEventFilter(this);
    m_logoLink->setAccessibleDescription(tr("Opens the page in the web browser"));
    for (LinkLabel *link : {m_homeLink, m_forumLink, m_donateLink})
        link->setAccessibleDescription(tr("Opens the page in the web browser"));
    connect(m_homeLink, &LinkLabel::activated, this, [this] { ErrorReport::guard([this] { openHomePage(); }); });
    connect(m_forumLink, &LinkLabel::activated, this, [this] { ErrorReport::guard([this] { openForum(); }); });
    connect(m_donateLink, &LinkLabel::activated, this, [this] { ErrorReport::guard([this] { openDonatePage(); }); });
    // Key preview, for Esc.
    installEventFilter(this);

    takeParentWindowStyle(this);
    m_ui->LabelVersion->setText(QStringLiteral(VARNO_VERSION));
    m_ui->ImageIcon->setPixmap(programIcon.pixmap(QSize(32, 32)));
    m_ui->ImageIcon->setAccessibleName(tr("Varno logo"));
}

TfAbout::~TfAbout()
{
    if (fAbout == this)
        fAbout = nullptr;
}

void TfAbout::openHomePage()
{
    openMakerPage(m_server, MakerPages::home);
}

void TfAbout::openForum()
{
    openMakerPage(m_server, MakerPages::forum);
}

void TfAbout::openDonatePage()
{
    openMakerPage(m_server, MakerPages::donate);
}

bool TfAbout::eventFilter(QObject *watched, QEvent *event)
{
    if (!m_ui)
        return false;
    if (previewKey(this, watched, event, closeOnEscape([this] { reject(); })))
        return true;
    if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        if (watched == m_logoLink)
            ErrorReport::guard([this] { openHomePage(); });
    }
    return false;
}
