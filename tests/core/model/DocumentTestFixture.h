#pragma once

// The fixture of the document-value tests: a library opened as the
// application opens it (with its fixed-uid records), documents of each kind,
// decimals from text, and a stand-in for the exchange-rate service that
// records the requests it is handed.

#include "core/model/DocumentSchema.h"
#include "core/model/LibrarySingletons.h"
#include "core/model/MVExchangeRate.h"
#include "ModelTestSupport.h"
#include "core/model/Schema.h"
#include "support/Decimals.h"

#include <QList>
#include <mutex>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace kelvara::test {

// nullptr for nothing.
inline std::optional<Decimal> optDec(const char *text)
{
    return text ? std::optional<Decimal>(dec(text)) : std::nullopt;
}

// Records the requests handed to the exchange-rate service while it lives.
class ExchangeRateRequests
{
public:
    ExchangeRateRequests()
    {
        MVExchangeRate::shared().setUpdater([this](const ExchangeRateRequest &request) {
            std::unique_lock locker(m_lock);
            m_requests.append(request);
        });
    }
    ~ExchangeRateRequests() { MVExchangeRate::shared().setUpdater({}); }
    Q_DISABLE_COPY_MOVE(ExchangeRateRequests)

    QList<ExchangeRateRequest> take()
    {
        std::unique_lock locker(m_lock);
        return std::exchange(m_requests, {});
    }

private:
    std::mutex m_lock;
    QList<ExchangeRateRequest> m_requests;
};

class DocumentFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        context = mxSetupCoreDataStack(library.url(), std::make_shared<AppWorkspace>(), createLibrarySingletons);
        ASSERT_TRUE(context);
    }
    void TearDown() override { closeCoreDataStack(context, nullptr); }

    AppWorkspace &workspace() { return *context->workspace(); }

    DocumentSchema *receipt(bool credit = false)
    {
        DocumentSchema *document = DocumentSchema::mxCreateRecord(context.get());
        document->setCredit(credit);
        return document;
    }
    DocumentSchema *plainDocument()
    {
        DocumentSchema *document = DocumentSchema::mxCreateRecord(context.get());
        document->setDoctype(QString::fromLatin1(kDocumentKindDocumentUid));
        return document;
    }

    TemporaryLibrary library;
    std::shared_ptr<Context> context;
};

} // namespace kelvara::test
