/*
 * Checks that the question about importing a duplicate is asynchronous and that its second button
 * alone means yes. Each row builds a fresh view, arms an alert ender with one button and asks,
 * then runs events until the callback has stored an answer. What the alert showed is compared
 * after that.
 */
#include "gui/library/ImportQuestionsView.h"

#include "core/foundation/text/Localization.h"
#include "support/Printers.h"
#include "support/gui/AlertEnder.h"
#include "support/Waiting.h"

#include <gtest/gtest.h>

namespace kelvara {
namespace {

TEST(ImportQuestionsView, TheDuplicateQuestionImportsOnlyOnItsSecondButton)
{
    const QString no = lc(QStringLiteral("duplicate.buttonNo"));
    const QString yes = lc(QStringLiteral("duplicate.buttonYes"));
    const struct {
        const char *name;
        std::function<void(MVAlert &)> end;
        bool importAnyway;
    } rows[] = {
        {"skip", test::clickButton(no), false},
        {"import anyway", test::clickButton(yes), true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        ImportQuestionsView questions;
        test::NextAlertEnder ender(row.end);
        // Stays empty until the callback runs, which tells an answer that has not come from the
        // answer false that the skip row expects.
        std::optional<bool> answer;
        questions.askImportDuplicate([&answer](bool importAnyway) { answer = importAnyway; });
        EXPECT_FALSE(answer) << "the question returns before it is answered";
        ASSERT_TRUE(test::processEventsUntil([&] { return answer.has_value(); }));
        EXPECT_EQ(answer, row.importAnyway);
        ASSERT_TRUE(ender.shown);
        EXPECT_EQ(ender.shown->text, lc(QStringLiteral("duplicate.title")));
        EXPECT_EQ(ender.shown->informativeText, lc(QStringLiteral("duplicate.message")));
        EXPECT_EQ(ender.shown->buttonTitles, (QStringList{no, yes}));
        EXPECT_EQ(ender.shown->icon, QMessageBox::Warning);
    }
}

} // namespace
} // namespace kelvara
