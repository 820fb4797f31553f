// The toolpath pane in the main window: it draws the program the editor shows and follows typing,
// a click on one of its problems puts the editor's caret on that line, and whether it shows is
// kept in the settings file once the user has chosen.

#include <QAction>
#include <QListView>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>

#include "support/AppTest.h"
#include "support/CatalogPrograms.h"
#include "support/EditorWidgets.h"
#include "support/WindowFixture.h"
#include "widgets/CodeEditor.h"
#include "window/CatalogPane.h"
#include "window/ToolpathPane.h"

using namespace kalvort;

class ToolpathWindowTest : public QObject, kalvort::apptest::WindowFixture {
  Q_OBJECT

  ToolpathPane &pane() const { return window->toolpathPane(); }

 private slots:
  void init() { QVERIFY(openWindow()); }
  void cleanup() { closeWindow(); }

  void followsTheEditor() {
    window->resize(1400, 800);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    pane().toggleAction()->setChecked(true);
    // Shown after starting hidden, the pane gets room to draw in, not its least width.
    QVERIFY2(pane().width() >= 250, qPrintable(QString::number(pane().width())));
    TDevCatalogEntry entry = testing::TextEntry(0, 1, u"вал", {u"%", u"G0 X0 Y0", u"G1 X10 F100", u"G76 X5", u"G1 Y10"});
    QVERIFY(catalog().AddCatalogEntry(entry));
    window->catalogPane().refresh();
    QSignalSpy shown(&pane(), &ToolpathPane::pathShown);
    window->catalogPane().selectRows(0, 0, true);
    QVERIFY(shown.wait(5000));
    QCOMPARE(pane().path()->moves.size(), size_t{2});

    // Typing: the path follows once the typing pauses.
    CodeEditor *editor = apptest::EditorOf(*window);
    editor->moveCursor(QTextCursor::End);
    QTest::keyClick(editor, Qt::Key_Return);
    QTest::keyClicks(editor, QStringLiteral("G1 X0"));
    QVERIFY(shown.wait(5000));
    QCOMPARE(pane().path()->moves.size(), size_t{3});
    QCOMPARE(pane().path()->moves.back().line, 6);

    // The problem's row takes the caret to its line.
    auto *problems = pane().findChild<QListView *>(QStringLiteral("ToolpathProblems"));
    QTest::mouseClick(problems->viewport(), Qt::LeftButton, {}, problems->visualRect(problems->model()->index(0, 0)).center());
    QCOMPARE(editor->textCursor().blockNumber(), 3);
    QVERIFY(editor->hasFocus() || !QApplication::focusWidget());
  }

  // Hidden by default on a small screen; shown or hidden by the user, it stays so at the next start.
  void shownStateIsKept() {
    QVERIFY(!pane().toggleAction()->isChecked());
    pane().toggleAction()->trigger();
    QVERIFY(pane().toggleAction()->isChecked());
    QVERIFY(window->close());
    window.reset();
    QVERIFY(openWindow());
    QVERIFY(pane().toggleAction()->isChecked());
    pane().toggleAction()->trigger();
    QVERIFY(window->close());
    window.reset();
    QVERIFY(openWindow());
    QVERIFY(!pane().toggleAction()->isChecked());
  }
};

KALVORT_APP_TEST_MAIN(ToolpathWindowTest)
#include "ToolpathWindowTest.moc"
