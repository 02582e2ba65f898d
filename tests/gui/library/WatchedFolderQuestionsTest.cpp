/*
 * Checks two questions about watched folders that return at once and deliver their answer through
 * a callback. The helpers find the visible message box among the application's windows and press a
 * button by its title. Each round asks, confirms that the alert is up, clicks, runs events and
 * compares the stored answer.
 */
#include "gui/library/SourcesQuestionsView.h"
#include "gui/library/WatchFolderQuestionView.h"

#include "support/Printers.h"

#include <QApplication>
#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

#include <optional>

namespace kelvara {
namespace {

// The one alert on screen.
QMessageBox *shownAlert()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *box = qobject_cast<QMessageBox *>(widget); box && box->isVisible())
            return box;
    }
    return nullptr;
}

// Titles are compared exactly. If none matches, the failure is recorded and the test goes on, with
// the alert still unanswered.
void click(QMessageBox &box, const QString &title)
{
    for (QAbstractButton *button : box.buttons()) {
        if (button->text() == title) {
            button->click();
            return;
        }
    }
    ADD_FAILURE() << "no button " << title.toStdString();
}

// The questions return at once; the answer comes with the click.
TEST(WatchedFolderQuestions, AnswersArriveWhenAButtonEndsTheAlert)
{
    // The first round leaves the box unticked and presses Watch Folder, giving {true, false}. The
    // second ticks it and presses Skip, giving {false, true}. This shows that the tick is reported
    // even when the offer is declined.
    for (const bool neverAgain : {false, true}) {
        WatchFolderQuestionView offer;
        std::optional<std::pair<bool, bool>> offered;
        offer.askToWatch(QStringLiteral("Watch?"), QStringLiteral("The folder"), QStringLiteral("Never ask again"),
                         QStringLiteral("Watch Folder"), QStringLiteral("Skip"),
                         [&](bool add, bool never) { offered = {add, never}; });
        QMessageBox *box = shownAlert();
        ASSERT_TRUE(box);
        EXPECT_FALSE(offered);
        box->checkBox()->setChecked(neverAgain);
        click(*box, neverAgain ? QStringLiteral("Skip") : QStringLiteral("Watch Folder"));
        QApplication::processEvents();
        ASSERT_TRUE(offered);
        EXPECT_EQ(*offered, std::make_pair(!neverAgain, neverAgain));
    }

    for (const bool remove : {false, true}) {
        SourcesQuestionsView missing;
        std::optional<bool> answered;
        missing.askFolderNotFound(QStringLiteral("Missing"), QStringLiteral("The folder is gone"),
                                  QStringLiteral("Keep Watching"), QStringLiteral("Stop Watching"),
                                  [&](bool removeIt) { answered = removeIt; });
        QMessageBox *box = shownAlert();
        ASSERT_TRUE(box);
        EXPECT_EQ(box->informativeText(), QStringLiteral("The folder is gone"));
        click(*box, remove ? QStringLiteral("Stop Watching") : QStringLiteral("Keep Watching"));
        QApplication::processEvents();
        // An optional without a value equals neither true nor false, so this also fails when no
        // answer came.
        EXPECT_EQ(answered, remove);
    }
}

} // namespace
} // namespace kelvara
