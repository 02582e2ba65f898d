#pragma once

#include <QLocale>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QProgressBar;

namespace kelvara {

class ProgressSpinner;

// The progress of a load: without a value a spinner (scaled 1.5); with one a
// bar of the value out of 1, 280 pixels wide, and below it the value as a
// whole percentage in the locale's percent format (secondary colour, digits
// of equal width). 16 pixels of margin. Main thread only.
class MxLoadingIndicator : public QWidget
{
    Q_OBJECT

public:
    explicit MxLoadingIndicator(QWidget *parent = nullptr);

    std::optional<double> progress() const { return m_progress; }
    void setProgress(std::optional<double> progress);

    ProgressSpinner *spinner() const { return m_spinner; }
    QProgressBar *bar() const { return m_bar; }
    QLabel *percentLabel() const { return m_percent; }

private:
    std::optional<double> m_progress;
    ProgressSpinner *m_spinner = nullptr;
    QWidget *m_determinate = nullptr;
    QProgressBar *m_bar = nullptr;
    QLabel *m_percent = nullptr;
};

// A fraction as a whole percentage in the percent format of `locale` ("50%"
// in English, "50 %" in German).
QString percentText(double fraction, const QLocale &locale = QLocale());

} // namespace kelvara
