#pragma once

// A program of the system (xdg-email, a screenshot tool) replaced by a
// small shell script while a test runs: the script comes first on PATH.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cstdlib>

namespace kelvara::test {

// Puts an executable script `name` with the shell commands `body` into a
// folder of its own and that folder in front of PATH (or, with
// `onlyThis`, makes it the whole PATH, so no program of the system is
// found); restores PATH when it goes.
class StandInProgram
{
public:
    StandInProgram(const QString &name, const QByteArray &body, bool onlyThis = false)
        : m_previousPath(qgetenv("PATH"))
    {
        const QString script = m_folder.filePath(name);
        QFile file(script);
        if (file.open(QIODevice::WriteOnly))
            file.write("#!/bin/sh\n" + body + '\n');
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QByteArray folder = QFile::encodeName(m_folder.path());
        ::setenv("PATH", (onlyThis ? folder : folder + ':' + m_previousPath).constData(), 1);
    }
    ~StandInProgram() { ::setenv("PATH", m_previousPath.constData(), 1); }
    StandInProgram(const StandInProgram &) = delete;
    StandInProgram &operator=(const StandInProgram &) = delete;

    // A path in the script's folder, for files the script writes.
    QString path(const QString &name) const { return m_folder.filePath(name); }

private:
    QTemporaryDir m_folder;
    QByteArray m_previousPath;
};

// A stand-in that answers when the test lets it: it waits until open() and
// then runs the shell commands `then` ("exec \"$@\"" runs what it was
// given, "exit 1" fails).
class GatedStandInProgram
{
public:
    GatedStandInProgram(const QString &name, const QByteArray &then)
        : m_gate(QFile::encodeName(m_gateFolder.filePath(QStringLiteral("open")))),
          m_program(name, "while [ ! -e '" + m_gate + "' ]; do sleep 0.01; done; " + then)
    {
    }

    // Whether the gate could be opened.
    bool open() const { return QFile(QFile::decodeName(m_gate)).open(QIODevice::WriteOnly); }

private:
    QTemporaryDir m_gateFolder;
    QByteArray m_gate;
    StandInProgram m_program;
};

} // namespace kelvara::test
