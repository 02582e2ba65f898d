#pragma once

#include <QMap>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace kelvara {

// Tells the web views when the interface switches between its light and
// its dark appearance: after each real switch (the application palette
// changed from light to dark or back), the handler is called, 0.1 s later,
// with the new dark flag and a fresh colour table
// (MxSystemColors::currentColorsDict()). A palette change that keeps the
// appearance calls nothing. Every switch gets its own call: two switches
// within the delay give two calls, each with the flag of its own switch and
// both with the colours current when the call is made. The handler is not
// called at creation.
//
// Watches the application for palette changes (an event filter on it) while
// it lives; a call still waiting when the observer is destroyed is dropped.
// Main thread only.
class MxAppearanceObserver : public QObject
{
    Q_OBJECT

public:
    using Handler = std::function<void(bool isDark, const QMap<QString, QString> &colors)>;

    static constexpr std::chrono::milliseconds kHandlerDelay{100};

    explicit MxAppearanceObserver(Handler handler, QObject *parent = nullptr);
    ~MxAppearanceObserver() override;

    std::optional<bool> lastIsDark() const { return m_lastIsDark; }

    // Compares the appearance with the last one seen and, when it changed,
    // stores it and schedules the handler.
    void checkAppearance();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    Handler m_handler;
    std::optional<bool> m_lastIsDark;
};

} // namespace kelvara
