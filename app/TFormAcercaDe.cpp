#include "app/TFormAcercaDe.h"

#include "app/MemoryStatus.h"
#include "framework/Culture.h"
#include "framework/TQvDBForm.h"
#include "framework/TranslateComponents.h"
#include "platform/db/Connection.h"
#include "platform/db/DbError.h"
#include "platform/text/TextTable.h"
#include "ui_TFormAcercaDe.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMouseEvent>
#include <QStringDecoder>
#include <QTimer>
#include <QUrl>

namespace
{
const char* const productName = "Corvane";
const char* const makerName = "Corvane";
// The maker's web page. There is none yet: without one, neither the address label nor the logo
// offers a link.
const char* const makerWebAddress = "";
const char* const versionText = "2016 vol 1";

// Text of the agreement file: UTF-8 (with or without a byte-order mark), else Windows' Latin-1.
QString agreementText(const QByteArray& bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8.decode(bytes);
    if (!utf8.hasError()) {
        return text;
    }
    return QString::fromLatin1(bytes);
}

// The data folder is where the shared database lies.
QString dataFolder()
{
    try {
        const QString path = TQvDBForm::connection().databasePath();
        if (!path.isEmpty()) {
            return QFileInfo(path).absolutePath();
        }
    } catch (const DbError&) {
        // No connection: the working folder, where the data folder is on a first start.
    }
    return QDir::currentPath();
}
} // namespace

TFormAcercaDe::TFormAcercaDe(QWidget* owner, const QString& appDirectory, const QString& version)
    : QDialog(QApplication::activeWindow() ? QApplication::activeWindow() : owner)
    , m_ui(std::make_unique<Ui::TFormAcercaDe>())
    , m_timerSystem(new QTimer(this))
{
    m_ui->setupUi(this);
    setFixedSize(634, 451);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    m_timerSystem->setObjectName(QStringLiteral("TimerSystem"));
    m_timerSystem->setInterval(1000);
    connect(m_timerSystem, &QTimer::timeout, this, &TFormAcercaDe::TimerSystemTimer);
    connect(m_ui->ButtonAceptar, &QPushButton::clicked, this, &QDialog::accept);
    m_ui->ImageLogo->installEventFilter(this);
    m_ui->Label1->installEventFilter(this);
    FormCreate(appDirectory, version);
    ::TranslateComponents(this, false);
    m_timerSystem->start();
}

TFormAcercaDe::~TFormAcercaDe() = default;

void TFormAcercaDe::FormCreate(const QString& appDirectory, const QString& version)
{
    const QPixmap logo(QStringLiteral(":/corvane/logo.png"));
    m_ui->ImageLogo->setPixmap(logo.scaledToHeight(120, Qt::SmoothTransformation));
    const QIcon icon = QApplication::windowIcon();
    m_ui->ImageIcon->setPixmap(icon.isNull() ? logo.scaledToHeight(32, Qt::SmoothTransformation) : icon.pixmap(32, 32));
    m_ui->LabelVersion->setText(QString::fromUtf8(productName));
    m_ui->LabelName->setText(QString::fromUtf8(makerName));
    m_ui->Label1->setText(webAddress());
    m_ui->Label1->setVisible(!webAddress().isEmpty());
    if (webAddress().isEmpty()) {
        m_ui->ImageLogo->unsetCursor();
    }
    m_ui->LabelSV->setText(m_ui->LabelSV->text() + QLatin1Char(' ') + version);
    m_ui->MemoComments->setPlainText(Translate(
        QStringLiteral("Este programa está protegido por las leyes de propiedad intelectual. Su uso está sujeto "
                       "a las condiciones del contrato de licencia de usuario final que lo acompaña.")));
    // The agreement in the user's language (eula.es.txt in Spanish, eula.en.txt in English...);
    // without that file the notice above stays, rather than a text in a language the user may not read.
    const QString language = Culture::languageCode(TextTable::instance().cultureName());
    QFile agreement(QDir(appDirectory).filePath(QStringLiteral("eula.%1.txt").arg(language)));
    if (agreement.open(QIODevice::ReadOnly)) {
        m_ui->MemoComments->setPlainText(agreementText(agreement.readAll()));
    }
}

void TFormAcercaDe::Execute(QWidget* owner)
{
    TFormAcercaDe box(owner, dataFolder(), QString::fromUtf8(versionText));
    box.exec();
}

void TFormAcercaDe::TimerSystemTimer()
{
    const MemoryStatus status = MemoryStatus::read();
    m_ui->LabelPhysMemory->setText(MemoryStatus::physicalMemoryText(status.totalBytes, QLocale()));
    m_ui->LabelFreeRes->setText(MemoryStatus::loadText(status.loadPercent));
}

QString TFormAcercaDe::webAddress()
{
    return QString::fromUtf8(makerWebAddress);
}

void TFormAcercaDe::ImageLogoClick()
{
    if (webAddress().isEmpty()) {
        return;
    }
    QDesktopServices::openUrl(QUrl(webAddress()));
}

bool TFormAcercaDe::eventFilter(QObject* watched, QEvent* event)
{
    if ((watched == m_ui->ImageLogo || watched == m_ui->Label1) && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        ImageLogoClick();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}
