#pragma once

#include <QMap>
#include <QSizeF>
#include <QString>

#include <optional>
#include <stdexcept>

namespace kelvara {

// A paper of a printer: its identifier, its shown name and its size in
// points, upright (`size`, the smaller side as width) and turned
// (`landscapeSize`). A plain value.
class SFPrintPaper
{
public:
    QString name;
    QString displayName;

    QSizeF size() const { return m_size; }
    QSizeF landscapeSize() const { return m_landscapeSize; }
    // Stores any size normalised: the smaller side is the upright width.
    void setSize(QSizeF size);
    void setLandscapeSize(QSizeF size) { m_landscapeSize = size; }

    QString description() const;

    // The program's shared paper (SharedPrintSettings).
    static SFPrintPaper defaultPaper();
    // The papers of the generic printer: every standard size the program
    // knows, by name.
    static std::optional<QMap<QString, SFPrintPaper>> papers();
    static std::optional<SFPrintPaper> paperNamed(const QString &name);

private:
    QSizeF m_size;
    QSizeF m_landscapeSize;
};

// What the printing system's paper lists raise when they cannot be read; the
// names and reasons are the ones the program has always logged.
class PrintPaperException : public std::runtime_error
{
public:
    enum class Kind { printerList, paperList, paperHeight, paperWidth };
    explicit PrintPaperException(Kind kind);

    Kind kind() const { return m_kind; }
    QString name() const;
    QString reason() const;

private:
    Kind m_kind;
};

} // namespace kelvara
