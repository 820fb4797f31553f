#pragma once
// Ties a window to its page of the user's guide: F1 in the window, and the "Справка" button its
// button box gets, open that page in the help window.

#include <QStringList>

class QString;
class QWidget;

namespace kalvort::app {

// The guide's pages that windows open (file names under docs/guide).
namespace guide {
inline constexpr char kContents[] = "index.md";
inline constexpr char kProject[] = "project.md";
inline constexpr char kEditor[] = "editor.md";
inline constexpr char kToolpath[] = "toolpath.md";
inline constexpr char kSettings[] = "settings.md";
inline constexpr char kDevice[] = "device.md";
inline constexpr char kNetwork[] = "network.md";
inline constexpr char kHistory[] = "history.md";
inline constexpr char kCompare[] = "compare.md";
inline constexpr char kFleet[] = "fleet.md";
inline constexpr char kMessages[] = "messages.md";
}  // namespace guide

// Every page above, for the test that each is bundled.
QStringList helpTopicPages();

void setHelpTopic(QWidget *window, const QString &page);

}  // namespace kalvort::app
