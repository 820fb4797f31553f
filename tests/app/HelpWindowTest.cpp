// The user's guide in the program: every page a window opens is bundled, every link and picture
// of every page leads somewhere, F1 and "Справка" open the page of the window they are pressed in.

#include <QAction>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextBrowser>
#include <QToolButton>
#include <QUrl>

#include "dialogs/HelpWindow.h"
#include "support/AppTest.h"
#include "support/HelpTopic.h"
#include "support/ScriptedDialogs.h"
#include "window/MainWindow.h"

namespace {

// Reads a page of the guide from the ":/guide/" resource folder as UTF-8, and gives an empty
// string when the page cannot be opened, so a missing contents page fails the isEmpty check below.
QString ReadPage(const QString &name) {
  QFile file(QStringLiteral(":/guide/") + name);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll());
}

// Looks only at direct children, so these tests expect the help window to be parented to the
// window or dialog it was opened from.
HelpWindow *HelpOf(QWidget *window) { return window->findChild<HelpWindow *>(QString(), Qt::FindDirectChildrenOnly); }

}  // namespace

class HelpWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void everyPageIsBundledAndReachableFromTheContents() {
    const QString contents = ReadPage(HelpWindow::contentsPage());
    QVERIFY(!contents.isEmpty());
    for (const QString &page : kalvort::app::helpTopicPages()) {
      QVERIFY2(QFile::exists(QStringLiteral(":/guide/") + page), qPrintable(page));
      // The contents page is the one page not required to link to itself; the other pages must
      // show up as "(" followed by their name, which is how a Markdown link target begins.
      if (page != HelpWindow::contentsPage())
        QVERIFY2(contents.contains(QStringLiteral("(") + page), qPrintable(page + " is not linked from the contents"));
    }
  }

  void everyLinkAndPictureLeadsToAFile() {
    // Matches a Markdown link or picture target such as "](net.md#setup)", with group 1 holding
    // "net.md" and the anchor dropped; a target holding whitespace is not matched at all.
    static const QRegularExpression link(QStringLiteral(R"(\]\(([^)\s#]+)(#[^)\s]*)?\))"));
    const QStringList pages = QDir(QStringLiteral(":/guide")).entryList({QStringLiteral("*.md")});
    QVERIFY(pages.size() >= kalvort::app::helpTopicPages().size());
    for (const QString &page : pages) {
      const QString text = ReadPage(page);
      const QUrl base(QStringLiteral("qrc:/guide/") + page);
      for (auto it = link.globalMatch(text); it.hasNext();) {
        const QUrl target(it.next().captured(1));
        // Relative links have an empty scheme and are checked, like qrc ones; any other scheme is
        // skipped.
        if (!target.scheme().isEmpty() && target.scheme() != QLatin1String("qrc")) continue;  // web addresses
        // Resolving against the page's own qrc URL turns a relative "img/a.png" into
        // "/guide/img/a.png", and the leading ':' makes it a resource path for QFile.
        const QString path = QLatin1Char(':') + base.resolved(target).path();
        QVERIFY2(QFile::exists(path), qPrintable(page + " links to a missing " + target.toString()));
      }
    }
  }

  void theGuideCommandOpensTheContentsAndLinksAreFollowed() {
    ScriptedDialogs dialogs;
    MainWindow window(dialogs);
    window.show();
    auto *guide = window.findChild<QAction *>(QStringLiteral("HelpGuideAction"));
    QVERIFY(guide);
    QCOMPARE(guide->shortcut(), QKeySequence(Qt::Key_F1));
    guide->trigger();
    HelpWindow *help = HelpOf(&window);
    QVERIFY(help);
    QTRY_VERIFY(help->isVisible());
    QCOMPARE(help->currentPage(), HelpWindow::contentsPage());
    QVERIFY(help->browser()->toPlainText().contains(QStringLiteral("Руководство пользователя")));

    // A link to another page stays in the window; "Назад" comes back.
    emit help->browser()->anchorClicked(QUrl(QString::fromLatin1(kalvort::app::guide::kNetwork)));
    // The click is emitted directly, so the page change must come from the help window's own
    // handling of the link.
    QCOMPARE(help->currentPage(), QString::fromLatin1(kalvort::app::guide::kNetwork));
    QToolButton *back = nullptr;
    // The back button is found by its text; if several matched, the last one would be kept.
    for (auto *button : help->findChildren<QToolButton *>())
      if (button->text() == QStringLiteral("Назад")) back = button;
    QVERIFY(back && back->isEnabled());
    back->click();
    QCOMPARE(help->currentPage(), HelpWindow::contentsPage());

    // Asked again, the same window shows the page asked for.
    guide->trigger();
    // A second trigger must reuse the existing help window rather than add another child.
    QCOMPARE(window.findChildren<HelpWindow *>(QString(), Qt::FindDirectChildrenOnly).size(), 1);
  }

  void f1AndTheHelpButtonOfADialogOpenItsPage() {
    QDialog dialog;
    // The box is made with Ok and Cancel only, so a Help button found below must have been added
    // by setHelpTopic.
    auto *box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    kalvort::app::setHelpTopic(&dialog, QString::fromLatin1(kalvort::app::guide::kHistory));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));

    QPushButton *helpButton = box->button(QDialogButtonBox::Help);
    QVERIFY(helpButton);
    QCOMPARE(helpButton->text(), QStringLiteral("Справка"));
    helpButton->click();
    HelpWindow *help = HelpOf(&dialog);
    QVERIFY(help);
    QCOMPARE(help->currentPage(), QString::fromLatin1(kalvort::app::guide::kHistory));
    QVERIFY(dialog.isVisible());  // the help button does not close the dialog

    // Moving to the contents first makes F1 change the page, so the check after the key press
    // cannot pass on the earlier state.
    help->showPage(HelpWindow::contentsPage());
    dialog.activateWindow();
    QTest::keyClick(&dialog, Qt::Key_F1);
    QTRY_COMPARE(help->currentPage(), QString::fromLatin1(kalvort::app::guide::kHistory));
  }
};

KALVORT_APP_TEST_MAIN(HelpWindowTest)
#include "HelpWindowTest.moc"
