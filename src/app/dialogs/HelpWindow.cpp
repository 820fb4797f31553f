/*
 * Shows the guide's Markdown pages, bundled in the program's resources, in a window of its own
 * with back, forward and contents buttons. showGuide finds the top-level window of the widget that
 * asks, reuses the help window that is its direct child, or makes one, then loads the page and
 * brings it forward. Links clicked in the text are handled here rather than by the browser: web
 * and mail addresses go to the desktop, and every other link is resolved against the page shown
 * and loaded as Markdown. GuideBrowser scales wide pictures down to the text's width as they load.
 */
#include "dialogs/HelpWindow.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QImage>
#include <QTextBrowser>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "support/HelpTopic.h"

namespace {

// The guide's pages lie in the program's resources under /guide, its pictures under /screenshots.
const QString kGuideFolder = QStringLiteral("qrc:/guide/");

// Screenshots are taken of a whole screen; in the guide they are shown no wider than the text.
constexpr int kWidestPicture = 760;

// The guide's text browser: pictures wider than the text are scaled down to it.
class GuideBrowser : public QTextBrowser {
 public:
  using QTextBrowser::QTextBrowser;

  // Only images wider than kWidestPicture change: a 1920-pixel screenshot comes back 760 pixels
  // wide, with its height scaled in the same proportion, while a 600-pixel picture, or one that
  // does not decode, is returned exactly as loaded.
  QVariant loadResource(int type, const QUrl &name) override {
    QVariant resource = QTextBrowser::loadResource(type, name);
    if (type != QTextDocument::ImageResource) return resource;
    QImage picture;
    // The base loader may hand back an image that is already decoded or the raw bytes of the file,
    // so both forms are handled.
    if (resource.canConvert<QImage>()) picture = resource.value<QImage>();
    else if (resource.canConvert<QByteArray>()) picture.loadFromData(resource.toByteArray());
    if (picture.isNull() || picture.width() <= kWidestPicture) return resource;
    return picture.scaledToWidth(kWidestPicture, Qt::SmoothTransformation);
  }
};

// A flat tool button with its text beside the theme icon; the same text also serves as its
// accessible name and tooltip.
QToolButton *NavigationButton(const QString &text, const QString &icon, QWidget *parent) {
  auto *button = new QToolButton(parent);
  button->setText(text);
  button->setAccessibleName(text);
  button->setToolTip(text);
  button->setIcon(QIcon::fromTheme(icon));
  button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  button->setAutoRaise(true);
  return button;
}

}  // namespace

QString HelpWindow::contentsPage() { return QString::fromLatin1(kalvort::app::guide::kContents); }

HelpWindow::HelpWindow(QWidget *owner) : QWidget(owner, Qt::Window) {
  setObjectName(QStringLiteral("HelpWindow"));
  setWindowTitle(QStringLiteral("Руководство пользователя"));
  setAccessibleName(windowTitle());
  resize(820, 640);

  back_ = NavigationButton(QStringLiteral("Назад"), QStringLiteral("go-previous"), this);
  forward_ = NavigationButton(QStringLiteral("Вперёд"), QStringLiteral("go-next"), this);
  contents_ = NavigationButton(QStringLiteral("Содержание"), QStringLiteral("go-home"), this);
  // Both stay disabled until the browser reports, through the connections below, that it has
  // history to step through.
  back_->setEnabled(false);
  forward_->setEnabled(false);

  browser_ = new GuideBrowser(this);
  browser_->setObjectName(QStringLiteral("HelpBrowser"));
  browser_->setAccessibleName(QStringLiteral("Текст руководства"));
  // Links between the guide's pages stay in the window; a web address goes to the browser.
  browser_->setOpenLinks(false);
  connect(browser_, &QTextBrowser::anchorClicked, this, [this](const QUrl &url) {
    if (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https") ||
        url.scheme() == QLatin1String("mailto")) {
      QDesktopServices::openUrl(url);
      return;
    }
    // A relative link is resolved against the page shown, so "network.md" clicked on a page under
    // qrc:/guide/ loads qrc:/guide/network.md.
    browser_->setSource(browser_->source().resolved(url), QTextDocument::MarkdownResource);
  });
  connect(browser_, &QTextBrowser::backwardAvailable, back_, &QToolButton::setEnabled);
  connect(browser_, &QTextBrowser::forwardAvailable, forward_, &QToolButton::setEnabled);
  connect(back_, &QToolButton::clicked, browser_, &QTextBrowser::backward);
  connect(forward_, &QToolButton::clicked, browser_, &QTextBrowser::forward);
  connect(contents_, &QToolButton::clicked, this, [this] { showPage(contentsPage()); });

  auto *buttons = new QHBoxLayout;
  buttons->addWidget(back_);
  buttons->addWidget(forward_);
  buttons->addWidget(contents_);
  buttons->addStretch();
  auto *layout = new QVBoxLayout(this);
  layout->addLayout(buttons);
  layout->addWidget(browser_);
}

HelpWindow *HelpWindow::showGuide(QWidget *from, const QString &page) {
  QWidget *owner = from ? from->window() : nullptr;
  // Asked from inside a help window, the search starts from the window that owns it, so a second
  // help window is never nested inside the first.
  if (auto *self = qobject_cast<HelpWindow *>(owner)) owner = self->parentWidget();
  // Only direct children count: the help window of a dialog is not found from the main window, so
  // each top-level window keeps its own.
  HelpWindow *help = owner ? owner->findChild<HelpWindow *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
  if (!help) {
    help = new HelpWindow(owner);
    // With an owner, the help window is its child and goes with it; without one, nothing else
    // would delete it, so it deletes itself when closed.
    if (!owner) help->setAttribute(Qt::WA_DeleteOnClose);
  }
  help->showPage(page);
  // show() alone leaves a minimized window minimized.
  if (help->isMinimized()) help->showNormal();
  help->show();
  help->raise();
  help->activateWindow();
  return help;
}

void HelpWindow::showPage(const QString &page) {
  // An empty page name opens the contents.
  const QString name = page.isEmpty() ? contentsPage() : page;
  browser_->setSource(QUrl(kGuideFolder + name), QTextDocument::MarkdownResource);
}

// Only the file name of the source's path is returned, so a source of qrc:/guide/network.md gives
// "network.md".
QString HelpWindow::currentPage() const { return QFileInfo(browser_->source().path()).fileName(); }
