#include "core/importer/ImportFileFilter.h"

#include <gtest/gtest.h>

namespace kelvara {
namespace {

TEST(ImportFileFilterTest, HiddenNamesAreSkipped)
{
    EXPECT_EQ(importDecisionForName(QStringLiteral(".DS_Store")), ImportFileDecision::skip);
    EXPECT_EQ(importDecisionForName(QStringLiteral("invoice.pdf")), ImportFileDecision::import);
}

} // namespace
} // namespace kelvara
